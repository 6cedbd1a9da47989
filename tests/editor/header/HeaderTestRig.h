#pragma once

#include <gtest/gtest.h>

#include "core/processor/PluginProcessor.h"
#include "support/FixtureFiles.h"
#include "support/Polling.h"
#include "support/ScopedEnvironment.h"
#include "tests/editor/header/HeaderTestAccess.h"
#include "tests/editor/FakeFileDialogs.h"
#include "tests/editor/GuiTestRig.h"

#include <memory>
#include <utility>

#include <sys/stat.h>

namespace tesseran::test::header
{
    /** The folders the header writes to (presets, favourites, logs, the export cache) inside a folder
        of the test's own, and a desktop ready for the header's windows. */
    class IsolatedUserFolders
    {
    public:
        IsolatedUserFolders()
        {
            // The header's dialogs and boxes are windows of their own.
            EXPECT_TRUE (prepareDesktopWindows());

            // The export cache lives only in a folder that no other user may write into.
            ::chmod (temporary.getFolder().getFullPathName().toRawUTF8(), 0700);
        }

        juce::File presetFolder() const { return config.getFile ("QUENNEL AUDIO/VANTIL/Presets"); }
        juce::File logFile() const { return config.getFile ("VANTIL/Logs/vantil.log"); }
        const juce::File& homeFolder() const { return home.getFolder(); }
        const TemporaryFolder& files() const { return scratch; }

    private:
        TemporaryFolder config, temporary, home, scratch;
        ScopedEnvironmentVariable configVariable { "XDG_CONFIG_HOME", config.getFolder().getFullPathName() };
        ScopedEnvironmentVariable homeVariable { "HOME", home.getFolder().getFullPathName() };
        ScopedEnvironmentVariable temporaryVariable { "TMPDIR", temporary.getFolder().getFullPathName() };
    };

    /** Until the export manager's job has ended (or a generous limit passed). */
    inline bool waitForJob (const AudioExportManager& manager)
    {
        return waitUntil ([&manager] { return manager.getState() != ExportState::running; });
    }

    /** A rendered WAV's frames and bits per sample (0 and 0 when it does not open as a WAV). */
    inline std::pair<juce::int64, int> wavFramesAndBits (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        return reader != nullptr ? std::pair<juce::int64, int> (reader->lengthInSamples, (int) reader->bitsPerSample)
                                 : std::pair<juce::int64, int> (0, 0);
    }

    /** A short stereo tone of the given length and rate (48 kHz unless told), loaded into the
        processor's document. */
    inline bool loadTone (TesseranAudioProcessor& processor, const TemporaryFolder& folder, const juce::String& name,
                          double seconds = 0.5, double sampleRate = 48000.0)
    {
        const auto file = writeFixtureWav (folder, name, makeSine (2, (int) (seconds * sampleRate), sampleRate, 220.0, 0.5f), sampleRate);
        processor.getSampleDocument().loadFile (file);
        return pumpMessagesUntil ([&processor] { return processor.getSampleDocument().getStatus() == SampleStatus::ready; }, 20000);
    }

    /** The open alert windows, top first. */
    inline juce::Array<juce::AlertWindow*> openAlertWindows()
    {
        juce::Array<juce::AlertWindow*> windows;
        auto& manager = *juce::ModalComponentManager::getInstance();

        for (int index = 0; index < manager.getNumModalComponents(); ++index)
            if (auto* window = dynamic_cast<juce::AlertWindow*> (manager.getModalComponent (index)))
                windows.add (window);

        return windows;
    }

    /** The topmost open alert window with that title, or nullptr. */
    inline juce::AlertWindow* findAlert (const juce::String& title)
    {
        for (auto* window : openAlertWindows())
            if (window->getName() == title)
                return window;

        return nullptr;
    }

    /** The topmost alert window with that title, once it shows (the framework opens them at once, but
        results travel through the message loop). */
    inline juce::AlertWindow* waitForAlert (const juce::String& title, int timeoutMs = 5000)
    {
        pumpMessagesUntil ([&title] { return findAlert (title) != nullptr; }, timeoutMs);
        return findAlert (title);
    }

    /** The message an alert window shows (its accessible description is the title, ". " and it). */
    inline juce::String alertMessage (const juce::AlertWindow& window)
    {
        return window.getDescription().fromFirstOccurrenceOf (window.getName() + ". ", false, false);
    }

    /** The render settings, as the render dialog would leave them in the project state, for short
        renders without a tail: the whole sample for the stretched length (0), else the region. */
    inline void storeRenderSettings (TesseranAudioProcessor& processor, int length, double seconds, double maximumSeconds)
    {
        auto settings = processor.readExportSettings();
        settings.scope = length == (int) ExportLength::stretched ? (int) ExportScope::wholeSample : (int) ExportScope::region;
        settings.length = length;
        settings.seconds = seconds;
        settings.maximumSeconds = maximumSeconds;
        settings.includeTail = false;
        processor.writeExportSettings (settings);
    }

    /** The Long Render question about the rig's half-second tone rendered whole, once it shows, with
        its text and icon checked; the manual render and the drag-out WAV ask the same. */
    inline juce::AlertWindow* waitForLongRenderOfTheTone()
    {
        auto* question = waitForAlert ("Long Render");

        if (question != nullptr)
        {
            EXPECT_EQ (alertMessage (*question),
                       "The full render is approximately 0.5s (0.1 MB). Use MAX LENGTH to cap it, or continue explicitly.");
            EXPECT_EQ (question->getAlertType(), juce::MessageBoxIconType::WarningIcon);
        }

        return question;
    }

    /** Answers the window as its button of that result would, and waits for the answer to arrive: the
        window is deleted right after its result handler has run. */
    inline void answerAlert (juce::AlertWindow& window, int result)
    {
        const juce::Component::SafePointer<juce::AlertWindow> answered (&window);
        window.exitModalState (result);
        EXPECT_TRUE (pumpMessagesUntil ([&answered] { return answered == nullptr; })) << "the answered window stayed";
    }

    /** The child of that accessible title inside root, of that type. */
    template <typename ComponentType>
    ComponentType* findTitled (juce::Component& root, const juce::String& title)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* found = dynamic_cast<ComponentType*> (child); found != nullptr && child->getTitle() == title)
                return found;

            if (auto* found = findTitled<ComponentType> (*child, title))
                return found;
        }

        return nullptr;
    }
    /** A header over a processor with a half-second tone loaded, in folders of the test's own and
        with file dialogs that the test answers; the timer is stopped, so that the test runs the
        header's checks and ticks itself. */
    struct HeaderRig
    {
        HeaderRig() { access.stopTimer(); }

        IsolatedUserFolders folders;
        FakeFileDialogs dialogs;
        TesseranAudioProcessor processor { false };
        const bool toneLoaded = loadTone (processor, folders.files(), "tone.wav");
        ui::HeaderBar header { processor };
        ui::HeaderBarTestAccess access { header };
    };
} // namespace tesseran::test::header
