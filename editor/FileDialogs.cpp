#include "editor/FileDialogs.h"

#include "editor/AlertWindows.h"

#include <utility>

namespace tesseran::ui
{

namespace
{
    /** The framework's chooser, launched asynchronously. Its result reaches the handler through the
        message queue, after the framework's callback has returned; a dialog destroyed by then drops
        it. */
    class FrameworkFileDialog : public FileDialog
    {
    public:
        FrameworkFileDialog (const FileDialogRequest& request, FileDialogResultHandler onResult)
            : chooser (request.title, request.initialLocation, request.wildcard),
              handler (std::make_shared<FileDialogResultHandler> (std::move (onResult)))
        {
            const std::weak_ptr<FileDialogResultHandler> weakHandler (handler);

            chooser.launchAsync (request.flags, [weakHandler] (const juce::FileChooser& finished)
            {
                // Taken at once: after this callback the chooser may be gone.
                auto chosen = finished.getResults();

                juce::MessageManager::callAsync ([weakHandler, chosen]
                {
                    if (const auto alive = weakHandler.lock())
                        if (*alive)
                            (*alive) (chosen);
                });
            });
        }

    private:
        juce::FileChooser chooser;
        // Shared only so that a result still queued can see whether the dialog is gone.
        std::shared_ptr<FileDialogResultHandler> handler;
    };

    constexpr int saveDialogFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting;
} // namespace

juce::File initialFileIn (juce::File::SpecialLocationType folder, const juce::String& name)
{
    for (const auto& candidate : { juce::File::getSpecialLocation (folder), juce::File::getSpecialLocation (juce::File::userHomeDirectory) })
        if (candidate.isDirectory())
            return candidate.getChildFile (name);

    return {};
}

FileDialogRequest renderDestinationDialog (const juce::File& initialFile)
{
    return { "Render processed audio", initialFile, "*.wav", saveDialogFlags };
}

FileDialogRequest diagnosticReportDialog (const juce::File& initialFile)
{
    return { "Export privacy-safe VANTIL diagnostic report", initialFile, "*.txt", saveDialogFlags };
}

FileDialogRequest performanceTakeDialog (const juce::File& initialFile)
{
    return { "Save VANTIL performance take", initialFile, "*.wav", saveDialogFlags };
}

std::unique_ptr<FileDialog> openFileDialog (juce::Component& owner, const FileDialogRequest& request,
                                            FileDialogResultHandler onResult)
{
    // The keys go back to the window before the handler runs, which may open the next box or dialog.
    auto answer = [window = juce::Component::SafePointer<juce::Component> (&owner),
                   onResult = std::move (onResult)] (const juce::Array<juce::File>& chosen)
    {
        if (window != nullptr)
            returnKeyboardFocus (*window);

        if (onResult)
            onResult (chosen);
    };

    if (const auto& standIn = FileDialogStandIn::installed())
        return standIn (request, std::move (answer));

    return std::make_unique<FrameworkFileDialog> (request, std::move (answer));
}

FileDialogOpener& FileDialogStandIn::installed()
{
    static FileDialogOpener opener;
    return opener;
}

} // namespace tesseran::ui
