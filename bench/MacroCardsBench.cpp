#include <benchmark/benchmark.h>

#include "bench/AnimationSeconds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/RootLayout.h"
#include "editor/TesseranLookAndFeel.h"
#include "editor/WindowSize.h"
#include "editor/strip/MacroModule.h"
#include "editor/strip/PerformanceStrip.h"
#include "tests/editor/GuiTestRig.h"
#include "tests/editor/strip/StripTestAccess.h"

#include <juce_events/juce_events.h>

/** One second of the four macro cards on the message thread at a UI scale (in percent): each card's
    timer ticks as often as it does in a window, and after each tick the area the card asked for is
    painted on the software renderer, the strip behind it and the card's children included, as its
    window would paint it. The motifs animate on every tick, so this is the strip's idle cost.
    Reported as CPU seconds per second. */
static void MacroCardsSecond (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto scale = (float) state.range (0) / 100.0f;
    const auto bounds = tesseran::ui::computeRootLayout ({ juce::roundToInt ((float) tesseran::ui::baseEditorWidth * scale),
                                                          juce::roundToInt ((float) tesseran::ui::baseEditorHeight * scale) }).strip;

    TesseranAudioProcessor processor (false);
    tesseran::ui::TesseranLookAndFeel lookAndFeel;
    tesseran::ui::PerformanceStrip strip (processor);
    strip.setLookAndFeel (&lookAndFeel);
    strip.setBounds (bounds.withZeroOrigin());
    strip.setVisible (true);

    // On the desktop, as the cards animate only while they show: run it under a (virtual) display.
    if (! tesseran::test::prepareDesktopWindows())
    {
        state.SkipWithError ("the cards animate only on a display: run under xvfb-run");
        return;
    }

    strip.addToDesktop (0);

    struct Card
    {
        tesseran::ui::MacroModule* module;
        tesseran::bench::RepaintRecorder* window;
    };

    std::vector<Card> cards;

    for (int index = 0; index < 4; ++index)
    {
        auto* module = &StripTestAccess::macro (strip, index);
        auto* window = new tesseran::bench::RepaintRecorder (*module);
        module->setCachedComponentImage (window);
        cards.push_back ({ module, window });
    }

    juce::Image frame (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);

    tesseran::bench::runAnimationSeconds (state, 1000 / tesseran::ui::MacroModule::timerIntervalMs, [&]
    {
        int framesPainted = 0;

        for (auto& card : cards)
        {
            MacroModuleTestAccess (*card.module).tick();

            // The strip behind the card is painted too, as the window paints every layer of the area;
            // the card itself is drawn in full rather than from the recorder that stands in for it.
            if (const auto area = card.window->take())
            {
                juce::Graphics g (frame);
                g.reduceClipRegion (area->translated (card.module->getX(), card.module->getY()));
                strip.paint (g);
                g.setOrigin (card.module->getPosition());
                card.module->paintEntireComponent (g, false);
                ++framesPainted;
            }
        }

        return framesPainted;
    });

    state.counters["card_w"] = cards.front().module->getWidth();
    state.counters["card_h"] = cards.front().module->getHeight();
    strip.removeFromDesktop();
    strip.setLookAndFeel (nullptr);
}

BENCHMARK (MacroCardsSecond)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
