#include "support/PrivateDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>

namespace
{
    // The message manager and the rest of JUCE stay alive for the whole run, as in a host.
    class JuceEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override { juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { juceInitialiser.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
    };
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // A suite whose tests put windows on the screen asks for a display of each test's own (see
    // tests/CMakeLists.txt): on one shared by tests running side by side, a window that another test
    // shows takes the keyboard focus from this test's window at any moment. Set before the framework
    // opens its connection to the display.
    std::unique_ptr<tesseran::test::PrivateDisplay> display;

    if (std::getenv ("VANTIL_TEST_OWN_DISPLAY") != nullptr)
    {
        display = std::make_unique<tesseran::test::PrivateDisplay>();

        if (display->getName().isNotEmpty())
            ::setenv ("DISPLAY", display->getName().toRawUTF8(), 1);
    }

    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
