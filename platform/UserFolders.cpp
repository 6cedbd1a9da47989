#include "platform/UserFolders.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesseran
{

namespace
{
    constexpr mode_t ownerOnlyAccess = S_IRWXU;
    constexpr mode_t everyPermission = S_IRWXU | S_IRWXG | S_IRWXO;

    // An environment variable that holds an absolute path; an empty File when it is unset, empty or
    // relative (a relative base would follow the host's working folder).
    juce::File absolutePathFromEnvironment (const char* name)
    {
        const char* value = std::getenv (name);

        if (value == nullptr || value[0] != '/')
            return {};

        return juce::File (juce::CharPointer_UTF8 (value));
    }

    // Closes a descriptor when it goes.
    struct ScopedDescriptor
    {
        explicit ScopedDescriptor (int descriptorToOwn) noexcept : descriptor (descriptorToOwn) {}
        ~ScopedDescriptor()
        {
            if (descriptor >= 0)
                ::close (descriptor);
        }

        ScopedDescriptor (const ScopedDescriptor&) = delete;
        ScopedDescriptor& operator= (const ScopedDescriptor&) = delete;

        const int descriptor;
    };

    // Opened without following a link, so that the checks and the change of permissions apply to the
    // folder itself and cannot be redirected between the check and the change.
    bool makeOwnerOnly (const juce::File& folder)
    {
        const ScopedDescriptor opened (::open (folder.getFullPathName().toRawUTF8(),
                                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

        if (opened.descriptor < 0)
            return false;

        struct stat info {};

        if (::fstat (opened.descriptor, &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
            return false;

        if ((info.st_mode & everyPermission) == ownerOnlyAccess)
            return true;

        return ::fchmod (opened.descriptor, ownerOnlyAccess) == 0;
    }
} // namespace

juce::File userApplicationDataFolder()
{
    if (auto configured = absolutePathFromEnvironment ("XDG_CONFIG_HOME"); configured != juce::File())
        return configured;

    if (auto home = absolutePathFromEnvironment ("HOME"); home != juce::File())
        return home.getChildFile (".config");

    return {};
}

bool isPrivateFolder (const juce::File& folder)
{
    if (folder == juce::File())
        return false;

    struct stat info {};

    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    return S_ISDIR (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

juce::File privateTemporaryFolderIn (const juce::File& sharedFolder)
{
    if (sharedFolder == juce::File())
        return {};

    const auto folder = sharedFolder.getChildFile ("vantil-" + juce::String ((juce::int64) ::geteuid()));

    // A folder made here is the user's alone from the start; one that was there already is checked.
    if (::mkdir (folder.getFullPathName().toRawUTF8(), ownerOnlyAccess) != 0 && errno != EEXIST)
        return {};

    return makeOwnerOnly (folder) ? folder : juce::File();
}

juce::File userTemporaryFolder()
{
    const auto configured = absolutePathFromEnvironment ("TMPDIR");

    if (configured != juce::File() && isPrivateFolder (configured))
        return configured;

    return privateTemporaryFolderIn (configured != juce::File() ? configured : juce::File ("/tmp"));
}

} // namespace tesseran
