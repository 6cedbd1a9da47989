#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <functional>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tesseran::test
{

/** Runs a function in a forked child of the test process, after `prepare` has set the child up (false
    ends it with the exit code 125), and returns the function's result as the child's exit code, or -1
    when the child did not end normally (a crash). Only the forking thread lives on in the child, so
    the function must not wait for other threads (the message thread included) or take a lock another
    thread may hold; and no other thread may be starting when it is called, since a starting thread
    holds a process-wide lock that every thread the child starts then waits for. A function that
    throws ends the child with the exit code 124. */
inline int runInChildProcess (const std::function<bool()>& prepare, const std::function<int()>& function)
{
    const auto child = ::fork();

    if (child < 0)
        return -1;

    if (child == 0)
    {
        // The child never returns into the test framework: it ends with _exit, so that no destructor
        // or exit handler of the parent's copy runs twice.
        std::signal (SIGXFSZ, SIG_IGN);

        if (! prepare())
            ::_exit (125);

        // An exception must not climb back into the parent's copy of the test framework either.
        int exitCode = 124;

        try
        {
            exitCode = function();
        }
        catch (...)
        {
        }

        ::_exit (exitCode);
    }

    int status = 0;

    while (::waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;

    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

/** Runs a function in a forked child (see runInChildProcess) with one resource of the system capped
    (setrlimit). */
inline int runUnderResourceLimit (int resource, rlim_t limitValue, const std::function<int()>& function)
{
    return runInChildProcess ([resource, limitValue]
                              {
                                  const rlimit limit { limitValue, limitValue };
                                  return ::setrlimit (resource, &limit) == 0;
                              },
                              function);
}

/** Runs a function in a forked child (see runInChildProcess) as an ordinary user: a test process that
    runs as root (CI does) becomes the user "nobody" there, since permissions cannot stop root; any
    other user stays who it is. */
inline int runWithoutPrivileges (const std::function<int()>& function)
{
    return runInChildProcess ([]
                              {
                                  constexpr uid_t nobody = 65534;
                                  return ::geteuid() != 0 || (::setgroups (0, nullptr) == 0 && ::setgid (nobody) == 0 && ::setuid (nobody) == 0);
                              },
                              function);
}

/** Runs a function in a forked child whose files cannot grow beyond a size, as on a full disk: a
    write past the limit fails with an error instead of raising a signal. Permissions cannot make a
    write fail for root, and CI runs as root; the limit binds root too. */
inline int runUnderFileSizeLimit (juce::int64 limitBytes, const std::function<int()>& function)
{
    return runUnderResourceLimit (RLIMIT_FSIZE, (rlim_t) limitBytes, function);
}

/** Runs a function in a forked child (see runInChildProcess) that sees a fresh memory filesystem of
    that size (tmpfs), open to the user alone, mounted on the folder: a real small volume, whose
    kernel writes what fits of a write that fills it. Only the child sees it (a mount namespace of its
    own), and it goes with the child. 125 when the child cannot make it: that takes root and the right
    to make mount namespaces, which a container may withhold. */
inline int runOnSmallFilesystem (const juce::File& folder, juce::int64 sizeBytes, const std::function<int()>& function)
{
    const auto options = "size=" + juce::String (sizeBytes) + ",mode=0700";

    return runInChildProcess ([&folder, &options]
                              {
                                  return ::unshare (CLONE_NEWNS) == 0
                                      && ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                                      && ::mount ("vantil-test", folder.getFullPathName().toRawUTF8(), "tmpfs",
                                                  MS_NOSUID | MS_NODEV, options.toRawUTF8()) == 0;
                              },
                              function);
}

/** Runs a function in a forked child that can map at most this many more bytes than the test process
    has mapped already, so that one allocation far larger than that fails (std::bad_alloc) instead of
    being granted lazily. -1 when the process's mapped size cannot be read here. */
inline int runUnderExtraMemoryLimit (juce::int64 extraBytes, const std::function<int()>& function)
{
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), false);
    const auto mappedPages = fields.isEmpty() ? 0 : fields[0].getLargeIntValue();

    if (mappedPages <= 0)
        return -1;

    const auto mappedBytes = mappedPages * (juce::int64) ::sysconf (_SC_PAGESIZE);
    return runUnderResourceLimit (RLIMIT_AS, (rlim_t) (mappedBytes + extraBytes), function);
}

} // namespace tesseran::test
