#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "core/TransportWords.h"
#include "editor/AlertWindows.h"
#include "editor/Palette.h"
#include "editor/PluginEditor.h"
#include "editor/TesseranLookAndFeel.h"
#include "editor/header/HeaderBar.h"
#include "editor/ribbon/SpectralRibbonView.h"
#include "tests/editor/GuiTestRig.h"
#include "tests/editor/header/HeaderTestAccess.h"
#include "tests/support/ProcessorTestAccess.h"
#include "tests/support/SpectralRibbonViewTestAccess.h"

#include <functional>
#include <vector>

// The menus and boxes the window opens live on the desktop, outside the editor: each must still be
// drawn by the window's look-and-feel, in the palette's colours, and a box must open over the editor.
namespace
{
    using namespace tesseran;
    using namespace tesseran::ui;
    using tesseran::test::findDescendant;
    using tesseran::test::pumpMessagesUntil;

    /** The desktop windows other than the editor's, newest last. */
    juce::Array<juce::Component*> openPopups (const juce::Component& editor)
    {
        juce::Array<juce::Component*> popups;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window != &editor && window->isVisible()
                                                         && dynamic_cast<juce::TooltipWindow*> (window) == nullptr)
                popups.add (window);

        return popups;
    }

    juce::Component* waitForPopup (const juce::Component& editor)
    {
        pumpMessagesUntil ([&] { return ! openPopups (editor).isEmpty(); }, 3000);
        return openPopups (editor).getLast();
    }

    void closePopups (const juce::Component& editor)
    {
        juce::PopupMenu::dismissAllActiveMenus();

        for (auto* popup : openPopups (editor))
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (popup))
                alert->exitModalState (0);

        pumpMessagesUntil ([&] { return openPopups (editor).isEmpty(); }, 3000);
    }

    /** The colour the popup shows in its top right corner, a little inside its edge, where no text
        or button lies. */
    juce::Colour backgroundOf (juce::Component& popup)
    {
        const auto snapshot = popup.createComponentSnapshot (popup.getLocalBounds());
        return snapshot.getPixelAt (snapshot.getWidth() - 12, 12);
    }
    /** The menu window open on the desktop (the framework names its menu windows "menu"), or nullptr. */
    juce::Component* openMenuWindow()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window->getName() == "menu" && window->isVisible())
                return window;

        return nullptr;
    }

    /** Chooses the item of that text in the menu window as a click does, through the item's own
        press action; false when the menu has no such item. */
    bool chooseMenuItem (juce::Component& menu, const juce::String& text)
    {
        for (auto* item : menu.getChildren())
            if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                return handler->getActions().invoke (juce::AccessibilityActionType::press);

        return false;
    }

    /** The combo boxes on the screen inside root, in the order of the component tree. */
    juce::Array<juce::ComboBox*> showingComboBoxes (juce::Component& root)
    {
        juce::Array<juce::ComboBox*> boxes;

        for (auto* child : root.getChildren())
        {
            if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && box->isShowing())
                boxes.add (box);

            boxes.addArray (showingComboBoxes (*child));
        }

        return boxes;
    }

    juce::ComboBox* findShowingComboBox (juce::Component& root, const juce::String& title)
    {
        for (auto* box : showingComboBoxes (root))
            if (box->getTitle() == title)
                return box;

        return nullptr;
    }
    /** The editor in a window of its own, as in the standalone program, where a key goes to the
        component that has the focus, else to the window, and never down to the editor. When a box or
        a menu takes the focus from the window system, the window remembers what had the keys (the
        window itself, as when the program starts) and gives them back to it when the system gives
        the focus back. */
    struct EditorInItsOwnWindow
    {
        EditorInItsOwnWindow()
        {
            window.setContentNonOwned (editor.get(), true);
            window.setTopLeftPosition (120, 40);
            window.setVisible (true);
        }

        ~EditorInItsOwnWindow() { window.clearContentComponent(); }

        /** Plays, lets the window lose the keys to the window system, opens and closes a box or a
            menu with openAndClose, and presses Space: true when the audition paused. */
        bool spacePausesAfter (const std::function<void()>& openAndClose)
        {
            auto& system = *window.getPeer();

            access.transportState().store (TransportState::playing);
            window.grabKeyboardFocus();
            system.handleFocusLoss();

            openAndClose();

            if (::testing::Test::HasFatalFailure())
                return false;

            pumpMessagesUntil ([this] { return juce::Component::getCurrentlyModalComponent() == nullptr && editor->hasKeyboardFocus (false); });
            system.handleFocusGain();

            system.handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey));
            return processor.getTransportState() == TransportState::paused;
        }

        TesseranAudioProcessor processor { false };
        ProcessorTestAccess access { processor };
        std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditorIfNeeded() };
        juce::DocumentWindow window { "VANTIL", palette::backdrop, juce::DocumentWindow::closeButton };
        HeaderBar* header = findDescendant<HeaderBar> (*editor);
        SpectralRibbonView* ribbon = findDescendant<SpectralRibbonView> (*editor);
    };
} // namespace

