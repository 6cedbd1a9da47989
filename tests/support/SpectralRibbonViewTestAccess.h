/*
 * Gives tests direct reach into a SpectralRibbonView's private members: each method reads or
 * writes one field, or calls one private method, on the view held by reference. Nothing is copied,
 * so every read shows the view's state at that moment, and the view must outlive this accessor.
 * After detachFromDocument, a test drives updates itself through tick() and
 * sampleDocumentChanged().
 */
#pragma once

#include "editor/ribbon/SpectralRibbonView.h"

/** Reaches the ribbon view's picture, drag state, timer and the actions behind its menus and dialogs,
    which a person reaches only through the window. Tests add what they need here. */
struct SpectralRibbonViewTestAccess
{
    using View = tesseran::ui::SpectralRibbonView;

    explicit SpectralRibbonViewTestAccess (View& v) : view (v) {}

    const juce::Image& image() const { return view.ribbonImage; }
    const std::vector<tesseran::ui::RibbonPoint>& points() const { return view.ribbonPoints; }
    int renderedEngine() const { return view.renderedEngine; }
    double animationPhase() const { return view.animationPhase; }
    bool isDragging() const { return view.dragMode != View::DragMode::none; }
    /* Following counts as suspended while the high-resolution millisecond counter is below
       followSuspendedUntil; resumeFollowing sets that to zero, which any counter reading already
       passes. */
    bool isFollowSuspended() const { return juce::Time::getMillisecondCounterHiRes() < view.followSuspendedUntil; }
    void resumeFollowing() { view.followSuspendedUntil = 0.0; }
    void tick() { view.timerCallback(); }
    int animationIntervalMs() const { return view.getTimerInterval(); }
    /* Returned by reference so a test can overwrite the view's measured frame cost as well as read
       it. */
    double& frameCostMs() { return view.frameCostMs; }
    /* Calls the view's change callback with a null source, the same entry a document change
       message uses. */
    void sampleDocumentChanged() { view.changeListenerCallback (nullptr); }

    /** Stops the timer and the document's change messages: the view sees nothing until tick(). */
    void detachFromDocument()
    {
        view.stopTimer();
        view.processor.getSampleDocument().removeChangeListener (&view);
    }

    juce::TextButton& playButton() { return view.playButton; }
    juce::TextButton& pauseButton() { return view.pauseButton; }
    juce::TextButton& stopButton() { return view.stopButton; }
    juce::TextButton& panicButton() { return view.panicButton; }
    juce::TextButton& recordButton() { return view.recordButton; }
    tesseran::ui::ExternalDragButton& takeButton() { return view.takeButton; }
    juce::TextButton& bpmButton() { return view.bpmButton; }
    juce::Label& positionLabel() { return view.positionLabel; }

    const juce::File& currentTakeFile() const { return view.currentTakeFile; }
    void toggleRecording() { view.toggleRecording(); }
    void savePerformanceTake() { view.savePerformanceTake(); }
    void copyTakeTo (const juce::File& chosen, const juce::File& take) { view.copyTakeTo (chosen, take); }
    juce::PopupMenu takeHistoryMenu (const juce::Array<juce::File>& takes) const { return view.buildTakeHistoryMenu (takes); }
    void openTake (int result, const juce::Array<juce::File>& takes) { view.openTake (result, takes); }
    /* The chosen menu item id and the tempo captured when the menu opened go straight through to
       the view's handler. */
    void handleBpmMenuResult (int result, double tempoWhenOpened) { view.handleBpmMenuResult (result, tempoWhenOpened); }
    void showManualBpmDialog (double bpm) { view.showManualBpmDialog (bpm); }
    void applyManualBpm (const juce::String& typed) { view.applyManualBpm (typed); }
    void showTakeHistory() { view.showTakeHistory(); }
    void showBpmMenu() { view.showBpmMenu(); }

    View& view;
};
