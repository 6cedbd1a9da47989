#include "services/LogFile.h"

#include "platform/FileManager.h"
#include "platform/UserFolders.h"
#include "services/DatedFiles.h"

namespace tesseran
{

namespace
{
    const juce::String currentLogName { "vantil.log" };
    const juce::String secondLogName { "vantil.2.log" };
    const juce::String thirdLogName { "vantil.3.log" };
    const juce::String logWildcard { "*.log" };

    // A quarter of a megabyte holds thousands of events; the check runs before each line, so the
    // current log passes it by one line at most.
    constexpr juce::int64 rotationThresholdBytes = 256 * 1024;
    constexpr juce::int64 maximumLogAgeMs = (juce::int64) 14 * 24 * 3600 * 1000;
    constexpr int maximumMessageCharacters = 512;
    constexpr int tailCharacters = 32000;
    // A UTF-8 character takes at most four bytes; the slack covers a character cut at the window's start.
    constexpr juce::int64 tailWindowBytes = (juce::int64) tailCharacters * 4 + 4;
    constexpr size_t logStreamBufferBytes = 16384;

    const juce::String redactedPath { "[path redacted]" };

    juce::File logFile (const juce::String& name)
    {
        const auto folder = logFolder();
        return folder == juce::File() ? juce::File() : folder.getChildFile (name);
    }

    // Each move deletes a file at the target first and is skipped when that deletion fails.
    void moveLog (const juce::File& from, const juce::File& to)
    {
        from.moveFileTo (to);
    }

    // The bytes of a UTF-8 text from the first byte that starts a character.
    juce::String textFromUtf8Window (const juce::MemoryBlock& bytes)
    {
        const auto* data = static_cast<const char*> (bytes.getData());
        size_t start = 0;

        while (start < bytes.getSize() && (static_cast<unsigned char> (data[start]) & 0xc0) == 0x80)
            ++start;

        return juce::String::fromUTF8 (data + start, (int) (bytes.getSize() - start));
    }

    juce::String lastCharacters (const juce::String& text)
    {
        return text.length() > tailCharacters ? text.substring (text.length() - tailCharacters) : text;
    }
} // namespace

juce::File logFolder()
{
    const auto applicationData = userApplicationDataFolder();

    if (applicationData == juce::File())
        return {};

    return applicationData.getChildFile ("VANTIL").getChildFile ("Logs");
}

juce::String redactForLog (const juce::String& text)
{
    const auto oneLine = text.replaceCharacters ("\r\n", "  ").trim();

    juce::StringArray tokens;
    tokens.addTokens (oneLine, " ", "\"");

    for (auto& token : tokens)
        if (token.containsAnyOf ("/\\"))
            token = redactedPath;

    return tokens.joinIntoString (" ").substring (0, maximumMessageCharacters);
}

void rotateLogs()
{
    const auto folder = logFolder();

    if (folder == juce::File())
        return;

    folder.createDirectory();
    const auto current = folder.getChildFile (currentLogName);

    if (current.existsAsFile() && current.getSize() > rotationThresholdBytes)
    {
        const auto second = folder.getChildFile (secondLogName);
        const auto third = folder.getChildFile (thirdLogName);

        third.deleteFile();

        if (second.existsAsFile())
            moveLog (second, third);

        moveLog (current, second);
    }

    const auto oldestKeptMs = juce::Time::currentTimeMillis() - maximumLogAgeMs;

    for (const auto& log : listDatedFiles (folder, logWildcard))
        if (log.modifiedMs < oldestKeptMs)
            log.file.deleteFile();
}

void writeLogLine (const juce::String& message)
{
    rotateLogs();

    const auto file = logFile (currentLogName);

    if (file == juce::File())
        return;

    const auto line = juce::Time::getCurrentTime().toISO8601 (true) + "  " + redactForLog (message) + "\n";
    const auto bytes = line.removeCharacters ("\r").toStdString();

    // The stream appends to a file that is there. A line that cannot be written is lost.
    juce::FileOutputStream stream (file, logStreamBufferBytes);

    if (stream.openedOk())
        stream.write (bytes.data(), bytes.size());
}

juce::String readRecentLogTail()
{
    const auto file = logFile (currentLogName);

    if (file == juce::File() || ! file.existsAsFile())
        return "(no log entries)";

    const auto size = file.getSize();

    if (size <= tailWindowBytes)
        return lastCharacters (file.loadFileAsString());

    juce::FileInputStream stream (file);

    if (! stream.openedOk() || ! stream.setPosition (size - tailWindowBytes))
        return {};

    juce::MemoryBlock window;
    stream.readIntoMemoryBlock (window, (ssize_t) tailWindowBytes);
    return lastCharacters (textFromUtf8Window (window));
}

juce::Result clearLogs()
{
    const auto folder = logFolder();

    if (folder == juce::File() || ! folder.isDirectory())
        return juce::Result::ok();

    for (const auto& log : folder.findChildFiles (juce::File::findFiles, false, logWildcard))
        if (! log.deleteFile())
            return juce::Result::fail ("One or more log files are still in use");

    return juce::Result::ok();
}

juce::Result openLogFolder()
{
    const auto folder = logFolder();

    if (folder != juce::File())
        folder.createDirectory();

    return openFolderInFileManager (folder);
}

} // namespace tesseran