TEST (WindowPopups, EveryMenuAndBoxOpensInTheWindowsLookOverTheEditor)
{
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "the menus and boxes need a display (run under xvfb-run)";

    TesseranAudioProcessor processor (false);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (150, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);

    auto* header = findDescendant<HeaderBar> (*editor);
    auto* ribbon = findDescendant<SpectralRibbonView> (*editor);
    ASSERT_NE (header, nullptr);
    ASSERT_NE (ribbon, nullptr);
    SpectralRibbonViewTestAccess ribbonAccess (*ribbon);

    struct Case
    {
        const char* what;
        bool isBox;
        std::function<void()> open;
    };

    const Case cases[] {
        { "settings menu", false, [&] { header->showSettings(); } },
        { "TAKE menu", false, [&] { ribbonAccess.showTakeHistory(); } },
        { "BPM menu", false, [&] { ribbonAccess.showBpmMenu(); } },
        { "Render box", true, [&] { header->showRenderDialog(); } },
        { "Save box", true, [&] { header->showSaveDialog(); } },
        { "Reset box", true, [&] { header->showResetConfirmation(); } },
        { "BPM box", true, [&] { ribbonAccess.showManualBpmDialog (120.0); } },
        { "warning", true, [&] { ribbonAccess.applyManualBpm ("29.9"); } },
    };

    const auto menuBackground = palette::popupBackground;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.open();
        auto* popup = waitForPopup (*editor);
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (dynamic_cast<juce::AlertWindow*> (popup) != nullptr, c.isBox);

        EXPECT_EQ (&popup->getLookAndFeel(), &editor->getLookAndFeel());
        EXPECT_LE (tesseran::test::colourDistance (backgroundOf (*popup), menuBackground), 2)
            << backgroundOf (*popup).toDisplayString (true);

        // A box stands over the middle of the editor, whichever panel opened it.
        if (c.isBox)
        {
            EXPECT_LE (popup->getScreenBounds().getCentre().getDistanceFrom (editor->getScreenBounds().getCentre()), 1)
                << popup->getScreenBounds().toString();
        }

        closePopups (*editor);
    }
}

TEST (WindowPopups, AnAlertBoxDrawsItsIconWholeInsideIt)
{
    // An alert box sets properties of a desktop window as it is made, which needs the display ready.
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "the boxes need a display (run under xvfb-run)";

    TesseranLookAndFeel lookAndFeel;
    juce::Component owner;
    owner.setLookAndFeel (&lookAndFeel);

    for (const auto type : { juce::MessageBoxIconType::WarningIcon, juce::MessageBoxIconType::QuestionIcon,
                             juce::MessageBoxIconType::InfoIcon })
    {
        std::unique_ptr<juce::AlertWindow> box (lookAndFeel.createAlertWindow ("Reset VANTIL", "Reset engines, effects and macros?",
                                                                               "Reset", "Cancel", {}, type, 2, nullptr));
        box->setLookAndFeel (&lookAndFeel);
        const auto picture = tesseran::test::snapshotOn (*box, palette::backdrop);

        const auto icon = tesseran::test::findAlertIcon (picture);
        SCOPED_TRACE (icon.toString());
        ASSERT_FALSE (icon.isEmpty());
        // Whole: clear of the box's edges, not cut by them, and as large as its place allows.
        EXPECT_GE (icon.getX(), 8);
        EXPECT_GE (icon.getY(), 8);
        EXPECT_GE (icon.getWidth(), 40);
        EXPECT_GE (icon.getHeight(), 40);
        EXPECT_TRUE (alertIconArea (box->getHeight()).expanded (1).contains (icon));
    }

    owner.setLookAndFeel (nullptr);
}

