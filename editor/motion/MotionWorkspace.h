#pragma once

#include "editor/motion/PulseControlPanel.h"
#include "editor/motion/PulseMotionEditor.h"

#include <array>

class TesseranAudioProcessor;
struct MotionPanelTestAccess;

namespace tesseran::ui
{

/** Where the motion workspace puts its children. */
struct MotionWorkspaceLayout
{
    std::array<juce::Rectangle<int>, 6> laneButtons;
    juce::Rectangle<int> controls, editor;
};

/** The workspace's layout for a size: the lane buttons in a row across the top, the PULSE controls
    below them on the left (wider shares of a short workspace) and the motion editor in the rest.
    Integer arithmetic; every slice takes at most what is left, so nothing is ever negative. */
MotionWorkspaceLayout computeMotionWorkspaceLayout (int width, int height) noexcept;

/** The panel below the ribbon: six lane buttons that choose what the motion editor shows (the step
    grid for GATE, a motion lane's curve for the others), the PULSE controls and the motion editor.
    Which lane is shown is not stored: a new window starts on GATE. Message thread only. */
class MotionWorkspace : public juce::Component
{
public:
    explicit MotionWorkspace (TesseranAudioProcessor& processorToUse);

    static constexpr int numLanes = 6;

    /** Lights lane button index (0 GATE .. 5 EVENTS) alone and shows its page: the step grid for
        GATE, the curve of motion lane index - 1 for the others. */
    void selectLane (int index);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    friend struct ::MotionPanelTestAccess;

    std::array<juce::TextButton, numLanes> laneButtons;
    PulseControlPanel controls;
    PulseMotionEditor motionEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MotionWorkspace)
};

} // namespace tesseran::ui
