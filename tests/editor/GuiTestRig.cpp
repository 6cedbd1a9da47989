/*
 * Drives the editor tests' message loop and mouse input, and probes the pixels of drawn
 * components. The message helpers build on one another: pumpMessagesUntil checks a condition
 * between short runs of the dispatch loop, deliverPostedMessages waits on it for a chain of queued
 * markers, and pumpMessagesUntilRepaintsSettle uses both to wait until a one-pixel repaint paints
 * only that pixel. The gesture helpers call a component's mouse handlers directly with events
 * built by mouseEventOn, and the pixel helpers compare colours by their largest channel
 * difference. prepareDesktopWindows installs the X error handler at most once per process, on its
 * first call that finds a display.
 */
#include "tests/editor/GuiTestRig.h"

#include "editor/Palette.h"

#include <cstdlib>
#include <memory>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

namespace tesseran::test
{

namespace
{
   #if JUCE_LINUX
    // Xlib's handler type, with the display and event left opaque: the rig never looks into them.
    using XErrorHandlerFunction = int (*) (void*, void*);
    using SetXErrorHandlerFunction = XErrorHandlerFunction (*) (XErrorHandlerFunction);

    // Does nothing with the error, so Xlib's default handler, which would end the process, is
    // never reached.
    int ignoreXError (void*, void*) { return 0; }

    // Finds the libX11 the framework has already loaded and sets ignoreXError as its error
    // handler; if the library is not loaded, or the symbol is missing, nothing changes.
    void letXErrorsPass()
    {
        // The framework loads the same library at run time; RTLD_NOLOAD finds its copy.
        auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);

        // RTLD_NOLOAD loaded nothing, so there is no handler to replace.
        if (library == nullptr)
            return;

        if (auto* setHandler = reinterpret_cast<SetXErrorHandlerFunction> (dlsym (library, "XSetErrorHandler")))
            setHandler (ignoreXError);

        // Drops only the reference that dlopen just took; the framework's own load keeps the
        // library, and the handler set in it, in place.
        dlclose (library);
    }
   #else
    // Without X there are no X errors to let pass.
    void letXErrorsPass() {}
   #endif
} // namespace

bool hasDisplay()
{
    // A primary display exists only when the framework found a screen to put windows on.
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

bool prepareDesktopWindows()
{
    if (! hasDisplay())
        return false;

    // A function-local static runs letXErrorsPass once, on the first call that finds a display;
    // later calls return the stored true.
    static const bool prepared = [] { letXErrorsPass(); return true; }();
    return prepared;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // The condition is checked between 10 ms runs of the loop, so it is seen at most one slice
    // after it becomes true.
    constexpr int sliceMs = 10;

    // Time is counted in slices rather than by a clock: each pass adds 10 ms, however long the
    // loop really took, so a timeoutMs of 5000 allows at most 500 slices. A timeoutMs of zero or
    // less skips the loop and checks the condition once.
    for (int waited = 0; waited < timeoutMs; waited += sliceMs)
    {
        if (condition())
            return true;

        pumpMessages (sliceMs);
    }

    // One last check after the final slice, so a condition met during it still counts.
    return condition();
}

bool deliverPostedMessages (int rounds, int timeoutMs)
{
    // Each marker goes to the back of the queue, behind all that was posted before it; the next one is
    // posted when it arrives. Shared, so that a marker still queued after a timeout finds it alive.
    struct Markers : std::enable_shared_from_this<Markers>
    {
        explicit Markers (int count) : left (count) {}

        void postNext()
        {
            juce::MessageManager::callAsync ([self = shared_from_this()]
            {
                // Decrements before deciding, so the marker that brings left to zero posts no
                // successor.
                if (--self->left > 0)
                    self->postNext();
            });
        }

        int left;
    };

    // A rounds value of zero or less still posts one marker, so the call always waits for the
    // queue at least once. With rounds 2, the first marker runs after everything queued before it,
    // posts the second, and the second brings left to zero.
    const auto markers = std::make_shared<Markers> (juce::jmax (rounds, 1));
    markers->postNext();
    // The condition only reads left, which the markers decrement on this thread as the loop
    // delivers them.
    return pumpMessagesUntil ([&markers] { return markers->left <= 0; }, timeoutMs);
}

bool pumpMessagesUntilRepaintsSettle (juce::Component& component, RepaintRecorder& recorder, int timeoutMs)
{
    // What the posted messages ask to repaint (a change message, say) is asked by the time they have
    // arrived; what is asked is painted together with the pixel, at the window's next paint.
    if (! deliverPostedMessages (2, timeoutMs))
        return false;

    // Each wait for a paint gets its own full timeoutMs, so the deadline only stops new rounds
    // from starting.
    const juce::Rectangle<int> onePixel (0, 0, 1, 1);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        // Cleared before the request, so that the wait below sees only the paint that this request
        // causes.
        recorder.painted = {};
        component.repaint (onePixel);

        if (! pumpMessagesUntil ([&recorder] { return ! recorder.painted.isEmpty(); }, timeoutMs))
            return false;

        // A paint larger than the pixel also covered older requests; the loop asks again until a
        // paint covers the pixel alone.
        if (recorder.painted == onePixel)
        {
            // Left empty, so the test's next look at painted starts from nothing.
            recorder.painted = {};
            return true;
        }
    }

    return false;
}

