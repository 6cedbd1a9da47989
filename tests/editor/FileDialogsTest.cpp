#include <gtest/gtest.h>

#include "editor/FileDialogs.h"
#include "editor/Palette.h"
#include "editor/TesseranLookAndFeel.h"
#include "support/FileDialogsTestAccess.h"
#include "support/FixtureFiles.h"
#include "support/ScopedEnvironment.h"
#include "tests/editor/GuiTestRig.h"

using namespace tesseran::ui;
using tesseran::test::findOpenFileChooser;

namespace
{
    /** The first text button of that text inside the component. */
    juce::TextButton* findButton (juce::Component& root, const juce::String& text)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
                return button;

            if (auto* found = findButton (*child, text))
                return found;
        }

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
    ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([] { return findOpenFileChooser() != nullptr; }));
    auto* first = findOpenFileChooser();

    // Cancelled: the answer is no file, and it comes through the message queue.
    first->exitModalState (0);
    ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([&] { return answers == 1; }));
    EXPECT_TRUE (lastAnswer.isEmpty());

    // The handler opened the next dialog in place of the first.
    ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([&] { return findOpenFileChooser() != nullptr; }));
    ASSERT_NE (dialog, nullptr);

    // Closing it by destroying it sends no answer: none has come once the chooser's closing has gone
    // through the message queue, with any answer it posted.
    dialog.reset();
    ASSERT_TRUE (tesseran::test::deliverPostedMessages());
    EXPECT_EQ (answers, 1);
    EXPECT_EQ (findOpenFileChooser(), nullptr);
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
    EXPECT_TRUE (tesseran::test::pumpMessagesUntil ([] { return findOpenFileChooser() != nullptr; }));
    dialog.reset();
    EXPECT_TRUE (tesseran::test::pumpMessagesUntil ([] { return findOpenFileChooser() == nullptr; }));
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
    EXPECT_TRUE (tesseran::test::pumpMessagesUntil ([] { return findOpenFileChooser() != nullptr; }))
        << "the framework's chooser did not open";

    dialog.reset();
    EXPECT_TRUE (tesseran::test::pumpMessagesUntil ([] { return findOpenFileChooser() == nullptr; }));
}

// The chooser opens on the desktop, outside the window, as the window's boxes do: it is drawn in the
// window's look and its colours, and so is the question it asks before it replaces a file, whose icon
// stays inside it. The question goes with the chooser.
TEST (FileDialogs, TheChooserAndItsReplaceQuestionAreDrawnInTheOwnersLook)
{
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "the framework's chooser needs a display (run under xvfb-run)";

    TesseranLookAndFeel look;
    juce::Component owner;
    owner.setLookAndFeel (&look);

    const tesseran::test::TemporaryFolder folder;
    const auto existing = folder.getFile ("VANTIL Render.wav");
    ASSERT_TRUE (existing.replaceWithText ("taken"));

    auto dialog = openFileDialog (owner, renderDestinationDialog (existing), [] (const juce::Array<juce::File>&) {});
    ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([] { return findOpenFileChooser() != nullptr; }));
    auto* chooser = findOpenFileChooser();
    EXPECT_EQ (&chooser->getLookAndFeel(), &look);

    // Its background and its file list are the window's navy, and the framework's grey shows nowhere
    // but in a stray pixel of the text's smoothing.
    const auto picture = chooser->createComponentSnapshot (chooser->getLocalBounds());
    const auto frameworkGrey = juce::LookAndFeel_V4().findColour (juce::AlertWindow::backgroundColourId);
    int navy = 0, grey = 0;

    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto pixel = picture.getPixelAt (x, y);
            navy += tesseran::test::colourDistance (pixel, palette::popupBackground) <= 2
                    || tesseran::test::colourDistance (pixel, palette::surfaceDeep) <= 2 ? 1 : 0;
            grey += tesseran::test::colourDistance (pixel, frameworkGrey) <= 2 ? 1 : 0;
        }

    EXPECT_GT (navy, picture.getWidth() * picture.getHeight() / 2);
    EXPECT_LT (grey, picture.getWidth() * picture.getHeight() / 1000);
    // Edged as the window's boxes are.
    EXPECT_EQ (picture.getPixelAt (0, picture.getHeight() / 2), palette::outline);

    // Saving onto the file that is there asks first.
    auto* save = findButton (*chooser, "Save");
    ASSERT_NE (save, nullptr);
    save->triggerClick();
    ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([chooser] { return juce::Component::getCurrentlyModalComponent() != chooser; }));
    const juce::Component::SafePointer<juce::AlertWindow> question (dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()));
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (&question->getLookAndFeel(), &look);

    // The question's icon lies whole where the window's boxes draw it.
    const auto asked = tesseran::test::snapshotOn (*question, palette::backdrop);
    EXPECT_LE (tesseran::test::colourDistance (asked.getPixelAt (asked.getWidth() - 12, 12), palette::popupBackground), 2);
    const auto icon = tesseran::test::findAlertIcon (asked);
    ASSERT_FALSE (icon.isEmpty());
    EXPECT_TRUE (alertIconArea (question->getHeight()).expanded (1).contains (icon)) << icon.toString();

    // Closing the chooser (its panel goes) closes the question too.
    dialog.reset();
    tesseran::test::pumpMessagesUntil ([&question] { return question == nullptr && findOpenFileChooser() == nullptr; });
    EXPECT_EQ (question, nullptr);
    EXPECT_EQ (findOpenFileChooser(), nullptr);
    owner.setLookAndFeel (nullptr);
}
