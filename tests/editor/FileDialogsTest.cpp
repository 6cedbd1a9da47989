#include <gtest/gtest.h>

#include "editor/FileDialogs.h"
#include "support/FileDialogsTestAccess.h"
#include "support/FixtureFiles.h"
#include "support/ScopedEnvironment.h"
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

    juce::Component owner;
    std::unique_ptr<FileDialog> dialog;
    int answers = 0;
    juce::Array<juce::File> lastAnswer { juce::File ("/not/answered") };

    std::function<void()> open = [&]
    {
        dialog = openFileDialog (owner, request, [&] (const juce::Array<juce::File>& chosen)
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
    juce::Component owner;
    int opened = 0;

    {
        FileDialogsTestAccess::ScopedOpener scope ([&opened] (const FileDialogRequest& asked, FileDialogResultHandler) -> std::unique_ptr<FileDialog>
        {
            EXPECT_EQ (asked.title, "Import sample");
            ++opened;
            return std::make_unique<FileDialog>();
        });

        EXPECT_NE (openFileDialog (owner, request, [] (const juce::Array<juce::File>&) {}), nullptr);
        EXPECT_EQ (opened, 1);
    }

    // Gone with its scope: the framework's chooser is back (not opened here without a display).
    if (! tesseran::test::prepareDesktopWindows())
        return;

    auto dialog = openFileDialog (owner, request, [] (const juce::Array<juce::File>&) {});
    EXPECT_EQ (opened, 1);
    EXPECT_TRUE (tesseran::test::pumpMessagesUntil ([] { return findOpenChooser() != nullptr; }));
    dialog.reset();
    tesseran::test::pumpMessages (50);
}

// A desktop whose own dialog programs are on the path still gets the framework's chooser, inside the
// program: the framework would look for those programs, and start one, from forked copies of the host
// on the message thread, and under AddressSanitizer such a copy can hang before it starts anything.
// The framework looks once per process, and ctest runs every test in a process of its own.
TEST (FileDialogs, TheChooserRunsInsideTheProgramEvenWhereTheDesktopHasDialogPrograms)
{
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "the framework's chooser needs a display (run under xvfb-run)";

    const tesseran::test::TemporaryFolder programs;

    for (const auto* name : { "zenity", "kdialog" })
    {
        const auto program = programs.getFile (name);
        ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\nexit 1\n"));
        ASSERT_TRUE (program.setExecutePermission (true));
    }

    const tesseran::test::ScopedEnvironmentVariable path ("PATH", programs.getFolder().getFullPathName() + ":"
                                                                      + juce::SystemStats::getEnvironmentVariable ("PATH", {}));

    juce::Component owner;
    auto dialog = openFileDialog (owner, request, [] (const juce::Array<juce::File>&) {});
    EXPECT_TRUE (tesseran::test::pumpMessagesUntil ([] { return findOpenChooser() != nullptr; }))
        << "the framework's chooser did not open";

    dialog.reset();
    tesseran::test::pumpMessages (50);
}
