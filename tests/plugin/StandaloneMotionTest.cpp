#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/motion/MotionWorkspace.h"
#include "editor/PluginEditor.h"
#include "editor/RootLayout.h"
#include "plugin/StandaloneRig.h"
#include "support/FixtureFiles.h"

// The step grid in the running program (plugin/StandaloneRig.h): a click on a step of the 16-step grid
// switches the gate on and sets that step of the selected pattern at the click's height, and Undo
// takes the step back; what the program saves when its window is closed says so.

namespace
{
    using namespace tesseran::test::standalone;
    using tesseran::StepPattern;
    using tesseran::test::PrivateDisplay;

    constexpr int clickedStep = 3;
    constexpr int clickHeight = 40; // in the grid, from its top

    /** The motion editor's layout, placed where the editor lies in the window at its default size. */
    PulseMotionEditorLayout motionEditorInEditor()
    {
        const auto workspace = tesseran::ui::computeRootLayout ({ tesseran::ui::baseEditorWidth,
                                                                  tesseran::ui::baseEditorHeight }).workspace;
        const auto editor = tesseran::ui::computeMotionWorkspaceLayout (workspace.getWidth(), workspace.getHeight()).editor
                          + workspace.getPosition();
        auto layout = PulseMotionEditor::computeLayout (editor.getWidth(), editor.getHeight());
        layout.view += editor.getPosition();
        layout.undoButton += editor.getPosition();
        return layout;
    }

    juce::Rectangle<int> gridInEditor() { return motionEditorInEditor().view; }
    juce::Rectangle<int> undoButtonInEditor() { return motionEditorInEditor().undoButton; }

    float stepWidth (juce::Rectangle<int> grid) { return (float) (grid.getWidth() - 6) / 16.0f; }

    /** The upper part of a step's cell, which only a bar near full level reaches. */
    juce::Rectangle<int> upperCell (juce::Rectangle<int> grid, int step)
    {
        const auto centre = grid.getX() + 3 + (int) (stepWidth (grid) * ((float) step + 0.5f));
        return { centre - 6, grid.getY() + 8, 12, 22 };
    }

    int barPixelsIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        return countPixelsIn (image, area, [] (juce::Colour pixel) { return pixel.getBlue() > 150 && pixel.getBlue() > pixel.getRed() + 60; });
    }

    /** Every slot told apart from the default: slot s has its step s tied at 0.3, and slot 0 an
        accent on step 0 too; step 3 of slot 0 stays full. */
    std::array<StepPattern, tesseran::PulseMotionData::numPatterns> seededPatterns()
    {
        std::array<StepPattern, tesseran::PulseMotionData::numPatterns> patterns;

        for (int slot = 0; slot < tesseran::PulseMotionData::numPatterns; ++slot)
        {
            auto& step = patterns[(size_t) slot].steps[(size_t) slot];
            step.level = 0.3f;
            step.tie = true;
        }

        patterns[0].steps[0].accent = true;
        return patterns;
    }

    /** A state naming a generated sample, with the seeded patterns and the gate off. */
    juce::MemoryBlock seededState (const tesseran::test::TemporaryFolder& home)
    {
        const auto tone = tesseran::test::writeFixtureWav (home, "seed.wav", tesseran::test::makeSine (2, 96000, 48000.0, 220.0, 0.5f), 48000.0);
        TesseranAudioProcessor processor (false);
        auto& document = processor.getSampleDocument();
        document.loadFile (tone);

        if (! waitFor ([&document] { return document.getStatus() != tesseran::SampleStatus::loading; })
            || document.getStatus() != tesseran::SampleStatus::ready)
            return {};

        const auto patterns = seededPatterns();

        for (int slot = 0; slot < tesseran::PulseMotionData::numPatterns; ++slot)
            processor.getPulseModel().setPattern (slot, patterns[(size_t) slot]);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    bool samePattern (const StepPattern& a, const StepPattern& b, int exceptStep = -1)
    {
        for (int k = 0; k < StepPattern::numSteps; ++k)
        {
            const auto &x = a.steps[(size_t) k], &y = b.steps[(size_t) k];

            if (k != exceptStep && (std::abs (x.level - y.level) > 1.0e-6f || x.probability != y.probability || x.tie != y.tie || x.accent != y.accent))
                return false;
        }

        return true;
    }

    struct SavedGate
    {
        float enabled = 0.0f, stepEnabled = 0.0f;
        std::array<StepPattern, tesseran::PulseMotionData::numPatterns> patterns;
    };

    SavedGate readBack (const juce::MemoryBlock& state)
    {
        TesseranAudioProcessor restored (false);
        restored.setStateInformation (state.getData(), (int) state.getSize());
        SavedGate saved;
        saved.enabled = restored.getValueTreeState().getRawParameterValue (tesseran::pid::pulseEnabled)->load();
        saved.stepEnabled = restored.getValueTreeState().getRawParameterValue (tesseran::pid::pulseStepEnabled)->load();

        for (int slot = 0; slot < tesseran::PulseMotionData::numPatterns; ++slot)
            saved.patterns[(size_t) slot] = restored.getPulseModel().getPattern (slot);

        return saved;
    }

    /** Starts the program on the seeded state, waits until the grid is drawn and clicks step 3. */
    struct ClickedGrid
    {
        ClickedGrid()
        {
            if (! requireTools())
                return;

            displayName = display.getName();
            state = seededState (home);
            program.emplace (home, state);

            if (! program->origin.has_value())
                return;

            origin = *program->origin;
            const auto drawn = photographUntil (origin, picture, [this] (const juce::Image& image)
            {
                return barPixelsIn (image, upperCell (grid, clickedStep)) > 100;
            });

            if (barPixelsIn (drawn, upperCell (grid, clickedStep)) <= 100)
                return;

            // A second click, should the first be lost, sets the same level again.
            juce::Image clicked;
            clickUntil (origin + grid.getPosition() + juce::Point<int> ((int) (3.0f + stepWidth (grid) * ((float) clickedStep + 0.5f)), clickHeight),
                        [this, &clicked]
                        {
                            clicked = photographEditor (origin, picture);
                            return ! clicked.isNull() && barPixelsIn (clicked, upperCell (grid, clickedStep)) == 0;
                        });
            ready = ! clicked.isNull() && barPixelsIn (clicked, upperCell (grid, clickedStep)) == 0;
        }

        PrivateDisplay display;
        tesseran::test::TemporaryFolder home;
        juce::MemoryBlock state;
        std::optional<ProgramOnDummyJack> program;
        juce::Point<int> origin;
        const juce::Rectangle<int> grid = gridInEditor();
        const juce::File picture = home.getFile ("editor.png");
        bool ready = false;
    };
} // namespace

