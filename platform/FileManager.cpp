/*
 * Starts "xdg-open" on a folder with posix_spawnp and polls its exit in 10 ms steps for up to the
 * given wait. Openers still running after the wait go into a list shared by all calls and guarded
 * by a mutex, and each later call first collects the ones that have ended. SpawnSettings builds
 * the spawn's file actions and signal attributes and releases them when it leaves scope.
 */
#include "platform/FileManager.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tesseran
{

namespace
{
    const juce::String openFailedText { "Could not open the folder in the file manager" };

    constexpr int openerPollIntervalMs = 10;

    // Openers that outlived the wait. Each call collects the ones that have ended since, so that none
    // stays behind as a finished process that nobody collected.
    std::mutex pendingOpenersLock;
    std::vector<pid_t> pendingOpeners;

    void collectFinishedOpeners()
    {
        const std::lock_guard<std::mutex> lock (pendingOpenersLock);

        // waitpid gives 0 only for a child still running, which stays in the list; a collected pid
        // or an error such as a pid no longer ours (-1) removes the entry.
        pendingOpeners.erase (std::remove_if (pendingOpeners.begin(), pendingOpeners.end(),
                                              [] (pid_t pid) { return ::waitpid (pid, nullptr, WNOHANG) != 0; }),
                              pendingOpeners.end());
    }

    struct SpawnSettings
    {
        SpawnSettings()
        {
            posix_spawn_file_actions_init (&actions);
            posix_spawnattr_init (&attributes);

            // No stdin from the host; every other descriptor the host has open stays with the host.
            posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
           #if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
            // Closes every descriptor from 3 upward in the child, leaving only stdin, stdout and
            // stderr, where the C library offers the call.
            posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);
           #endif

            // The host may block or ignore signals; the opener starts with the defaults.
            sigset_t noSignals, everySignal;
            sigemptyset (&noSignals);
            sigfillset (&everySignal);
            posix_spawnattr_setsigmask (&attributes, &noSignals);
            posix_spawnattr_setsigdefault (&attributes, &everySignal);
            // Without these flags the mask and the default-signal set given above are ignored by
            // posix_spawn.
            posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        }

        ~SpawnSettings()
        {
            posix_spawnattr_destroy (&attributes);
            posix_spawn_file_actions_destroy (&actions);
        }

        SpawnSettings (const SpawnSettings&) = delete;
        SpawnSettings& operator= (const SpawnSettings&) = delete;

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
    };

    enum class Verdict { succeeded, failed, stillRunning };

    Verdict waitForVerdict (pid_t pid, int verdictWaitMs)
    {
        // Time is counted by poll steps, not by a clock, so 1500 ms allows at most 150 polls; an
        // EINTR retry still advances the count, and a wait of zero or less returns stillRunning at
        // once.
        for (int waitedMs = 0; waitedMs < verdictWaitMs; waitedMs += openerPollIntervalMs)
        {
            int status = 0;
            const auto result = ::waitpid (pid, &status, WNOHANG);

            // Only a normal exit with status 0 counts as success; ending on a signal is a failure.
            if (result == pid)
                return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? Verdict::succeeded : Verdict::failed;

            if (result < 0 && errno == EINTR)
                continue;

            // A host that ignores SIGCHLD has its children collected by the system: no verdict to read.
            if (result < 0)
                return Verdict::succeeded;

            juce::Thread::sleep (openerPollIntervalMs);
        }

        return Verdict::stillRunning;
    }
} // namespace

juce::Result openFolderInFileManager (const juce::File& folder, int verdictWaitMs)
{
    collectFinishedOpeners();

    const auto path = folder.getFullPathName();

    if (path.isEmpty())
        return juce::Result::fail (openFailedText);

    SpawnSettings settings;
    // The copy includes the terminating zero, because argv needs writable char pointers and
    // toRawUTF8 gives a const one.
    juce::MemoryBlock pathBytes (path.toRawUTF8(), path.getNumBytesAsUTF8() + 1);
    char openerProgram[] = "xdg-open";
    char* const arguments[] = { openerProgram, static_cast<char*> (pathBytes.getData()), nullptr };

    pid_t pid = 0;

    // posix_spawnp looks the program up through PATH; a non-zero return means no child was made,
    // so there is nothing to collect.
    if (posix_spawnp (&pid, openerProgram, &settings.actions, &settings.attributes, arguments, environ) != 0)
        return juce::Result::fail (openFailedText);

    switch (waitForVerdict (pid, verdictWaitMs))
    {
        case Verdict::succeeded:
            return juce::Result::ok();

        case Verdict::failed:
            return juce::Result::fail (openFailedText);

        case Verdict::stillRunning:
            break;
    }

    // A still-running opener is reported as success, and its pid is kept for a later call to
    // collect.
    const std::lock_guard<std::mutex> lock (pendingOpenersLock);
    pendingOpeners.push_back (pid);
    return juce::Result::ok();
}

} // namespace tesseran
