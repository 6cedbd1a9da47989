#pragma once

#include <juce_core/juce_core.h>

namespace tesseran::test
{

/** An X server of the caller's own, 1920 x 1080, gone with the object. The name is empty when the
    server could not be started (no Xvfb installed). */
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        if (! server.start ({ "Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp" }, juce::ChildProcess::wantStdOut))
            return;

        // The server writes its display number once it accepts connections.
        char digits[16] = {};
        const auto read = server.readProcessOutput (digits, (int) sizeof (digits) - 1);

        if (read > 0)
            name = ":" + juce::String (digits).trim();
    }

    ~PrivateDisplay() { server.kill(); }

    PrivateDisplay (const PrivateDisplay&) = delete;
    PrivateDisplay& operator= (const PrivateDisplay&) = delete;

    const juce::String& getName() const noexcept { return name; }

private:
    juce::ChildProcess server;
    juce::String name;
};

} // namespace tesseran::test
