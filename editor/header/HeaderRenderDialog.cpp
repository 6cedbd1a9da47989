// The header's manual render: the render dialog with its live summary, the destination dialog, the
// question before a very long render (which the drag-out WAV asks too) and the start of the render
// on the header's render manager.

#include "editor/header/HeaderBar.h"

#include "core/processor/PluginProcessor.h"
#include "editor/header/RenderSettingsPanel.h"
#include "editor/ParameterValues.h"
#include "services/LogFile.h"

namespace tesseran::ui
{

namespace
{
    /** The render dialog: an alert window that owns its settings panel, so that the panel lives until
        the dialog's result has been read and goes with the window. */
    class RenderDialogWindow : public juce::AlertWindow
    {
    public:
        explicit RenderDialogWindow (const ExportRequest& request)
            : juce::AlertWindow ("Render WAV", {}, juce::MessageBoxIconType::NoIcon),
              panel (request)
        {
            addCustomComponent (&panel);
            addButton ("Choose Location", 1, juce::KeyPress (juce::KeyPress::returnKey));
            addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        }

        RenderSettingsPanel panel;
    };

    /** How the Long Render question says to shorten a render of that output length. */
    juce::String shorteningAdvice (ExportLength length)
    {
        switch (length)
        {
            case ExportLength::targetSeconds: return "Lower the target seconds to shorten it";
            case ExportLength::targetBars:    return "Lower the target bars to shorten it";
            case ExportLength::maximumLength: return "Lower the maximum seconds to shorten it";
            case ExportLength::loopCycles:    return "Lower the loop cycles to shorten it";
            case ExportLength::stretched:     break;
        }

        return "Use MAX LENGTH to cap it";
    }

