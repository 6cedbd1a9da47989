#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/AlertWindows.h"
#include "editor/ExternalDragButton.h"
#include "editor/FileDialogs.h"
#include "editor/UsableWavCache.h"
#include "editor/ribbon/ParameterGesture.h"
#include "editor/ribbon/RibbonGeometry.h"
#include "editor/ribbon/RibbonImage.h"
#include "editor/ribbon/RibbonTakes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TesseranAudioProcessor;

// Tests reach the picture, the drag state and the actions behind menus and dialogs through this door.
struct SpectralRibbonViewTestAccess;

namespace tesseran::ui
{

/** The central view of the editor: the loaded sample as a luminous ribbon (a static picture of the
    whole sample, scaled to the visible part, under an animated layer), the region and loop markers,
    the audition playhead, the time ruler with its mini-map, the PULSE gate's recent shading, the
    host's beat and the engine's caption; under it the transport row (play, pause, stop, panic,
    record, the TAKE drag button, the tempo badge and the position).

    A press in the ribbon grabs a marker near it (Ctrl snaps to zero crossings), sets the start or end
    marker with Shift or Alt, or else auditions and scrubs from there; the right or middle button pans,
    the wheel zooms (1 to 12) and a double click shows the whole sample. While zoomed the view follows
    the playhead. Keys: Space, Escape, Home, R and Left/Right. The empty view takes a dropped sample.

    The picture is built only when the sample (known by its publish number), the engine or the
    picture's size changes, and a resize leaves the rebuild to the next tick, so a host dragging the
    window's corner costs one build per tick at most. The timer (18 per second, 4 with reduced
    animation) runs the animation, the follow rule, the transport and take state and the texts, and
    repaints only when something the frame shows has changed. Message thread only. */
class SpectralRibbonView : public juce::Component,
                           public juce::FileDragAndDropTarget,
                           private juce::ChangeListener,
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

    /** Zooms by a factor about a position 0 to 1, which keeps its place on screen unless a limit
        intervenes. */
    void zoomAbout (float factor, float anchor);
    /** Zooms by a factor about the centre of the visible part. */
    void zoomBy (float factor);

    /** Redraws 4 times a second when reduced, else 18 times, or less often while its frames take too
        long for the machine to keep up. */
    void setReducedAnimation (bool reduced);

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** Only the empty view takes files, by the window's one rule for dropped samples. */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    static constexpr float maximumZoom = 12.0f;
    static constexpr int animationIntervalMs = 1000 / 18;
    static constexpr int reducedAnimationIntervalMs = 1000 / 4;
    /** The most of the message thread's time that the animation takes: frames that cost more than this
        share of the interval (a slow machine, a large window, a debugging build) come less often, down
        to the reduced rate, so that the window's clicks and keys are not crowded out. */
    static constexpr double maximumFrameShare = 0.4;

private:
    friend struct ::SpectralRibbonViewTestAccess;

    enum class DragMode { none, marker, audition, pan };

    /** Everything a frame shows that can change without the view's own doing (automation, the
        audition, the host, the animation). A tick repaints only when one of them changed, so an idle
        window costs next to nothing. */
    struct FrameInputs
    {
        std::uint64_t sample = 0;
        int engine = 0, transportState = 0, placement = 0;
        float playbackPosition = 0.0f, start = 0.0f, end = 0.0f, loopStart = 0.0f, loopEnd = 0.0f;
        bool loopEnabled = false, pulseEnabled = false, hostAnswered = false;
        double hostBeats = 0.0, phase = 0.0;

        bool operator== (const FrameInputs& other) const noexcept;
        bool operator!= (const FrameInputs& other) const noexcept { return ! operator== (other); }
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    /** Follows the frames' cost: the interval grows with it (see maximumFrameShare), and is the reduced
        one while the user asks for it. */
    void followFrameCost();
    int animationInterval() const noexcept;