TEST (StandaloneMotion, AClickOnAStepSwitchesTheGateOnAndSetsThatStepOfTheSelectedPatternOnly)
{
    ClickedGrid run;
    ASSERT_GT (run.state.getSize(), 0u) << "the seeded sample did not load";
    ASSERT_TRUE (run.program.has_value() && run.program->origin.has_value()) << "the program showed no window of the editor's size";
    ASSERT_TRUE (run.ready) << "the clicked step's bar never dropped";

    ASSERT_TRUE (closeWindowAndWait (*run.program)) << "the program did not quit when its window was closed";
    const auto saved = readBack (readSavedState (run.home.getFile (".config/VANTIL.settings")));

    // The level the click's height gives: 1 at 3 px from the grid's top, 0 at 16 px from its bottom.
    const auto expectedLevel = 1.0f - (float) (clickHeight - 3) / (float) (run.grid.getHeight() - 16);
    const auto seeded = seededPatterns();
    EXPECT_FLOAT_EQ (saved.enabled, 1.0f);
    EXPECT_FLOAT_EQ (saved.stepEnabled, 1.0f);
    EXPECT_NEAR (saved.patterns[0].steps[(size_t) clickedStep].level, expectedLevel, 1.0e-5f);
    EXPECT_TRUE (samePattern (saved.patterns[0], seeded[0], clickedStep));

    for (int slot = 1; slot < tesseran::PulseMotionData::numPatterns; ++slot)
        EXPECT_TRUE (samePattern (saved.patterns[(size_t) slot], seeded[(size_t) slot])) << "slot " << slot;
}

TEST (StandaloneMotion, UndoTakesTheClickedStepBack)
{
    ClickedGrid run;
    ASSERT_GT (run.state.getSize(), 0u) << "the seeded sample did not load";
    ASSERT_TRUE (run.program.has_value() && run.program->origin.has_value()) << "the program showed no window of the editor's size";
    ASSERT_TRUE (run.ready) << "the clicked step's bar never dropped";

    // The button is enabled a little after the step changes; a click before that does nothing.
    juce::Image undone;
    clickUntil (run.origin + undoButtonInEditor().getCentre(), [&run, &undone]
    {
        undone = photographEditor (run.origin, run.picture);
        return ! undone.isNull() && barPixelsIn (undone, upperCell (run.grid, clickedStep)) > 100;
    });
    EXPECT_GT (barPixelsIn (undone, upperCell (run.grid, clickedStep)), 100);

    ASSERT_TRUE (closeWindowAndWait (*run.program)) << "the program did not quit when its window was closed";
    const auto saved = readBack (readSavedState (run.home.getFile (".config/VANTIL.settings")));
    const auto seeded = seededPatterns();

    for (int slot = 0; slot < tesseran::PulseMotionData::numPatterns; ++slot)
        EXPECT_TRUE (samePattern (saved.patterns[(size_t) slot], seeded[(size_t) slot])) << "slot " << slot;

    // Undo takes back the pattern; the gate stays on as the click left it.
    EXPECT_FLOAT_EQ (saved.enabled, 1.0f);
    EXPECT_FLOAT_EQ (saved.stepEnabled, 1.0f);
}
