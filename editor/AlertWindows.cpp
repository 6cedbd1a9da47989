#include "editor/AlertWindows.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

namespace tesseran::ui
{

juce::Component& windowOf (juce::Component& owner)
{
    if (auto* editor = owner.findParentComponentOfClass<juce::AudioProcessorEditor>())
        return *editor;

    return *owner.getTopLevelComponent();
}

void returnKeyboardFocus (juce::Component& owner)
{
    auto& window = windowOf (owner);

    // A box still open in front keeps the keys; the last one to close hands them back.
    if (! window.isShowing() || window.isCurrentlyBlockedByAnotherModalComponent())
        return;

    window.grabKeyboardFocus();

    // The window system tells the top-level window later that it has the focus back from the box, and
    // that window then gives the keys to what had them when it last lost the focus: nothing, itself,
    // or a button clicked long before. A loss and a gain of the focus now make it remember the editor.
    if (auto* peer = window.getPeer(); peer != nullptr && window.hasKeyboardFocus (false))
    {
        peer->handleFocusLoss();
        peer->handleFocusGain();
    }
}

namespace
{
    // The property of a menu window that holds its watcher.
    const juce::Identifier keysBackWatcherProperty ("vantilKeysBackWhenClosed");

    /** Rides on a menu window, which owns it through its properties, and watches it go. */
    class KeysBackWhenMenuCloses : public juce::ReferenceCountedObject,
                                   private juce::ComponentListener
    {
    public:
        KeysBackWhenMenuCloses (juce::Component& menuWindow, juce::Component& ownerToUse)
            : menu (&menuWindow), owner (&ownerToUse)
        {
            menuWindow.addComponentListener (this);
        }

        ~KeysBackWhenMenuCloses() override
        {
            if (menu != nullptr)
                menu->removeComponentListener (this);
        }

    private:
        // A menu closes by hiding its window (dismissed) or by deleting it (an item chosen); both are
        // seen before the window leaves the screen and, with it, the keys.
        void componentVisibilityChanged (juce::Component& menuWindow) override
        {
            if (! menuWindow.isVisible())
                menuClosing (menuWindow);
        }

        void componentBeingDeleted (juce::Component& menuWindow) override
        {
            menuClosing (menuWindow);
        }

        void menuClosing (juce::Component& menuWindow)
        {
            menuWindow.removeComponentListener (this);
            menu = nullptr;

            auto* peer = menuWindow.getPeer();

            if (peer == nullptr || ! peer->isFocused())
                return;

            // Later, not inside the menu window's own closing, and after the menu's result.
            juce::MessageManager::callAsync ([owner = owner]
            {
                if (owner != nullptr)
                    returnKeyboardFocus (*owner);
            });
        }

        juce::Component::SafePointer<juce::Component> menu, owner;
    };
} // namespace

void returnKeyboardFocusWhenClosed (juce::Component& menuWindow, juce::Component& owner)
{
    // The menu window holds the watcher as long as it lives, so it goes with the window, whoever
    // deletes it and whenever.
    menuWindow.getProperties().set (keysBackWatcherProperty, juce::var (new KeysBackWhenMenuCloses (menuWindow, owner)));
}

//==============================================================================
AlertWindows::AlertWindows (juce::Component& ownerToUse)
    : owner (ownerToUse),
      alive (std::make_shared<bool> (true))
{
}

AlertWindows::~AlertWindows()
{
    closeAll();
}

void AlertWindows::show (std::unique_ptr<juce::AlertWindow> window, std::function<void (int)> onResult)
{
    // Forget the windows already gone, so that the list stays as short as what is open.
    windows.erase (std::remove_if (windows.begin(), windows.end(), [] (const auto& open) { return open == nullptr; }),
                   windows.end());

    // A box on the desktop inherits no look-and-feel: it is given the window's, which also lays it out
    // again, and then it is placed over the middle of the editor, wherever the panel that opened it is.
    window->setLookAndFeel (&owner.getLookAndFeel());
    window->centreAroundComponent (&windowOf (owner), window->getWidth(), window->getHeight());

    const std::weak_ptr<bool> ownerAlive (alive);
    auto* shown = window.release();
    windows.emplace_back (shown);

    shown->enterModalState (true, juce::ModalCallbackFunction::create ([&panel = owner, ownerAlive, onResult = std::move (onResult)] (int result)
    {
        if (ownerAlive.lock() == nullptr)
            return;

        // Before the handler, which may open the next box and give the keys to that one.
        returnKeyboardFocus (panel);

        if (onResult)
            onResult (result);
    }), true);
}

void AlertWindows::showWarning (const juce::String& title, const juce::String& message)
{
    std::unique_ptr<juce::AlertWindow> window (owner.getLookAndFeel().createAlertWindow (title, message, "OK", {}, {},
                                                                                         juce::MessageBoxIconType::WarningIcon,
                                                                                         1, nullptr));
    show (std::move (window), {});
}

void AlertWindows::askOkCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                const juce::String& okText, const juce::String& cancelText,
                                std::function<void (int)> onResult)
{
    std::unique_ptr<juce::AlertWindow> window (owner.getLookAndFeel().createAlertWindow (title, message, okText, cancelText, {},
                                                                                         icon, 2, nullptr));
    show (std::move (window), std::move (onResult));
}

void AlertWindows::closeAll()
{
    // The handlers must not run for these: the owner is going, or has decided without them.
    alive = std::make_shared<bool> (true);

    for (auto& window : windows)
        if (window != nullptr)
            delete window.getComponent();

    windows.clear();
}

//==============================================================================
void showMenuFor (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> onResult)
{
    // Only a combo box hands its look-and-feel to its menu by itself; any other menu would be drawn
    // by the framework's default one, in its own colours.
    menu.setLookAndFeel (&target.getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), std::move (onResult));
}

} // namespace tesseran::ui
