/*
 * Tests how the user's application data folder and temporary folder are chosen from
 * XDG_CONFIG_HOME, HOME and TMPDIR, each case setting those variables through scoped objects that
 * hold them only for the case. A temporary root that only the user may use is returned as it is,
 * while a shared one gives a folder inside it named after the effective user id. That folder must
 * be a real directory, owned by the user, with mode 0700. The helpers read and set permission bits
 * with lstat and chmod so the checks see the path itself.
 */
#include <gtest/gtest.h>

#include "platform/UserFolders.h"
#include "support/FixtureFiles.h"
#include "support/ScopedEnvironment.h"

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace tesseran;
using test::ScopedEnvironmentVariable;

namespace
{
    // lstat reads a symbolic link itself rather than its target, so a planted link reports its own
    // mode; a failed call leaves info zeroed and gives 0.
    mode_t permissionsOf (const juce::File& file)
    {
        struct stat info {};
        ::lstat (file.getFullPathName().toRawUTF8(), &info);
        // Keeps only the nine permission bits, dropping the file type and the sticky bit: 01777
        // reads as 0777.
        return info.st_mode & 0777;
    }

    void setPermissions (const juce::File& file, mode_t mode)
    {
        // An ASSERT inside a void helper ends only this helper, not the calling test.
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0) << file.getFullPathName();
    }

    juce::String userFolderName()
    {
        // For effective user id 1000 this gives "vantil-1000".
        return "vantil-" + juce::String ((juce::int64) ::geteuid());
    }
} // namespace

TEST (UserFolders, ApplicationDataComesFromAnAbsoluteConfigHomeOrTheHomeFolder)
{
    struct Case
    {
        const char* name;
        std::optional<juce::String> configHome, home;
        juce::String expected; // empty: no folder
    };

    // A relative or empty config home falls back to HOME with ".config" appended, while a relative
    // or empty HOME gives no folder at all.
    const Case cases[] {
        { "config home set", juce::String ("/data/config"), juce::String ("/home/user"), "/data/config" },
        { "config home unset", std::nullopt, juce::String ("/home/user"), "/home/user/.config" },
        { "config home empty", juce::String(), juce::String ("/home/user"), "/home/user/.config" },
        { "config home relative", juce::String ("config"), juce::String ("/home/user"), "/home/user/.config" },
        { "home relative", std::nullopt, juce::String ("home/user"), {} },
        { "home empty", std::nullopt, juce::String(), {} },
        { "neither set", std::nullopt, std::nullopt, {} },
    };

    for (const auto& c : cases)
    {
        const ScopedEnvironmentVariable configHome ("XDG_CONFIG_HOME", c.configHome);
        const ScopedEnvironmentVariable home ("HOME", c.home);
        const auto folder = userApplicationDataFolder();

        if (c.expected.isEmpty())
            EXPECT_EQ (folder, juce::File()) << c.name;
        else
            EXPECT_EQ (folder, juce::File (c.expected)) << c.name;
    }
}

TEST (UserFolders, APrivateTemporaryFolderIsUsedAsItIs)
{
    test::TemporaryFolder temporary;
    // With mode 0700 the root is already private, so no folder is made inside it.
    setPermissions (temporary.getFolder(), 0700);
    const ScopedEnvironmentVariable temporaryRoot ("TMPDIR", temporary.getFolder().getFullPathName());

    EXPECT_EQ (userTemporaryFolder(), temporary.getFolder());
}

TEST (UserFolders, ASharedTemporaryFolderGivesTheUsersOwnFolderInside)
{
    test::TemporaryFolder temporary;
    setPermissions (temporary.getFolder(), 01777); // as /tmp is
    const ScopedEnvironmentVariable temporaryRoot ("TMPDIR", temporary.getFolder().getFullPathName());

    const auto folder = userTemporaryFolder();
    EXPECT_EQ (folder, temporary.getFile (userFolderName()));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (permissionsOf (folder), 0700u);
}

TEST (UserFolders, TheUsersOwnFolderMustBeARealFolderOfTheUserAlone)
{
    test::TemporaryFolder shared;
    // privateTemporaryFolderIn is called here on the base directly, not through TMPDIR.
    const auto own = shared.getFile (userFolderName());

    // Made with access for the user alone.
    ASSERT_EQ (privateTemporaryFolderIn (shared.getFolder()), own);
    EXPECT_EQ (permissionsOf (own), 0700u);
    EXPECT_TRUE (isPrivateFolder (own));

    // Found again, with permissions that were widened narrowed back.
    setPermissions (own, 0777);
    EXPECT_FALSE (isPrivateFolder (own));
    EXPECT_EQ (privateTemporaryFolderIn (shared.getFolder()), own);
    EXPECT_EQ (permissionsOf (own), 0700u);

    // A link planted at the name is refused, whatever it points to.
    ASSERT_TRUE (own.deleteRecursively());
    const auto target = shared.getFile ("elsewhere");
    ASSERT_TRUE (target.createDirectory());
    setPermissions (target, 0700);
    ASSERT_TRUE (target.createSymbolicLink (own, true));
    EXPECT_EQ (privateTemporaryFolderIn (shared.getFolder()), juce::File());
    EXPECT_FALSE (isPrivateFolder (own));
    // The target keeps 0700, so refusing the link did not change permissions through it.
    EXPECT_EQ (permissionsOf (target), 0700u);

    // So is a file.
    ASSERT_TRUE (own.deleteFile());
    ASSERT_TRUE (own.replaceWithText ("x"));
    EXPECT_EQ (privateTemporaryFolderIn (shared.getFolder()), juce::File());

    // And an empty base.
    EXPECT_EQ (privateTemporaryFolderIn (juce::File()), juce::File());
    EXPECT_FALSE (isPrivateFolder (juce::File()));
}

TEST (UserFolders, AFolderOfAnotherUserIsRefused)
{
    // Only root can give a folder to another owner, so the test is skipped for any other user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";

    test::TemporaryFolder shared;
    const auto own = shared.getFile (userFolderName());
    ASSERT_TRUE (own.createDirectory());
    setPermissions (own, 0700);
    constexpr uid_t nobody = 65534;
    // The folder now belongs to user id 65534, so it no longer counts as the current user's.
    ASSERT_EQ (::chown (own.getFullPathName().toRawUTF8(), nobody, nobody), 0);

    EXPECT_FALSE (isPrivateFolder (own));
    EXPECT_EQ (privateTemporaryFolderIn (shared.getFolder()), juce::File());

    const ScopedEnvironmentVariable temporaryRoot ("TMPDIR", own.getFullPathName());
    // Even when TMPDIR points straight at that folder, it is not handed back as the temporary
    // folder.
    EXPECT_NE (userTemporaryFolder(), own);
}
