#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tesseran::ui
{

/** The post-limiter output level of the left and right channels, left on top, with a clip hold.
    The header feeds it the highest peaks of every tick; between peaks the bars fall by a fixed factor
    a tick, and a level at full scale holds the channel's clip box red for two seconds of ticks unless
    a click clears it. Message thread only. */
class StereoOutputMeter : public juce::Component,
                          public juce::SettableTooltipClient
{
public:
    StereoOutputMeter();
    ~StereoOutputMeter() override;

    /** One tick: each level falls to decayPerTick of itself or rises to the new peak (clamped to
        0 .. maximumLevel; a negative or non-finite peak counts as 0), whichever is higher; a level at
        or above clipLevel restarts its channel's hold, otherwise a running hold counts down. The
        tooltip and the picture are renewed only when what they show changed. */
    void setLevels (float left, float right);

    /** The level as dBFS with one decimal, no lower than -60: "-6.0 dBFS" for 0.5. */
    static juce::String formatLevelDb (float level);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

    static constexpr float decayPerTick = 0.78f;
    static constexpr float maximumLevel = 2.0f;
    static constexpr float clipLevel = 0.999f;
    static constexpr int clipHoldTicks = 24;
    static constexpr float floorDb = -60.0f;

private:
    friend struct StereoOutputMeterTestAccess;

    struct Channel
    {
        float level = 0.0f;
        int hold = 0;
    };

    /** What the tooltip and the picture show: each level in dB (held at the floor) and whether each
        clip box is lit. */
    struct ShownFrame
    {
        float leftDb, rightDb;
        bool leftClip, rightClip;

        bool operator== (const ShownFrame& other) const noexcept
        {
            return leftDb == other.leftDb && rightDb == other.rightDb && leftClip == other.leftClip && rightClip == other.rightClip;
        }
    };

    ShownFrame shownFrame() const noexcept;
    juce::String describeLevels() const;

    Channel channels[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoOutputMeter)
};

} // namespace tesseran::ui
