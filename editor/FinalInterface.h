#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class TesseranAudioProcessor;

namespace tesseran::ui
{

/** The editor's root component: owns the six top-level panels (header, source, ribbon, transform,
    motion workspace, performance strip), wires their cross-panel actions and lays them out with one
    responsive rule. Message thread only. */
class FinalInterface : public juce::Component
{
public:
    explicit FinalInterface (TesseranAudioProcessor& processor);
    ~FinalInterface() override;

    /** Called with a UI scale chosen in the header's settings; the editor resizes itself. */
    std::function<void (float)> onUiScaleChanged;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    class Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FinalInterface)
};

} // namespace tesseran::ui
