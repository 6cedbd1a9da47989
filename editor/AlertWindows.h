#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tesseran::ui
{

/** The alert windows a panel opens: the framework's alert windows, each shown modally and
    asynchronously and deleted when dismissed, drawn by the owner's look-and-feel (the window's),
    centred on the editor that holds the owner, and handing the keyboard focus back to that editor
    when dismissed. They live on the desktop, not inside the panel, so the panel keeps this object as
    a member: when it goes, every window still open closes with it and no result handler is called
    after that. Message thread only. */
class AlertWindows
{
public:
    /** owner: the panel that opens the windows; it outlives this object. */
    explicit AlertWindows (juce::Component& owner);
    ~AlertWindows();

    /** Shows the window; onResult receives the result of the button that dismissed it. */
    void show (std::unique_ptr<juce::AlertWindow> window, std::function<void (int result)> onResult);

    /** A message box with one "OK" button and the warning icon. */
    void showWarning (const juce::String& title, const juce::String& message);

    /** A box with two buttons: the first gives result 1 (also the Return key), the second 0 (also
        Escape). */
    void askOkCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                      const juce::String& okText, const juce::String& cancelText,
                      std::function<void (int result)> onResult);

    /** Closes every window still open, without calling its result handler. */
    void closeAll();

private:
    friend struct AlertWindowsTestAccess;

    juce::Component& owner;
    std::vector<juce::Component::SafePointer<juce::AlertWindow>> windows;
    // Result handlers hold a weak copy: once this object is gone, a late result reaches nobody.
    std::shared_ptr<bool> alive;

    JUCE_DECLARE_NON_COPYABLE (AlertWindows)
};

/** The window that holds the owner, as the boxes and dialogs it opens see it: the editor that holds the
    owner, else the owner's top-level component. */
juce::Component& windowOf (juce::Component& owner);

/** Gives the keyboard focus back to the owner's window once no box stands in front of it. A box or
    file dialog that closes leaves the focus with nobody, and the window's own keys (Space, Escape,
    Home) would reach nothing until the user clicked into it. */
void returnKeyboardFocus (juce::Component& owner);

/** Hands the keys back to the owner's window once the menu window has gone, as returnKeyboardFocus
    does, when the menu's window had them as it went. A press in a menu gives its window the keys on
    some window systems (X), and a window that goes leaves them with nobody, so that the window's own
    keys would reach nothing until the user clicked into it. A menu that never had them, closed by a
    click in another window, leaves them where that click put them. The hand-back comes after the
    menu's result has been handled, so that a box the result opens keeps the keys. Message thread. */
void returnKeyboardFocusWhenClosed (juce::Component& menuWindow, juce::Component& owner);

/** Opens the menu below the target as an asynchronous popup, drawn by the target's look-and-feel (the
    window's) rather than the framework's default; onResult receives the chosen item ID (0 for none). */
void showMenuFor (juce::PopupMenu menu, juce::Component& target, std::function<void (int itemId)> onResult);

} // namespace tesseran::ui