TEST (WindowPopups, TheAlertWindowsOfAPanelCloseWithItAndReportNothingAfterwards)
{
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "the boxes need a display (run under xvfb-run)";

    TesseranLookAndFeel lookAndFeel;
    juce::Component owner;
    owner.setLookAndFeel (&lookAndFeel);
    owner.setBounds (200, 100, 600, 400);
    owner.addToDesktop (0);
    owner.setVisible (true);

    int results = 0;
    juce::Component::SafePointer<juce::AlertWindow> shown;

    {
        AlertWindows alerts (owner);
        alerts.askOkCancel (juce::MessageBoxIconType::QuestionIcon, "Question", "Go on?", "Yes", "No", [&] (int) { ++results; });
        shown = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        ASSERT_NE (shown, nullptr);
        EXPECT_EQ (&shown->getLookAndFeel(), &lookAndFeel);
        // Without an editor around it, a box stands over the middle of its owner's window.
        EXPECT_LE (shown->getScreenBounds().getCentre().getDistanceFrom (owner.getScreenBounds().getCentre()), 1);
    }

    EXPECT_EQ (shown, nullptr);
    ASSERT_TRUE (tesseran::test::deliverPostedMessages());
    EXPECT_EQ (results, 0);
    owner.setLookAndFeel (nullptr);
}

