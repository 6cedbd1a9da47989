#pragma once

#include "editor/motion/PulseMotionEditor.h"

#include <set>

/** The curve page's drawing surface: one motion lane as a filled curve with its points, which are
    added with a double click, moved (snapped to sixteenths unless Shift is held), lassoed, retyped and
    removed with the mouse. It keeps no lane of its own beyond a drag: every paint reads the model and
    every edit writes the whole lane back. Message thread only. */
class PulseMotionEditor::CurveView : public juce::Component
{
public:
    explicit CurveView (PulseMotionEditor& editorToUse);
    ~CurveView() override;

    /** Drags snap x to sixteenths while this is on; set by the editor's "Snap" toggle. */
    void setSnap (bool shouldSnap) noexcept { snap = shouldSnap; }

    /** Forgets the selected points. */
    void clearSelection();

    /** Where a point of the lane is drawn, and the lane position (x, y clamped to 0..1) that a mouse
        position means. Both go through the content area, 3 px inside the view. */
    juce::Point<float> pointToView (const tesseran::MotionPoint& point) const noexcept;
    juce::Point<float> viewToLane (juce::Point<float> position) const noexcept;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** A point is hit closer than this to its drawn position. */
    static constexpr float hitRadius = 8.0f;
    /** Snapped drags put x on a grid of this many divisions. */
    static constexpr float snapDivisions = 16.0f;

private:
    friend struct ::MotionPanelTestAccess;

    enum class Gesture { none, lasso, dragPoints };

    bool hasContent() const noexcept;
    int hitPoint (const tesseran::MotionLane& lane, juce::Point<float> position) const noexcept;
    void pressRightButton (tesseran::MotionLane lane, int hit, juce::Point<float> position);
    void dragLasso (juce::Point<float> position);
    void dragSelectedPoints (juce::Point<float> position, bool shiftHeld);
    void paintCurve (juce::Graphics& g, const tesseran::MotionLane& lane, float contentWidth, float contentHeight);

    bool snap = true;
    // The selected points, by index in the lane.
    std::set<int> selection;
    PulseMotionEditor& editor;
    juce::Point<float> dragStart, lassoStart;
    tesseran::MotionLane dragOrigin;
    // The selection as it was at the press, by index in dragOrigin: each drag event moves these points
    // of the press-time copy, while `selection` follows them through every re-sort.
    std::set<int> dragSelection;
    juce::Rectangle<int> lasso;
    Gesture gesture = Gesture::none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveView)
};
