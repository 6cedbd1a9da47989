#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MacroMapData.h"
#include "editor/BoundControls.h"

#include <memory>

class TesseranAudioProcessor;
struct MacroModuleTestAccess;
struct StripTestAccess;

namespace tesseran::ui
{

/** One macro's card in the performance strip: the name, an animated motif that grows with the macro's
    value, the knob, the value and a subtitle. The knob's tooltip lists what the macro currently
    moves, read from the macro table on a slow tick so that a preset's table shows within about half a
    second. Message thread only. */
class MacroModule : public juce::Component,
                    private juce::Timer
{
public:
    /** index selects the macro in the table (clamped to 0 .. 3) and the motif and subtitle. */
    MacroModule (TesseranAudioProcessor& processorToUse, const char* parameterID, juce::String name,
                 juce::Colour colour, int index);
    ~MacroModule() override;

    /** Rewrites the knob's tooltip and the accessible descriptions from the macro table; nothing
        changes when the text is the one already shown. */
    void describeDestinations();

    /** The text describeDestinations shows for this macro: "MELT currently controls: Cloud blur +70%,
        ..." or "... No assigned destinations". */
    static juce::String destinationText (const MacroMapData& maps, int macroIndex, const juce::String& name);

    /** Where the knob lies in a card of that size: a square of up to 154 px, centred below the title. */
    static juce::Rectangle<int> computeKnobBounds (int width, int height) noexcept;

    /** The motif's area in a card of that size, between the title and the value pill. */
    static juce::Rectangle<int> computeMotifArea (int width, int height) noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int timerIntervalMs = 41;
    /** Every this many ticks the tooltip is read again from the macro table. */
    static constexpr int ticksPerDescription = 12;

private:
    friend struct ::MacroModuleTestAccess;
    friend struct ::StripTestAccess;

    void timerCallback() override;

    TesseranAudioProcessor& processor;
    const int macroIndex;    // clamped to 0 .. 3: selects the mappings
    const int motifIndex;    // as given: selects the motif and subtitle
    const juce::String name;
    const juce::Colour colour;
    // A double: a float phase that grows for days rounds its step away and the motif freezes.
    double animationPhase = 0.0;
    int tickCount = 0;
    juce::Slider knob;
    std::unique_ptr<SliderGestureAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroModule)
};

} // namespace tesseran::ui
