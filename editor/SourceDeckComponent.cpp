/*
 * Implements the deck's import action. A file chooser owned by the deck runs asynchronously, and
 * its callback loads a chosen existing file into the processor's sample document if the deck still
 * exists.
 */
#include "editor/SourceDeckComponent.h"

#include "core/processor/PluginProcessor.h"
#include "core/SampleFiles.h"

SourceDeckComponent::SourceDeckComponent (TesseranAudioProcessor& processorToUse)
    : processor (processorToUse)
{
}

// The chooser goes with the deck: a host may unload the library once the editor is closed.
SourceDeckComponent::~SourceDeckComponent() = default;

void SourceDeckComponent::chooseFile()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Import sample", juce::File(), tesseran::getSupportedFileWildcard());

    constexpr auto chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    // The callback may run after the deck is deleted; the SafePointer is null then, and the
    // callback returns without touching the deck.
    juce::Component::SafePointer<SourceDeckComponent> safeThis (this);

    fileChooser->launchAsync (chooserFlags, [safeThis] (const juce::FileChooser& chooser)
    {
        if (safeThis == nullptr)
            return;

        const auto file = chooser.getResult();

        if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
            safeThis->processor.getSampleDocument().loadFile (file);
    });
}