// Every box and file dialog takes the keys while it is open; once it closes the window's keys work
// again without a click: playing, Space pauses.
TEST (WindowPopups, AClosedBoxOrFileDialogGivesTheKeysBackToTheEditor)
{
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "keyboard focus needs a window (run under xvfb-run)";

    EditorInItsOwnWindow rig;
    ASSERT_NE (rig.header, nullptr);
    ASSERT_NE (rig.ribbon, nullptr);
    auto* header = rig.header;
    SpectralRibbonViewTestAccess ribbonAccess (*rig.ribbon);

    const auto waitForModal = [] { return pumpMessagesUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }); };

    struct Case
    {
        const char* what;
        std::function<bool()> open; // true once it is open
    };

    const Case cases[] {
        { "Reset box", [&] { header->showResetConfirmation(); return waitForModal(); } },
        { "Save box", [&] { header->showSaveDialog(); return waitForModal(); } },
        { "Render box", [&] { header->showRenderDialog(); return waitForModal(); } },
        { "BPM box", [&] { ribbonAccess.showManualBpmDialog (120.0); return waitForModal(); } },
        { "warning", [&] { ribbonAccess.applyManualBpm ("29.9"); return waitForModal(); } },
        { "Import chooser", [&] { header->onImportSample(); return waitForModal(); } },
        { "diagnostic report chooser", [&] { header->applySettingsChoice (HeaderBar::exportReportItemId); return waitForModal(); } },
        { "render destination chooser", [&]
          {
              // Confirmed, the render box asks where to write.
              header->showRenderDialog();

              if (! waitForModal())
                  return false;

              auto* box = juce::Component::getCurrentlyModalComponent();
              box->exitModalState (1);
              return pumpMessagesUntil ([box]
              {
                  auto* front = juce::Component::getCurrentlyModalComponent();
                  return front != nullptr && front != box;
              });
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        EXPECT_TRUE (rig.spacePausesAfter ([&]
        {
            ASSERT_TRUE (c.open());
            // Dismissed as Escape or Cancel does it; a file dialog answers through the message queue.
            juce::Component::getCurrentlyModalComponent()->exitModalState (0);
        })) << "Space did not reach the editor after the " << c.what << " closed";
    }
}

// The menus of the window: once the mouse presses in one, the window system gives the menu's window
// the keys (X gives them to the window under a press), and when that window goes they are left with
// nobody. Every menu hands them back to the editor as it closes, an item chosen or the menu dismissed:
// playing, Space then pauses without a click.
TEST (WindowPopups, AClosedMenuGivesTheKeysBackToTheEditor)
{
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "keyboard focus needs a window (run under xvfb-run)";

    EditorInItsOwnWindow rig;
    ASSERT_NE (rig.header, nullptr);
    ASSERT_NE (rig.ribbon, nullptr);
    auto& editor = *rig.editor;
    SpectralRibbonViewTestAccess ribbonAccess (*rig.ribbon);
    HeaderBarTestAccess headerAccess (*rig.header);

    // The engine whose panel shows the list of that title (TAPE's Direction, ELASTIC's Quality).
    auto* engine = rig.processor.getValueTreeState().getParameter (tesseran::pid::globalEngine);
    const auto showEngine = [&] (float index, const juce::String& list)
    {
        engine->setValueNotifyingHost (engine->convertTo0to1 (index));
        return pumpMessagesUntil ([&] { return findShowingComboBox (editor, list) != nullptr; });
    };

    constexpr float elastic = 1.0f, tape = 2.0f;
    ASSERT_TRUE (showEngine (tape, "Direction")) << "the TAPE controls did not show";

    struct Menu
    {
        juce::String what;
        std::function<void()> open;
        juce::String item; // chosen; none when choosing would leave the window (a folder, a box)
    };

    std::vector<Menu> menus {
        { "settings menu", [&] { rig.header->showSettings(); }, "100%" },
        { "TAKE menu", [&] { ribbonAccess.showTakeHistory(); }, {} },
        { "BPM menu", [&] { ribbonAccess.showBpmMenu(); }, {} },
    };

    // Every list of the window; the preset list loads the next preset.
    for (auto* box : showingComboBoxes (editor))
    {
        const auto next = box == &headerAccess.presetBox() ? box->getItemText ((box->getSelectedItemIndex() + 1) % box->getNumItems())
                                                          : box->getText();
        menus.push_back ({ box->getTitle().isNotEmpty() ? box->getTitle() : juce::String ("preset list"),
                           [box] { box->showPopup(); }, next });
    }

    // The one list that TAPE hides, last: it changes the engine.
    menus.push_back ({ "Quality", [&]
                       {
                           if (showEngine (elastic, "Quality"))
                               findShowingComboBox (editor, "Quality")->showPopup();
                       },
                       "High" });

    ASSERT_EQ (menus.size(), 11u) << "three menus and eight lists";

    for (const auto& menu : menus)
    {
        for (const auto choose : { true, false })
        {
            if (choose && menu.item.isEmpty())
                continue;

            SCOPED_TRACE (menu.what + (choose ? ", chosen" : ", dismissed"));

            EXPECT_TRUE (rig.spacePausesAfter ([&]
            {
                menu.open();
                ASSERT_TRUE (pumpMessagesUntil ([] { return openMenuWindow() != nullptr; })) << "the menu did not open";
                auto* shown = openMenuWindow();

                // The press: the window system gives the menu's window the keys.
                shown->getPeer()->grabFocus();

                if (choose)
                    ASSERT_TRUE (chooseMenuItem (*shown, menu.item)) << "no item " << menu.item;
                else
                    juce::PopupMenu::dismissAllActiveMenus();

                ASSERT_TRUE (pumpMessagesUntil ([] { return openMenuWindow() == nullptr; })) << "the menu did not close";
            })) << "Space did not reach the editor after the " << menu.what << " closed";
        }
    }
}

// A menu closed by a click in another window never had the keys: that click gave them to the other
// window, and they stay there; the menu takes nothing back for the editor.
TEST (WindowPopups, AMenuClosedByAClickInAnotherWindowLeavesTheKeysThere)
{
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "keyboard focus needs a window (run under xvfb-run)";

    EditorInItsOwnWindow rig;
    ASSERT_NE (rig.header, nullptr);
    HeaderBarTestAccess headerAccess (*rig.header);

    juce::DocumentWindow elsewhere ("Elsewhere", juce::Colours::grey, juce::DocumentWindow::closeButton);
    elsewhere.setBounds (1500, 800, 300, 200);
    elsewhere.setVisible (true);

    const std::pair<const char*, std::function<void()>> menus[] {
        { "settings menu", [&] { rig.header->showSettings(); } },
        { "preset list", [&] { headerAccess.presetBox().showPopup(); } },
    };

    for (const auto& [what, open] : menus)
    {
        SCOPED_TRACE (what);

        rig.editor->grabKeyboardFocus();
        open();
        ASSERT_TRUE (pumpMessagesUntil ([] { return openMenuWindow() != nullptr; })) << "the menu did not open";

        // The click in the other window gives it the keys and closes the menu.
        elsewhere.grabKeyboardFocus();
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (pumpMessagesUntil ([] { return openMenuWindow() == nullptr; })) << "the menu did not close";
        ASSERT_TRUE (tesseran::test::deliverPostedMessages (4));

        const auto kept = elsewhere.getPeer()->isFocused() && elsewhere.hasKeyboardFocus (true);
        EXPECT_TRUE (kept) << "the " << what << " took the keys back from the other window";
    }
}

// A host may close the window at any moment, also while a file chooser stands open with a menu of its
// own in front: the list of its path box, or the right-click menu of its file-name box. The chooser
// and its menu go with the window, and nothing is left behind that touches what has gone.
TEST (WindowPopups, ClosingTheWindowWhileAChoosersOwnMenuIsOpenClosesBoth)
{
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "the choosers need a display (run under xvfb-run)";

    const auto menusOnTheDesktop = []
    {
        int menus = 0;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            menus += desktop.getComponent (i)->getName() == "menu" ? 1 : 0;

        return menus;
    };

    struct Chooser
    {
        const char* what;
        std::function<void (HeaderBar&)> open;
    };

    const Chooser choosers[] {
        { "Import chooser", [] (HeaderBar& header) { header.onImportSample(); } },
        { "render destination chooser", [] (HeaderBar& header)
          {
              // Confirmed, the render box asks where to write.
              header.showRenderDialog();
              ASSERT_TRUE (pumpMessagesUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
              juce::Component::getCurrentlyModalComponent()->exitModalState (1);
          } },
    };

    struct Menu
    {
        const char* what;
        std::function<void (juce::FileChooserDialogBox&)> open;
    };

    const Menu menus[] {
        { "path list", [] (juce::FileChooserDialogBox& chooser)
          {
              auto* pathBox = findDescendant<juce::ComboBox> (chooser);
              ASSERT_NE (pathBox, nullptr);
              pathBox->showPopup();
          } },
        { "file name menu", [] (juce::FileChooserDialogBox& chooser)
          {
              auto* nameBox = findDescendant<juce::TextEditor> (chooser);
              ASSERT_NE (nameBox, nullptr);
              // The first click puts the caret in the box; the right click then opens its menu.
              tesseran::test::clickOn (*nameBox, { 10.0f, 5.0f });
              tesseran::test::clickOn (*nameBox, { 10.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier);
          } },
    };

    for (const auto& chooser : choosers)
    {
        for (const auto& menu : menus)
        {
            SCOPED_TRACE (juce::String (chooser.what) + ", " + menu.what);

            TesseranAudioProcessor processor (false);
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->setTopLeftPosition (150, 40);
            editor->addToDesktop (0);
            editor->setVisible (true);

            auto* header = findDescendant<HeaderBar> (*editor);
            ASSERT_NE (header, nullptr);
            chooser.open (*header);
            ASSERT_TRUE (pumpMessagesUntil ([] { return tesseran::test::findOpenFileChooser() != nullptr; }));

            auto* box = tesseran::test::findOpenFileChooser();
            menu.open (*box);
            ASSERT_TRUE (pumpMessagesUntil ([&] { return menusOnTheDesktop() == 1; })) << "the menu did not open";

            // The host closes the window.
            editor.reset();
            ASSERT_TRUE (tesseran::test::deliverPostedMessages (4));
            EXPECT_TRUE (pumpMessagesUntil ([&] { return menusOnTheDesktop() == 0 && tesseran::test::findOpenFileChooser() == nullptr; }));
            EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        }
    }
}
