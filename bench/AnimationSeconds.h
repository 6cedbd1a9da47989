#pragma once

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <utility>

/** How the editor benchmarks measure an animated view: a stand-in for the window that gathers what the
    view asked to repaint, and seconds of the view's timer ticks, each followed by the painting the
    window would do. */
namespace tesseran::bench
{

/** Stands in for the window: gathers the area the component asked to be repainted since the last
    take, so that a benchmark paints only what a window would. */
struct RepaintRecorder : juce::CachedComponentImage
{
    explicit RepaintRecorder (juce::Component& owner) : component (owner) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return invalidate (component.getLocalBounds()); }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        requested = requested.has_value() ? requested->getUnion (area) : area;
        return true;
    }

    void releaseResources() override {}

    /** The area asked for since the last call, which forgets it. */
    std::optional<juce::Rectangle<int>> take() { return std::exchange (requested, std::nullopt); }

    juce::Component& component;
    std::optional<juce::Rectangle<int>> requested;
};

/** Runs `ticksPerSecond` ticks for each iteration: `tick` advances the view's timer, paints what it
    asked for and returns the frames it painted. One tick runs before the clock starts. Reported as
    CPU seconds per second and frames per second. */
template <typename Tick>
void runAnimationSeconds (benchmark::State& state, int ticksPerSecond, Tick tick)
{
    tick();
    int framesPainted = 0;

    for (auto _ : state)
        for (int i = 0; i < ticksPerSecond; ++i)
            framesPainted += tick();

    state.counters["cpu_s_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ticks_per_s"] = ticksPerSecond;
    state.counters["frames_per_s"] = (double) framesPainted / (double) state.iterations();
}

} // namespace tesseran::bench