juce::FileChooserDialogBox* findOpenFileChooser()
{
    auto& desktop = juce::Desktop::getInstance();

    // Returns the first modal chooser in the desktop's order; a chooser that is on screen but no
    // longer modal is passed over.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
            if (box->isCurrentlyModal())
                return box;

    return nullptr;
}

juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers,
                               juce::Point<float> downPosition, int clicks, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    // The press time and the event time are the same moment, and this component is both the
    // originator and the event component, so the positions are used as given.
    return { juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now, clicks, dragged };
}

namespace
{
    // Presses with the left button added to the keys and releases with the keys alone, since the
    // button is no longer down at the release. A clicks value of 2 adds mouseDoubleClick between
    // the press and the release.
    void pressAndRelease (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers, int clicks)
    {
        const auto held = modifiers.withFlags (juce::ModifierKeys::leftButtonModifier);
        component.mouseDown (mouseEventOn (component, position, held, position, clicks, false));

        if (clicks == 2)
            component.mouseDoubleClick (mouseEventOn (component, position, held, position, clicks, false));

        component.mouseUp (mouseEventOn (component, position, modifiers, position, clicks, false));
    }
} // namespace

void clickOn (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    pressAndRelease (component, position, modifiers, 1);
}

void doubleClickOn (juce::Component& component, juce::Point<float> position)
{
    // Two presses, the second counted as clicks 2, give the order press, release, press, double
    // click, release.
    pressAndRelease (component, position, {}, 1);
    pressAndRelease (component, position, {}, 2);
}

void dragOn (juce::Component& component, juce::Point<float> from, juce::Point<float> offset, juce::ModifierKeys keys)
{
    holdDragOn (component, from, offset, {}, keys);
}

void holdDragOn (juce::Component& component, juce::Point<float> from, juce::Point<float> offset,
                 const std::function<void()>& whileHeld, juce::ModifierKeys keys)
{
    const auto held = keys.withFlags (juce::ModifierKeys::leftButtonModifier);
    component.mouseDown (mouseEventOn (component, from, held, from, 1, false));

    // Four moves, to a quarter, a half, three quarters and all of the offset: from (10, 10) by
    // (40, 0) they reach x 20, 30, 40 and 50, each keeping the press position as its down
    // position.
    for (int step = 1; step <= 4; ++step)
        component.mouseDrag (mouseEventOn (component, from + offset * ((float) step / 4.0f), held, from, 1, true));

    if (whileHeld)
        whileHeld();

    // The release carries the keys without the button, lands at the end of the offset and is still
    // flagged as dragged.
    component.mouseUp (mouseEventOn (component, from + offset, keys, from, 1, true));
}

int colourDistance (juce::Colour a, juce::Colour b)
{
    // The largest difference over the four ARGB channels: (255, 10, 20, 30) against (255, 12, 20,
    // 26) gives 4. Each channel is widened to int before subtracting.
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()),
                       std::abs ((int) a.getAlpha() - (int) b.getAlpha()));
}

juce::Image paintToImage (int width, int height, juce::Colour background,
                          const std::function<void (juce::Graphics&)>& paint)
{
    // Created cleared to transparent, then filled with the background, so the result is opaque
    // whenever the background is.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);
    paint (g);
    return image;
}

juce::Rectangle<int> findAlertIcon (const juce::Image& box)
{
    juce::Rectangle<int> icon;

    // Scans only a band of the box: from 3 px in at the top and the left, to keep inside the
    // rounded outline, up to x 79, to stay left of the text, and down to 60 px above the bottom,
    // to stay above the buttons. A pixel counts when some channel differs from the popup
    // background by more than 12.
    for (int y = 3; y < box.getHeight() - 60; ++y)
        for (int x = 3; x < 80; ++x)
            if (colourDistance (box.getPixelAt (x, y), ui::palette::popupBackground) > 12)
                icon = icon.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : icon.getUnion ({ x, y, 1, 1 });

    return icon;
}

juce::Image snapshotOn (juce::Component& component, juce::Colour background)
{
    // Passing false for ignoreAlphaLevel keeps the component's own alpha applied while it is
    // drawn.
    return paintToImage (component.getWidth(), component.getHeight(), background,
                         [&component] (juce::Graphics& g) { component.paintEntireComponent (g, false); });
}

int countDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    // Images of different sizes cannot be compared pixel by pixel; -1 sets this case apart from
    // any real count, which is never negative.
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return -1;

    int different = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > tolerance)
                ++different;

    return different;
}

juce::Colour composite (juce::Colour background, juce::Colour over)
{
    // overlaidWith blends over onto background by over's alpha, so a fully transparent over leaves
    // the background unchanged.
    return background.overlaidWith (over);
}

} // namespace tesseran::test
