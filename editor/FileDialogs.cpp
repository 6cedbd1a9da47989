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
        FrameworkFileDialog (juce::Component& owner, const FileDialogRequest& request, FileDialogResultHandler onResult)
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

            drawInTheWindowsLook (owner.getLookAndFeel());
        }

        ~FrameworkFileDialog() override
        {
            if (box == nullptr || ! box->isCurrentlyModal (false))
                return;

            // A menu of the chooser's own (its path list, a text box's right-click menu) may stand in
            // front of it. Its window belongs to the framework, which deletes it once the menu has
            // closed, so it is closed the framework's way and never deleted here.
            juce::PopupMenu::dismissAllActiveMenus();

            // The questions the chooser asks (replace a file? a new folder's name?) are boxes in front
            // of it that the framework deletes only through safe pointers: they go with it rather than
            // stay behind once the window is gone. Anything else in front is left to its owner.
            while (box != nullptr && box->isCurrentlyModal (false))
            {
                auto* question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());

                if (question == nullptr)
                    break;

                delete question;
            }
        }

    private:
        /** Where the framework's own chooser is in use (always on Linux, where the build asks for it),
            it has just opened as a modal box on the desktop, where it would take the framework's
            default look: it takes the window's, as the window's own boxes do, and with it so do the
            boxes it opens itself. Native choosers keep the system's look. */
        void drawInTheWindowsLook (juce::LookAndFeel& windowLook)
        {
            box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());

            if (box == nullptr)
                return;

            box->setLookAndFeel (&windowLook);
            // The framework gave the box its default look's background of alert boxes; now the window's.
            box->setBackgroundColour (windowLook.findColour (juce::AlertWindow::backgroundColourId));
        }

        juce::FileChooser chooser;
        juce::Component::SafePointer<juce::FileChooserDialogBox> box;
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

    return std::make_unique<FrameworkFileDialog> (owner, request, std::move (answer));
}

FileDialogOpener& FileDialogStandIn::installed()
{
    static FileDialogOpener opener;
    return opener;
}

} // namespace tesseran::ui
