/*
 * Helpers for saving a performance take and describing it in the take history. copyTakeFile
 * rejects an empty destination or an unreadable take before touching the disk, then hands the
 * stream to writeFileAtomically.
 */
#include "editor/ribbon/RibbonTakes.h"

#include "editor/UiText.h"
#include "services/AtomicFileWrite.h"


namespace tesseran::ui
{

juce::String readyTakeButtonText()
{
    return "TAKE " + glyph (0x2197);
}

juce::File takeDestinationFor (const juce::File& chosen)
{
    // An empty choice gives an empty destination, which copyTakeFile then refuses.
    if (chosen == juce::File())
        return {};

    return chosen.withFileExtension ("wav");
}

juce::Result copyTakeFile (const juce::File& take, const juce::File& destination)
{
    // Both failure texts are the same, so every failure reports takeCopyFailedText.
    static const FileWriteFailureTexts texts { takeCopyFailedText, takeCopyFailedText };

    if (destination == juce::File())
        return juce::Result::fail (takeCopyFailedText);

    juce::FileInputStream source (take);

    if (! source.openedOk())
        return juce::Result::fail (takeCopyFailedText);

    return writeFileAtomically (destination, source, texts);
}

juce::String describeTake (const juce::File& take)
{
    // The size is divided as whole numbers, so 1536 bytes shows as "1 KB".
    return take.getLastModificationTime().formatted ("%d %b  %H:%M:%S") + "  -  "
         + juce::String (take.getSize() / 1024) + " KB";
}

} // namespace tesseran::ui
