/*
 * Owns the alert windows that the header opens without blocking. show hands each window to JUCE's
 * asynchronous modal state, which deletes the window once it is dismissed, and keeps a list of
 * entries that turn null once their window is gone. closeAll deletes the windows still open. Each
 * result handler checks a shared flag that closeAll replaces, so a handler runs only while its
 * owner still wants the answer.
 */
#include "editor/header/AlertWindows.h"

#include <algorithm>

namespace tesseran::ui
{

AlertWindows::AlertWindows()
    : alive (std::make_shared<bool> (true))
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

    // The handler holds only a weak reference to the current flag; once closeAll replaces the
    // flag, that reference expires and the handler is skipped.
    const std::weak_ptr<bool> owner (alive);
    auto* shown = window.release();
    windows.emplace_back (shown);

    // The call returns at once and the callback runs on dismissal. The final true makes JUCE
    // delete the window at that point, which turns its list entry null.
    shown->enterModalState (true, juce::ModalCallbackFunction::create ([owner, onResult = std::move (onResult)] (int result)
    {
        if (owner.lock() != nullptr && onResult)
            onResult (result);
    }), true);
}

void AlertWindows::showWarning (const juce::String& title, const juce::String& message)
{
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    std::unique_ptr<juce::AlertWindow> window (lookAndFeel.createAlertWindow (title, message, "OK", {}, {},
                                                                              juce::MessageBoxIconType::WarningIcon,
                                                                              1, nullptr));
    show (std::move (window), {});
}

void AlertWindows::askOkCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                const juce::String& okText, const juce::String& cancelText, juce::Component* associated,
                                std::function<void (int)> onResult)
{
    // A given component lends the dialog its look and feel. With two buttons, the caller's handler
    // treats 0 as the cancel button.
    auto& lookAndFeel = associated != nullptr ? associated->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    std::unique_ptr<juce::AlertWindow> window (lookAndFeel.createAlertWindow (title, message, okText, cancelText, {},
                                                                              icon, 2, associated));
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

} // namespace tesseran::ui
