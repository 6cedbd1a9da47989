#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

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
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