    /** The Long Render question: the render named by its output length as the render dialog shows it
        (FULL and SELECTION render the whole stretched length), its length and size, and how to
        shorten it. */
    juce::String describeLongRender (const ExportRequest& request, const ExportPlan& plan)
    {
        const auto name = RenderSettingsPanel::outputLengthName (request);
        const auto render = request.lengthMode() != ExportLength::stretched ? "The " + name + " render"
                          : request.rendersWholeSample()                    ? juce::String ("The full render")
                                                                            : "The full render of the " + name;

        return render + " is approximately " + formatDuration (plan.totalSeconds) + " (" + formatByteSize (plan.estimatedBytes)
               + "). " + shorteningAdvice (request.lengthMode()) + ", or continue explicitly.";
    }
} // namespace

void HeaderBar::showRenderDialog()
{
    if (renderExportManager.getState() == ExportState::running)
    {
        renderExportManager.cancel();
        return;
    }

    const auto request = withHostTempo (processor.readExportSettings(), processor.getTransportSnapshot());
    auto window = std::make_unique<RenderDialogWindow> (request);

    const juce::Component::SafePointer<HeaderBar> header (this);
    const juce::Component::SafePointer<juce::AlertWindow> dialog (window.get());
    const juce::Component::SafePointer<RenderSettingsPanel> panel (&window->panel);

    window->panel.onChange = [header, dialog, panel]
    {
        if (header != nullptr && dialog != nullptr && panel != nullptr)
            header->describeRenderPlan (*dialog, *panel);
    };

    describeRenderPlan (*window, window->panel);

    alerts.show (std::move (window), [header, dialog, panel] (int result)
    {
        if (result == 1 && header != nullptr && dialog != nullptr && panel != nullptr)
            header->handleRenderDialogResult (*panel);
    });
}

ExportRequest HeaderBar::readRenderRequest (const RenderSettingsPanel& panel) const
{
    return withHostTempo (panel.fillExportRequest (processor.readExportSettings()), processor.getTransportSnapshot());
}

void HeaderBar::describeRenderPlan (juce::AlertWindow& window, const RenderSettingsPanel& panel)
{
    const auto plan = AudioExportManager::planExport (processor.createExportSnapshot(), readRenderRequest (panel));

    auto summary = "Source: " + formatDuration (plan.regionSeconds)
                 + "\nFull processed: " + formatDuration (plan.stretchedSeconds)
                 + "\nFinal export: " + formatDuration (plan.totalSeconds) + " (tail " + formatDuration (plan.tailSeconds) + ")"
                 + "\nEstimated size: " + formatByteSize (plan.estimatedBytes);

    if (plan.cappedByMaximum)
        summary << "\nMAX LENGTH cap will be applied.";

    window.setMessage (summary);
}

void HeaderBar::handleRenderDialogResult (const RenderSettingsPanel& panel)
{
    // Stored in the project state before the destination is asked for, so that cancelling later keeps
    // them.
    const auto request = readRenderRequest (panel);
    processor.writeExportSettings (request);
    chooseRenderDestination (request);
}

void HeaderBar::chooseRenderDestination (ExportRequest request)
{
    const juce::Component::SafePointer<HeaderBar> header (this);

    fileChooser = openFileDialog (*this, renderDestinationDialog (initialFileIn (juce::File::userMusicDirectory, "VANTIL Render.wav")),
                                  [header, request] (const juce::Array<juce::File>& chosen)
                                  {
                                      if (header != nullptr)
                                          header->confirmLongRender (chosen.getFirst(), request);
                                  });
}

void HeaderBar::confirmLongRender (const juce::File& chosen, ExportRequest request)
{
    if (chosen.getFullPathName().isEmpty())
        return;

    // The dialog warned about the name as typed; a name that only the extension makes an existing
    // file is asked about here.
    const auto destination = chosen.withFileExtension ("wav");
    const juce::Component::SafePointer<HeaderBar> header (this);

    confirmReplacing (chosen, destination, [header, destination, request]
    {
        if (header != nullptr)
            header->planManualRender (destination, request);
    });
}

void HeaderBar::planManualRender (const juce::File& destination, ExportRequest request)
{
    request.destination = destination;
    request = withHostTempo (std::move (request), processor.getTransportSnapshot());

    // The sound as it is now is the one rendered, also when the question below stays open a while.
    auto snapshot = processor.createExportSnapshot();
    const auto plan = AudioExportManager::planExport (snapshot, request);

    if (isLongRender (request, plan))
    {
        const juce::Component::SafePointer<HeaderBar> header (this);

        askAboutLongRender (request, plan, [header, snapshot, request]
        {
            if (header != nullptr)
                header->startManualRender (snapshot, request);
        });
        return;
    }

    startManualRender (std::move (snapshot), std::move (request));
}

bool HeaderBar::isLongRender (const ExportRequest& request, const ExportPlan& plan) noexcept
{
    return request.length == (int) ExportLength::stretched && plan.totalSeconds > request.maximumSeconds;
}

bool HeaderBar::isLongInstantWav (const ExportRequest& request, const ExportPlan& plan) noexcept
{
    return plan.totalSeconds > longestUnaskedWavSeconds
        || (request.length != (int) ExportLength::maximumLength && plan.totalSeconds > request.maximumSeconds);
}

void HeaderBar::askAboutLongRender (const ExportRequest& request, const ExportPlan& plan, std::function<void()> proceed)
{
    alerts.askOkCancel (juce::MessageBoxIconType::WarningIcon, "Long Render", describeLongRender (request, plan),
                        "Continue", "Cancel", [proceed = std::move (proceed)] (int result)
                        {
                            if (result != 0)
                                proceed();
                        });
}

void HeaderBar::startManualRender (ExportSnapshot snapshot, ExportRequest request)
{
    const auto started = renderExportManager.start (std::move (snapshot), std::move (request));

    if (started.failed())
    {
        reportManualRenderFailure (started.getErrorMessage());
        return;
    }

    writeLogLine ("Manual WAV render started");
    // From here the timer follows the render to its end, however soon that comes.
    manualRenderRunning = true;
    followManualRender();
}

} // namespace tesseran::ui