    //==============================================================================
    // The view.
    VisibleSpan visibleSpan() const noexcept;
    RibbonLayout layout() const noexcept;
    float positionAtPointer (float x) const noexcept;
    float readUnitParameter (const char* parameterID) const;
    int readEngine() const;
    void renderSpectralImage();
    void refreshImageIfStale();
    void paintFrame (juce::Graphics& g);
    void drawImageSlice (juce::Graphics& g, juce::Rectangle<int> area, const VisibleSpan& visible);
    void drawEmptyState (juce::Graphics& g, const RibbonLayout& rows);
    void drawGrid (juce::Graphics& g, juce::Rectangle<int> area);
    void drawPulseShading (juce::Graphics& g, juce::Rectangle<int> area);
    void drawMarkers (juce::Graphics& g, juce::Rectangle<int> area, const VisibleSpan& visible);
    void drawPlayhead (juce::Graphics& g, juce::Rectangle<int> area, const VisibleSpan& visible, bool sampleLoaded);
    void drawTimeRuler (juce::Graphics& g, juce::Rectangle<int> ruler, const VisibleSpan& visible, double lengthSeconds);
    void drawHostBeat (juce::Graphics& g, juce::Rectangle<int> area);
    void drawCaptions (juce::Graphics& g, juce::Rectangle<int> area);
    void setMarkerFromDrag (float position, bool snap);
    void suspendFollowing();
    void followPlayhead();
    void advanceAnimation();
    void updatePositionLabel();
    FrameInputs readFrameInputs() const;

    //==============================================================================
    // The transport row, takes and tempo.
    void buildChildren();
    void refreshTexts();
    void updateTransportButtons();
    void updateRecordAndTake();
    void updateTempoBadge();
    void toggleRecording();
    /** The warning for a take that the disk refused, with where to find the part of it that was kept. */
    void warnOfDiskRefusal (bool partKept);
    void savePerformanceTake();
    void copyTakeTo (const juce::File& chosen, const juce::File& take);
    void writeTakeCopy (const juce::File& take, const juce::File& destination);
    void showTakeHistory();
    juce::PopupMenu buildTakeHistoryMenu (const juce::Array<juce::File>& takes) const;
    void openTake (int result, const juce::Array<juce::File>& listedTakes);
    void showBpmMenu();
    void handleBpmMenuResult (int result, double tempoWhenOpened);
    void showManualBpmDialog (double initialBpm);
    void applyManualBpm (const juce::String& typed);

    TesseranAudioProcessor& processor;

    juce::Image ribbonImage;
    std::vector<RibbonPoint> ribbonPoints;
    // What the picture shows: the sample by its publish number (0 for none, never its address, which a
    // later sample may reuse), the engine, and the picture's size.
    std::uint64_t renderedSample = 0;
    int renderedEngine = -1;
    juce::Point<int> renderedSize;

    FrameInputs lastFrame;
    DragMode dragMode = DragMode::none;
    float panStartX = 0.0f;
    float panStartViewStart = 0.0f;
    double animationPhase = 0.0;
    double followSuspendedUntil = 0.0;
    // The user's "Reduced animation", and a frame's cost in milliseconds averaged over the last few frames.
    bool reducedAnimation = false;
    double frameCostMs = 0.0;
    RibbonMarker draggedMarker = RibbonMarker::none;
    ParameterGesture markerGesture;

    juce::TextButton playButton, pauseButton, stopButton, panicButton, recordButton;
    ExternalDragButton takeButton;
    juce::File currentTakeFile, lastSeenTakeFile;
    // The current take was picked from the history since the last recording started: it stays ready
    // whatever that recording left behind.
    bool takePickedFromHistory = false;
    // While a take's outcome is still to be told: the recorder's last take when the take was seen
    // recording, so that a change shows what the take kept.
    std::optional<juce::File> lastTakeBeforeOutcome;
    juce::TextButton bpmButton;
    juce::Label positionLabel;
    UsableWavCache usableTakes;
    // Its warnings, questions and the tempo dialog close with the view.
    AlertWindows alerts { *this };
    // Last, so that it goes first: an open save dialog closes before the rest of the view.
    std::unique_ptr<FileDialog> takeChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectralRibbonView)
};

} // namespace tesseran::ui
