#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tesseran::ui
{

/** What the file behind a drag button is doing. The owner sets it; the button only shows it. */
struct DragFileState
{
    enum Value : int
    {
        none = 0,
        preparing = 1,
        progress = 2,
        ready = 3,
        outdated = 4,
        failed = 5
    };
};

/** A text button that hands a finished WAV file to another application by an operating-system file
    drag (into a host's track, say) and shows how far its file is prepared. The header uses it for the
    processed WAV, the ribbon in its compact form for the last performance take.

    A press that moves 6 px or more is a drag: it drags `file` when the state is ready and the file is
    a usable WAV, else it asks the owner once per press to get the file ready (`onNotReady`). When the
    file becomes ready while that press is still held, the drag starts without a new press. The drag
    only copies: the file stays where it is. Message thread only. */
class ExternalDragButton : public juce::TextButton
{
public:
    explicit ExternalDragButton (const juce::String& buttonText);
    ~ExternalDragButton() override;

    /** Full path of the file to drag; the owner writes it when the file is ready. */
    juce::String file;

    /** Called on a right-button press, which is never a click. */
    std::function<void()> onRightClick;

    /** Called the first time a press tries to drag while nothing can be dragged. */
    std::function<void()> onNotReady;

    /** Shows the state (a DragFileState value); progress (0 to 1) is shown only while in progress. */
    void setDragState (int state, float progress);

    /** True while the current press has moved far enough to count as a drag: the owner's click
        action ignores a click that ends a drag. */
    bool dragGestureOccurred() const noexcept { return dragGesture; }

    /** The compact TAKE form: a caption and a short state label, drawn quieter. */
    void setCompactStyle();

    /** Starts the copy-only drag of `file`, when it is a usable WAV. */
    void startExternalDrag();

    /** A press must move this far (rounded to whole pixels) before it counts as a drag. */
    static constexpr int dragThresholdPixels = 6;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    friend struct ExternalDragButtonTestAccess;

    void paintCompact (juce::Graphics& g, bool highlighted, bool down);

    const juce::String readyText;
    juce::String shortLabel { "--" };
    int state = DragFileState::none;
    bool compact = false;

    // The current press: whether it moved past the threshold, tried to drag too early, or started a drag.
    bool dragGesture = false;
    bool notReadyDrag = false;
    bool dragActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExternalDragButton)
};

} // namespace tesseran::ui
