#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/strip/EffectModule.h"
#include "editor/strip/MacroModule.h"

#include <array>

class TesseranAudioProcessor;
struct StripTestAccess;

namespace tesseran::ui
{

/** Where the strip puts its cards: the four macros from the left, the four effects at the right. */
struct PerformanceStripLayout
{
    std::array<juce::Rectangle<int>, 4> macros, effects;
};

/** The strip's layout for a size (integer arithmetic): inside a border of 10 px left and right and 8 px
    top and bottom, the effects take max (390, 34 %) of the width at the right, 10 px apart from the
    macros; each group's four columns are 8 px apart, the last taking what the division leaves. */
PerformanceStripLayout computePerformanceStripLayout (int width, int height) noexcept;

/** The bottom band of the editor: the MELT, PULSE, DRIFT and SPACE macro modules and the FILTER,
    DRIVE, DELAY and REVERB effect modules. Message thread only. */
class PerformanceStrip : public juce::Component
{
public:
    explicit PerformanceStrip (TesseranAudioProcessor& processor);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    friend struct ::StripTestAccess;

    std::array<MacroModule*, 4> macroModules() noexcept { return { &melt, &pulse, &drift, &space }; }
    std::array<EffectModule*, 4> effectModules() noexcept { return { &filter, &drive, &delay, &reverb }; }

    MacroModule melt, pulse, drift, space;
    EffectModule filter, drive, delay, reverb;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformanceStrip)
};

} // namespace tesseran::ui
