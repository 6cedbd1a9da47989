#include <benchmark/benchmark.h>

#include "bench/AnimationSeconds.h"
#include "core/processor/PluginProcessor.h"
#include "core/SampleData.h"
#include "core/SampleFiles.h"
#include "editor/RootLayout.h"
#include "editor/TesseranLookAndFeel.h"
#include "editor/WindowSize.h"
#include "editor/ribbon/RibbonImage.h"
#include "editor/ribbon/SpectralRibbonView.h"
#include "tests/support/SpectralRibbonViewTestAccess.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <utility>

namespace
{
    constexpr double benchRate = 48000.0;

    /** Thirty seconds of stereo noise under a swelling and fading envelope, like a phrase of music: every
        level from silence to full scale appears, so every layer of the picture has work to do. */
    std::shared_ptr<const tesseran::SampleData> makePhrase()
    {
        auto sample = std::make_shared<tesseran::SampleData>();
        const auto frames = (int) benchRate * 30;
        sample->sampleRate = benchRate;
        sample->audio.setSize (2, frames);
        juce::Random random (42);

        for (int i = 0; i < frames; ++i)
        {
            const auto envelope = (float) std::pow (std::sin (juce::MathConstants<double>::pi * i / (benchRate * 1.5)), 2.0);

            for (int ch = 0; ch < 2; ++ch)
                sample->audio.setSample (ch, i, envelope * (random.nextFloat() * 1.6f - 0.8f));
        }

        auto overview = tesseran::buildWaveformOverview (sample->audio);
        sample->overviewBuckets = overview.bucketCount;
        sample->overview = std::move (overview.channels);
        sample->originalNumChannels = 2;
        return sample;
    }

    /** The ribbon's size in the editor at a UI scale. */
    juce::Rectangle<int> ribbonBoundsAt (float scale)
    {
        const auto width = juce::roundToInt ((float) tesseran::ui::baseEditorWidth * scale);
        const auto height = juce::roundToInt ((float) tesseran::ui::baseEditorHeight * scale);
        return tesseran::ui::computeRootLayout ({ width, height }).ribbon;
    }
} // namespace

/** Building the ribbon's picture for the largest view the editor makes (the 200 % window: a view of
    2428 x 455, a picture of 2428 x 359) on the software renderer, per engine. Budget: 50 ms a build. */
static void RibbonImageBuildLargestView (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto sample = makePhrase();
    const auto view = ribbonBoundsAt (2.0f);
    const auto size = tesseran::ui::ribbonImageSize (view.getWidth(), view.getHeight());
    const auto engine = (int) state.range (0);

    for (auto _ : state)
    {
        auto built = tesseran::ui::renderRibbonImage (*sample, engine, size);
        benchmark::DoNotOptimize (built.image.getPixelData());
    }

    state.counters["image_w"] = size.x;
    state.counters["image_h"] = size.y;
}

BENCHMARK (RibbonImageBuildLargestView)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);

namespace
{
    /** One second of the ribbon on the message thread at a UI scale: the view's timer ticks 18 times
        (4 with reduced animation), and after each tick the view is painted, on the software renderer,
        when it asked for a repaint, as its window would paint it. The picture is built before the
        clock starts. Reported as CPU seconds per second. */
    void runRibbonSecond (benchmark::State& state, bool playing)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const auto reduced = state.range (0) != 0;
        const auto bounds = ribbonBoundsAt ((float) state.range (1) / 100.0f);

        TesseranAudioProcessor processor (false);
        processor.getSampleDocument().adoptSample (makePhrase());

        // The audition's state word says playing; no audio thread moves the position.
        if (playing)
            processor.playPreviewFrom (0.3f);

        tesseran::ui::TesseranLookAndFeel lookAndFeel;
        tesseran::ui::SpectralRibbonView view (processor);
        auto* window = new tesseran::bench::RepaintRecorder (view);
        view.setCachedComponentImage (window);
        view.setLookAndFeel (&lookAndFeel);
        view.setSize (bounds.getWidth(), bounds.getHeight());
        view.setVisible (true);
        view.setReducedAnimation (reduced);

        SpectralRibbonViewTestAccess access (view);
        juce::Image frame (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);

        tesseran::bench::runAnimationSeconds (state, 1000 / access.animationIntervalMs(), [&]
        {
            access.tick();

            if (! window->take().has_value())
                return 0;

            juce::Graphics g (frame);
            view.paintEntireComponent (g, false);
            return 1;
        });

        view.setLookAndFeel (nullptr);
    }
} // namespace

/** An idle window: a sample loaded, nothing playing, PULSE off. Arguments: reduced animation (0 or 1)
    and the UI scale in percent. Reduced animation must at least halve the CPU. */
static void RibbonIdleSecond (benchmark::State& state)
{
    runRibbonSecond (state, false);
}

BENCHMARK (RibbonIdleSecond)->ArgsProduct ({ { 0, 1 }, { 100, 200 } })->Unit (benchmark::kMillisecond);

/** The same while the audition plays: every tick animates and repaints. */
static void RibbonPlayingSecond (benchmark::State& state)
{
    runRibbonSecond (state, true);
}

BENCHMARK (RibbonPlayingSecond)->ArgsProduct ({ { 0, 1 }, { 100, 200 } })->Unit (benchmark::kMillisecond);
