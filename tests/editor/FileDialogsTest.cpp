#include <gtest/gtest.h>

#include "editor/FileDialogs.h"
#include "support/FileDialogsTestAccess.h"
#include "tests/editor/GuiTestRig.h"

using namespace tesseran::ui;

namespace
{
    juce::FileChooserDialogBox* findOpenChooser()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
                if (box->isCurrentlyModal())
                    return box;

        return nullptr;
    }

    const FileDialogRequest request { "Import sample", juce::File(), "*.wav",
                                      juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles };
} // namespace

// The framework's chooser resets its own internals and then calls back; an answer handler that opens
// the next dialog, and so destroys the one that answered, must run after that callback has returned.
TEST (FileDialogs, AnAnswerArrivesOnceAfterTheChoosersCallbackAndMayReplaceTheDialog)
{
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "the framework's chooser needs a display (run under xvfb-run)";

    std::unique_ptr<FileDialog> dialog;
    int answers = 0;
    juce::Array<juce::File> lastAnswer { juce::File ("/not/answered") };

    std::function<void()> open = [&]
    {
        dialog = openFileDialog (request, [&] (const juce::Array<juce::File>& chosen)
        {
            ++answers;
            lastAnswer = chosen;

            // Replaces, and so destroys, the dialog that is answering.
            if (answers == 1)
                open();
        });
    };

    open();
    ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([] { return findOpenChooser() != nullptr; }));
    auto* first = findOpenChooser();

    // Cancelled: the answer is no file, and it comes through the message queue.
    first->exitModalState (0);
    ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([&] { return answers == 1; }));
    EXPECT_TRUE (lastAnswer.isEmpty());

    // The handler opened the next dialog in place of the first.
    ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([&] { return findOpenChooser() != nullptr; }));
    ASSERT_NE (dialog, nullptr);

    // Closing it by destroying it sends no answer.
    dialog.reset();
    tesseran::test::pumpMessages (100);
    EXPECT_EQ (answers, 1);
    EXPECT_EQ (findOpenChooser(), nullptr);
}

TEST (FileDialogs, ATestOpenerStandsInWhileItLives)
{
    int opened = 0;

    {
        FileDialogsTestAccess::ScopedOpener scope ([&opened] (const FileDialogRequest& asked, FileDialogResultHandler) -> std::unique_ptr<FileDialog>
        {
            EXPECT_EQ (asked.title, "Import sample");
            ++opened;
            return std::make_unique<FileDialog>();
        });

        EXPECT_NE (openFileDialog (request, [] (const juce::Array<juce::File>&) {}), nullptr);
        EXPECT_EQ (opened, 1);
    }

    // Gone with its scope: the framework's chooser is back (not opened here without a display).
    if (! tesseran::test::prepareDesktopWindows())
        return;

    auto dialog = openFileDialog (request, [] (const juce::Array<juce::File>&) {});
    EXPECT_EQ (opened, 1);
    EXPECT_TRUE (tesseran::test::pumpMessagesUntil ([] { return findOpenChooser() != nullptr; }));
    dialog.reset();
    tesseran::test::pumpMessages (50);
}
