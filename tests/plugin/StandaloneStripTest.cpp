#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "editor/RootLayout.h"
#include "editor/strip/PerformanceStrip.h"
#include "plugin/StandaloneRig.h"
#include "support/FixtureFiles.h"

// The performance strip in the running program (plugin/StandaloneRig.h): an effect's card lights up
// when its toggle is clicked and when the program starts from a state with the effect on, and the
// macro cards' motifs move.

namespace
{
    using namespace tesseran::test::standalone;

    // The strip's cards where the editor shows them at its default size.
    tesseran::ui::PerformanceStripLayout stripInEditor()
    {
        const auto strip = tesseran::ui::computeRootLayout ({ tesseran::ui::baseEditorWidth,
                                                              tesseran::ui::baseEditorHeight }).strip;
        auto layout = tesseran::ui::computePerformanceStripLayout (strip.getWidth(), strip.getHeight());

        for (auto* group : { &layout.macros, &layout.effects })
            for (auto& card : *group)
                card += strip.getPosition();

        return layout;
    }

    constexpr size_t delayCard = 2, reverbCard = 3;

    // The band of a card between its left edge and its toggle and knob, where only the card's own fill
    // shows: brighter while the card is lit.
    juce::Rectangle<int> leftMargin (juce::Rectangle<int> card)
    {
        return { card.getX() + 3, card.getY() + 12, 5, card.getHeight() - 24 };
    }

    double meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
    {
        double sum = 0.0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                sum += pixel.getRed() + pixel.getGreen() + pixel.getBlue();
            }

        return sum / juce::jmax (1, area.getWidth() * area.getHeight());
    }

    // How much brighter REVERB's card shows than DELAY's (the two differ only in title and state).
    double reverbOverDelay (const juce::Image& image)
    {
        const auto cards = stripInEditor().effects;
        return meanBrightness (image, leftMargin (cards[reverbCard])) - meanBrightness (image, leftMargin (cards[delayCard]));
    }

    // The strip is drawn once MELT's title shows.
    bool stripIsDrawn (const juce::Image& image)
    {
        const auto melt = stripInEditor().macros[0];
        const juce::Rectangle<int> title { melt.getX() + 9, melt.getY() + 9, melt.getWidth() - 18, 22 };
        return countPixelsIn (image, title, [] (juce::Colour pixel) { return pixel.getBrightness() > 0.8f; }) > 10;
    }

    // Pixels that differ by more than a trace between two pictures of one area.
    int changedPixels (const juce::Image& a, const juce::Image& b)
    {
        int changed = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

                if (std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue()) > 3)
                    ++changed;
            }

        return changed;
    }

    // A lit card's margin carries the accent wash: about 12 levels a channel brighter.
    constexpr double litDifference = 15.0;
} // namespace

using StandaloneStrip = tesseran::test::standalone::Scenario;

TEST_F (StandaloneStrip, AClickOnReverbLightsItsCardAndTheMacroMotifsMove)
{
    ProgramOnDummyJack program (home, {});
    ASSERT_TRUE (program.origin.has_value()) << "the program showed no window of the editor's size";
    const auto origin = *program.origin;
    const auto picture = home.getFile ("editor.png");
    const auto cards = stripInEditor();

    const auto before = photographUntil (origin, picture, stripIsDrawn);
    ASSERT_TRUE (stripIsDrawn (before));
    EXPECT_LT (std::abs (reverbOverDelay (before)), 2.0);

    // MELT's motif keeps moving: a later picture differs from the first in its area.
    const auto melt = cards.macros[0];
    const auto motif = tesseran::ui::MacroModule::computeMotifArea (melt.getWidth(), melt.getHeight()) + melt.getPosition();
    const auto first = photographEditor (origin, picture).getClippedImage (motif);
    ASSERT_FALSE (first.isNull());
    const auto movedOn = [&first, motif] (const juce::Image& image) { return changedPixels (first, image.getClippedImage (motif)) > 20; };
    EXPECT_TRUE (movedOn (photographUntil (origin, picture, movedOn))) << "MELT's motif stood still";

    // A click on REVERB's toggle lights its card; DELAY's stays as it was.
    const auto reverb = cards.effects[reverbCard];
    const auto toggle = tesseran::ui::EffectModule::computeLayout (reverb.getWidth(), reverb.getHeight()).toggle + reverb.getPosition();
    clickAt (origin + toggle.getCentre());

    const auto lit = photographUntil (origin, picture, [] (const juce::Image& image) { return reverbOverDelay (image) > litDifference; });
    EXPECT_GT (reverbOverDelay (lit), litDifference);

    // Closed through its title bar, the program saves the effect as on.
    EXPECT_TRUE (closeWindowAndWait (program)) << "the program did not quit when its window was closed";
    program.quitProgram();

    const auto state = readSavedState (home.getFile (".config/VANTIL.settings"));
    ASSERT_GT (state.getSize(), 0u);
    TesseranAudioProcessor restored (false);
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_GT (restored.getValueTreeState().getRawParameterValue (tesseran::pid::reverbEnabled)->load(), 0.5f);
    EXPECT_LT (restored.getValueTreeState().getRawParameterValue (tesseran::pid::delayEnabled)->load(), 0.5f);
}

TEST_F (StandaloneStrip, AStateWithReverbOnStartsWithItsCardLit)
{
    juce::MemoryBlock state;
    {
        TesseranAudioProcessor seeded (false);
        seeded.getValueTreeState().getParameter (tesseran::pid::reverbEnabled)->setValueNotifyingHost (1.0f);
        seeded.getStateInformation (state);
    }

    ProgramOnDummyJack program (home, state);
    ASSERT_TRUE (program.origin.has_value()) << "the program showed no window of the editor's size";

    const auto shown = photographUntil (*program.origin, home.getFile ("editor.png"), stripIsDrawn);
    ASSERT_TRUE (stripIsDrawn (shown));
    EXPECT_GT (reverbOverDelay (shown), litDifference);

    EXPECT_TRUE (program.quitProgram());
}
