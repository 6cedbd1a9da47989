#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Tests stand in for the framework's chooser through this one door.
struct FileDialogsTestAccess;

namespace tesseran::ui
{

/** What one file dialog asks for. */
struct FileDialogRequest
{
    juce::String title;
    juce::File initialLocation;
    juce::String wildcard;
    int flags = 0; // juce::FileBrowserComponent::FileChooserFlags
};

/** An open file dialog. Destroying it closes the dialog; its result handler is then never called. */
class FileDialog
{
public:
    virtual ~FileDialog() = default;
};

/** Receives the chosen files (none when the dialog was cancelled). Message thread. */
using FileDialogResultHandler = std::function<void (const juce::Array<juce::File>& chosen)>;

/** Opens a dialog for the request and returns it. */
using FileDialogOpener = std::function<std::unique_ptr<FileDialog> (const FileDialogRequest&, FileDialogResultHandler)>;

/** The editor's three save dialogs, each starting at the given file and warning before it
    overwrites one: the render's destination ("Render processed audio", WAV files), the diagnostic
    report ("Export privacy-safe VANTIL diagnostic report", text files) and a performance take ("Save
    VANTIL performance take", WAV files). */
FileDialogRequest renderDestinationDialog (const juce::File& initialFile);
FileDialogRequest diagnosticReportDialog (const juce::File& initialFile);
FileDialogRequest performanceTakeDialog (const juce::File& initialFile);

/** The initial file of a save dialog: the name in one of the user's folders (Music, Desktop ...) when
    that folder exists, else in the home folder; no file when neither exists, so that a folder that is
    not there is never offered. */
juce::File initialFileIn (juce::File::SpecialLocationType folder, const juce::String& name);

/** Opens a file dialog for a panel of the window (the owner): the framework's file chooser, drawn in
    the owner's look-and-feel, or the stand-in a test put in its place. The handler runs later on the
    message thread, at most once, and never from inside the framework chooser's own callback: the
    framework resets its chooser's internals and then calls back, so a handler that replaced or
    destroyed the chooser there would pull it from under itself. Here the handler may open the next
    dialog and so replace this one. Before it runs, the keyboard focus goes back to the owner's window.
    Message thread. */
std::unique_ptr<FileDialog> openFileDialog (juce::Component& owner, const FileDialogRequest& request,
                                            FileDialogResultHandler onResult);

/** Where openFileDialog looks for a stand-in before it opens the framework's chooser. Only a test
    installs one, through its access, so that it chooses files without a dialog on screen. */
class FileDialogStandIn
{
    static FileDialogOpener& installed();

    friend std::unique_ptr<FileDialog> openFileDialog (juce::Component&, const FileDialogRequest&, FileDialogResultHandler);
    friend struct ::FileDialogsTestAccess;
};

} // namespace tesseran::ui
