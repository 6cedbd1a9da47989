/*
 * Builds the editor's root component. A private Impl builds the six panels from the one processor
 * and adds them to the owner as children. It then links the actions that cross panels: the
 * header's import opens the source deck's file chooser, the zoom and fit actions go to the ribbon,
 * and a scale change goes to the owner. Each resize hands the owner's whole bounds to
 * computeRootLayout, which gives one rectangle per panel.
 */
#include "editor/FinalInterface.h"

#include "editor/header/HeaderBar.h"
#include "editor/motion/MotionWorkspace.h"
#include "editor/Palette.h"
#include "editor/strip/PerformanceStrip.h"
#include "editor/RootLayout.h"
#include "editor/source/SourcePanel.h"
#include "editor/ribbon/SpectralRibbonView.h"
#include "editor/transform/TransformPanel.h"

#include <array>

namespace tesseran::ui
{

class FinalInterface::Impl
{
public:
    Impl (FinalInterface& ownerToUse, TesseranAudioProcessor& processor)
        : owner (ownerToUse),
          header (processor),
          source (processor),
          ribbon (processor),
          transform (processor),
          workspace (processor),
          strip (processor)
    {
        // Later panels lie above earlier ones.
        for (auto* panel : panels())
            owner.addAndMakeVisible (panel);

        // Called only after every panel member exists. The lambdas capture this, and they live in
        // panels that Impl itself owns, so they cannot outlive it.
        wireCallbacks();
    }

    void layout (juce::Rectangle<int> bounds)
    {
        const auto placed = computeRootLayout (bounds);
        header.setBounds (placed.header);
        source.setBounds (placed.source);
        ribbon.setBounds (placed.ribbon);
        transform.setBounds (placed.transform);
        workspace.setBounds (placed.workspace);
        strip.setBounds (placed.strip);
    }

private:
    // The order sets the stacking, because panels added later lie above earlier ones.
    std::array<juce::Component*, 6> panels() noexcept
    {
        return { &header, &source, &ribbon, &transform, &workspace, &strip };
    }

    void wireCallbacks()
    {
        header.onImportSample = [this] { source.getDeck().chooseFile(); };

        // Looks up the owner's callback at call time, so the editor may set onUiScaleChanged after
        // construction; when it is unset, nothing happens.
        header.onUiScaleChanged = [this] (float scale)
        {
            if (owner.onUiScaleChanged)
                owner.onUiScaleChanged (scale);
        };

        header.onReducedAnimationChanged = [this] (bool reduced) { ribbon.setReducedAnimation (reduced); };
        source.onZoomBy = [this] (float factor) { ribbon.zoomBy (factor); };

        // Writes the ribbon's zoom (1) and view start (0) directly, then repaints the ribbon.
        source.onFitView = [this]
        {
            ribbon.zoom = 1.0f;
            ribbon.viewStart = 0.0f;
            ribbon.repaint();
        };
    }

    FinalInterface& owner;
    HeaderBar header;
    SourcePanel source;
    SpectralRibbonView ribbon;
    TransformPanel transform;
    MotionWorkspace workspace;
    PerformanceStrip strip;
};

//==============================================================================
FinalInterface::FinalInterface (TesseranAudioProcessor& processor)
    : impl (std::make_unique<Impl> (*this, processor))
{
    // The title and description are what accessibility clients report for the root.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setTitle ("VANTIL plugin interface");
    setDescription ("Sample transformation instrument with source, spectral ribbon, motion, macros and effects");
}

FinalInterface::~FinalInterface() = default;

void FinalInterface::paint (juce::Graphics& g)
{
    g.fillAll (palette::backdrop);
}

void FinalInterface::resized()
{
    impl->layout (getLocalBounds());
}

} // namespace tesseran::ui
