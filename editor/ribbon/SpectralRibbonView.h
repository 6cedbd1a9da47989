#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TesseranAudioProcessor;

namespace tesseran::ui
{

/** The central view of the editor. For now it paints its card with the empty state and keeps the
    view's zoom and its animation timer, which the root drives; the ribbon image, markers, playhead,
    ruler and transport join it later. Message thread only. */
class SpectralRibbonView : public juce::Component,
                           private juce::Timer
{
public:
    explicit SpectralRibbonView (TesseranAudioProcessor& processorToUse);
    ~SpectralRibbonView() override;

    /** 1 to 12; 1 shows the whole sample. */
    float zoom = 1.0f;
    /** Left edge of the visible part, as a fraction 0 to 1 of the sample. */
    float viewStart = 0.0f;

    /** The visible fraction of the sample: 1 / zoom. */
    float getVisibleSpan() const noexcept;
    /** viewStart held where the visible span fits inside the sample. */
    float getVisibleStart() const noexcept;

    /** Zooms by a factor about a position 0 to 1, which keeps its place on screen unless a limit
        intervenes. */
    void zoomAbout (float factor, float anchor);
    /** Zooms by a factor about the centre of the visible part. */
    void zoomBy (float factor);

    /** Redraws 4 times a second when reduced, else 18 times. */
    void setReducedAnimation (bool reduced);
    int getAnimationIntervalMs() const noexcept { return getTimerInterval(); }

    void paint (juce::Graphics& g) override;

    static constexpr float maximumZoom = 12.0f;
    static constexpr int animationIntervalMs = 1000 / 18;
    static constexpr int reducedAnimationIntervalMs = 1000 / 4;

private:
    void timerCallback() override;

    TesseranAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectralRibbonView)
};

} // namespace tesseran::ui
