#include <gtest/gtest.h>

#include "core/processor/PluginProcessor.h"
#include "editor/PluginEditor.h"

// The editor is created, painted and destroyed the way a host does it; putting it on screen is
// covered by the standalone program's test, which runs a real window under Xvfb.
TEST (EditorWindow, OpensAtItsDefaultSizeAndCloses)
{
    TesseranAudioProcessor processor (false);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (processor.getActiveEditor(), editor.get());

    EXPECT_EQ (editor->getWidth(), TesseranAudioProcessorEditor::defaultWidth);
    EXPECT_EQ (editor->getHeight(), TesseranAudioProcessorEditor::defaultHeight);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_EQ (image.getWidth(), TesseranAudioProcessorEditor::defaultWidth);
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colour (0xff030711));

    editor.reset();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}
