// The framework's VST3 host, compiled here for the tests alone: they load the built bundle as a host
// does. The shipped plug-in is built without it. This file compiles the one part of the framework's
// plug-in hosting that the tests use, with the settings the framework's own module file gives it.

#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/utsname.h>
#undef KeyPress

namespace juce
{
    // The hosting code hands some calls to the message thread and waits for them; the framework's
    // module file, which the tests do not compile a second time, defines this for it.
    template <typename Callback>
    void callOnMessageThread (Callback&& callback)
    {
        if (MessageManager::getInstance()->existsAndIsLockedByCurrentThread())
        {
            callback();
            return;
        }

        WaitableEvent done;
        MessageManager::callAsync ([&callback, &done]
        {
            callback();
            done.signal();
        });
        done.wait();
    }
}

#include <juce_audio_processors/utilities/juce_FlagCache.h>
#include <juce_audio_processors/format_types/juce_VST3PluginFormat.cpp>
