#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "editor/PluginEditor.h"

// The editor is created, painted and destroyed the way a host does it; putting it on screen is
// covered by the standalone program's test, which runs a real window under Xvfb.
TEST (EditorWindow, OpensAtItsDefaultSizeAndCloses)
{
    TesseranAudioProcessor processor (false);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (processor.getActiveEditor(), editor.get());

    EXPECT_EQ (editor->getWidth(), 1536);
    EXPECT_EQ (editor->getHeight(), 960);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_EQ (image.getWidth(), 1536);
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colour (0xff030711));

    editor.reset();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}
