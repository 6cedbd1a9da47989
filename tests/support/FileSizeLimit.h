#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tesseran::test
{

/** Runs a function in a forked child of the test process whose files cannot grow beyond a size, as on
    a full disk: a write past the limit fails with an error instead of raising a signal. Permissions
    cannot make a write fail for root, and CI runs as root; the limit binds root too.

    The function's result is the child's exit code; returns it, or -1 when the child did not end
    normally. Only the forking thread lives on in the child, so the function must not wait for other
    threads (the message thread included) or take a lock another thread may hold. */
inline int runUnderFileSizeLimit (juce::int64 limitBytes, const std::function<int()>& function)
{
    const auto child = ::fork();

    if (child < 0)
        return -1;

    if (child == 0)
    {
        // The child never returns into the test framework: it ends with _exit, so that no destructor
        // or exit handler of the parent's copy runs twice.
        std::signal (SIGXFSZ, SIG_IGN);
        const rlimit limit { (rlim_t) limitBytes, (rlim_t) limitBytes };

        if (::setrlimit (RLIMIT_FSIZE, &limit) != 0)
            ::_exit (125);

        ::_exit (function());
    }

    int status = 0;

    while (::waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;

    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

} // namespace tesseran::test
