#pragma once

#include "editor/FileDialogs.h"

#include <utility>

/** Puts a test's opener in place of the framework's file chooser. Tests add what they need here. */
struct FileDialogsTestAccess
{
    /** While it lives, openFileDialog opens dialogs through the given opener instead of the
        framework's chooser, so that a test chooses files without a dialog on screen. */
    class ScopedOpener
    {
    public:
        explicit ScopedOpener (tesseran::ui::FileDialogOpener opener)
            : previous (std::exchange (tesseran::ui::FileDialogStandIn::installed(), std::move (opener)))
        {
        }

        ~ScopedOpener() { tesseran::ui::FileDialogStandIn::installed() = std::move (previous); }

    private:
        tesseran::ui::FileDialogOpener previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedOpener)
    };
};
