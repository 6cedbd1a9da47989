#pragma once

#include "editor/FileDialogs.h"
#include "support/FileDialogsTestAccess.h"

#include <memory>

namespace tesseran::test
{

/** A test's stand-in for the file dialogs: while it lives, every dialog the editor opens is recorded
    here instead of shown, with its request and its result handler, so that the test answers for the
    user. `opened` counts the dialogs opened, `open` those not yet closed. */
struct FakeFileDialogs
{
    struct Dialog : ui::FileDialog
    {
        explicit Dialog (FakeFileDialogs& ownerToUse) : owner (ownerToUse) { ++owner.open; }
        ~Dialog() override { --owner.open; }
        FakeFileDialogs& owner;
    };

    FakeFileDialogs()
        : scope ([this] (const ui::FileDialogRequest& request, ui::FileDialogResultHandler handler) -> std::unique_ptr<ui::FileDialog>
          {
              lastRequest = request;
              lastHandler = std::move (handler);
              ++opened;
              return std::make_unique<Dialog> (*this);
          })
    {
    }

    void answer (const juce::Array<juce::File>& chosen) const { lastHandler (chosen); }

    ui::FileDialogRequest lastRequest;
    ui::FileDialogResultHandler lastHandler;
    int opened = 0, open = 0;
    FileDialogsTestAccess::ScopedOpener scope;
};

} // namespace tesseran::test
