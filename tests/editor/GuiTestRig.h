#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The editor tests' rig: runs the message loop (the test binary permits modal loops for this), finds
// components inside a window, and takes pictures of components to probe their pixels.
namespace tesseran::test
{

/** True when the framework sees a display (the suite runs under xvfb-run with a 1920x1080 screen). */
bool hasDisplay();

/** True when windows can be put on the desktop. The first call lets X errors pass as the framework
    does in a standalone program: a bare X server without a window manager lacks atoms that the
    framework sets on every new window, and a plug-in's process would otherwise exit on that error. */
bool prepareDesktopWindows();

/** Runs the message loop for this long: timers, asynchronous calls and window messages arrive. */
void pumpMessages (int milliseconds);

/** Runs the message loop until the condition holds, at most for timeoutMs; returns the condition. */
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Runs the message loop until every message posted before the call has been delivered (asynchronous
    calls, change messages, the result of a box that closed), and then those that they posted, `rounds`
    deep: a closed box's result may post an answer of its own. False when that takes longer than
    timeoutMs. A test that checks that nothing came of an action waits for this, not for a time: what
    the action set on its way through the message queue has arrived by then. */
bool deliverPostedMessages (int rounds = 2, int timeoutMs = 5000);

/** The framework's file chooser that is open in front (modal) on the desktop, or nullptr. */
juce::FileChooserDialogBox* findOpenFileChooser();

/** The first component of that type inside root (depth first, root excluded), or nullptr. */
template <typename ComponentType>
ComponentType* findDescendant (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* found = dynamic_cast<ComponentType*> (child))
            return found;

        if (auto* found = findDescendant<ComponentType> (*child))
            return found;
    }

    return nullptr;
}

/** A mouse event for the component, as its peer would send it: positions in the component's own
    coordinates, the buttons and keys held, the press's position, the click count and whether the
    mouse has moved since the press. */
juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers,
                               juce::Point<float> downPosition, int clicks = 1, bool dragged = false);

/** Mouse gestures delivered straight to a component, as its peer would deliver them: a press and
    release, a double click (press, release, press, double click, release) and a left-button drag by an
    offset in four moves, with the keys held throughout. Positions are in the component's own
    coordinates. */
void clickOn (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers = {});
void doubleClickOn (juce::Component& component, juce::Point<float> position);
void dragOn (juce::Component& component, juce::Point<float> from, juce::Point<float> offset, juce::ModifierKeys keys = {});

/** Stands in for a component's window: counts the repaint requests that reach the component, its
    own and its children's. The component owns it once given to setCachedComponentImage, which
    itself asks for one repaint. */
struct RepaintCounter : juce::CachedComponentImage
{
    explicit RepaintCounter (int& countToUse) : count (countToUse) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
    void releaseResources() override {}
    int& count;
};

/** Stands in for a component's cached image and paints the component as usual, recording two areas in
    its own coordinates: `asked`, the union of the repaint requests that reach it (its own and its
    children's), and `painted`, the union of the clip bounds it is painted with. A window paints its
    own component without the cached image, so for a component on the desktop only `asked` grows; the
    window system's own repaints of the window (it exposes a new window again once it has placed it)
    are never asked by the component. The component owns it once given to setCachedComponentImage,
    which itself asks for one repaint. */
struct RepaintRecorder : juce::CachedComponentImage
{
    explicit RepaintRecorder (juce::Component& componentToPaint) : component (componentToPaint) {}

    void paint (juce::Graphics& g) override
    {
        painted = painted.getUnion (g.getClipBounds());
        component.paintEntireComponent (g, false);
    }

    bool invalidateAll() override { asked = asked.getUnion (component.getLocalBounds()); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { asked = asked.getUnion (area); return true; }
    void releaseResources() override {}

    juce::Component& component;
    juce::Rectangle<int> asked, painted;
};

/** Runs the message loop until the messages already posted have been delivered and the window has
    painted everything asked of it before: a repaint of one pixel of the component then paints that
    pixel alone. The component sits inside the window and paints through the recorder, whose `painted`
    is left empty. A test that looks at what a later change paints waits for this first, so that what
    is painted next answers the change alone. False when the window is still busy after timeoutMs. */
bool pumpMessagesUntilRepaintsSettle (juce::Component& component, RepaintRecorder& recorder, int timeoutMs = 5000);

/** A drag as dragOn makes it, with whileHeld called after the moves and before the release, while the
    button is still down. */
void holdDragOn (juce::Component& component, juce::Point<float> from, juce::Point<float> offset,
                 const std::function<void()>& whileHeld, juce::ModifierKeys keys = {});

/** The largest difference of the four channels of two colours. */
int colourDistance (juce::Colour a, juce::Colour b);

/** An image of size w x h filled with `background`, painted by `paint`. */
juce::Image paintToImage (int width, int height, juce::Colour background,
                          const std::function<void (juce::Graphics&)>& paint);

/** The component as drawn into an opaque image on `background` (the way it looks on the window). */
juce::Image snapshotOn (juce::Component& component, juce::Colour background);

/** Number of pixels whose colours differ by more than `tolerance` in some channel. */
int countDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance = 0);

/** Where a picture of an alert box in the window's look shows its icon: the smallest rectangle that
    holds whatever differs from the box's background left of the text's column, above the buttons and
    inside the box's rounded outline. Empty when nothing does. */
juce::Rectangle<int> findAlertIcon (const juce::Image& box);

/** The colour a translucent colour shows over an opaque background. */
juce::Colour composite (juce::Colour background, juce::Colour over);

} // namespace tesseran::test
