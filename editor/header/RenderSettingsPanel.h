#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "services/ExportRequest.h"

#include <functional>
#include <memory>
#include <vector>

namespace tesseran::ui
{

/** The render dialog's settings: output length and its four values, WAV format and sample rate on the
    left; ending, fade, normalisation and the effect tail on the right. It shows a request and writes
    the user's choices back into one; it clamps nothing (the plan and the stored settings do). Each
    control's accessible title is its row's label. Message thread only. */
class RenderSettingsPanel : public juce::Component
{
public:
    explicit RenderSettingsPanel (const ExportRequest& request);
    ~RenderSettingsPanel() override;

    /** Called after any control changed. */
    std::function<void()> onChange;

    /** The base with every field the panel shows replaced by the panel's choice; the destination, the
        tempo and the beats per bar stay the base's. */
    ExportRequest fillExportRequest (ExportRequest base) const;

    void resized() override;

    /** The output length box's text for the request's length and scope: "FULL", "SELECTION",
        "TARGET TIME", "TARGET BARS", "MAX LENGTH" or "LOOP CYCLES". */
    static juce::String outputLengthName (const ExportRequest& request);

    /** The WAV format box's text for the request's bit depth: "16-bit PCM", "24-bit PCM" or
        "32-bit float". */
    static juce::String wavFormatName (const ExportRequest& request);

    static constexpr int initialWidth = 680, initialHeight = 250;
    /** A field takes at most this many characters, of digits and the point. */
    static constexpr int maximumFieldLength = 10;
    static constexpr const char* fieldCharacters = "0123456789.";

private:
    void initialiseCombo (juce::ComboBox& combo, const juce::String& label, const juce::StringArray& items);
    void initialiseText (juce::TextEditor& field, const juce::String& label, double value, int decimals);
    void addRow (const juce::String& label, juce::Component& control);

    juce::ComboBox outputLength, wavFormat, sampleRate;
    juce::TextEditor targetSeconds, targetBars, maximumSeconds, loopCycles;
    juce::ComboBox ending, normalize, effectTail, tailMode;
    juce::TextEditor customFadeSeconds, manualTailSeconds, maximumTailSeconds;

    struct Row
    {
        std::unique_ptr<juce::Label> label;
        juce::Component* control = nullptr;
    };

    // The left column's seven rows, then the right column's.
    std::vector<Row> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RenderSettingsPanel)
};

} // namespace tesseran::ui
