#include <gtest/gtest.h>

#include "services/AtomicFileWrite.h"
#include "services/AudioExportManager.h"
#include "services/DiagnosticReport.h"
#include "services/ExportTestKit.h"
#include "support/FileSizeLimit.h"
#include "support/FixtureFiles.h"
#include "support/ScopedEnvironment.h"

#include <functional>

#include <sys/stat.h>

using namespace tesseran;

// A file that the user cannot write stays as it is: a render, a report or a preset that would take
// its place is refused with the text of a failed replacement, although the folder would let a new
// file be renamed over it.

namespace
{
    const juce::String oldContents { "written by someone else" };

    int modeOf (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }

    class ReadOnlyDestination : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Open to every user, so that the ordinary user of the test may add and rename files here.
            ASSERT_TRUE (shared.createDirectory());
            ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0777), 0);
        }

        test::TemporaryFolder temporary;
        test::ScopedEnvironmentVariable temporaryRoot { "TMPDIR", temporary.getFolder().getFullPathName() };
        test::ScopedEnvironmentVariable configHome { "XDG_CONFIG_HOME", temporary.getFile ("config").getFullPathName() };
        const juce::File shared = temporary.getFile ("shared");
    };
} // namespace

TEST_F (ReadOnlyDestination, IsRefusedAndLeftAsItWas)
{
    struct Case
    {
        const char* name;
        const char* fileName;
        std::function<juce::String (const juce::File&)> replace; // the failure text; empty on success
        const char* text;
    };

    const Case cases[] {
        { "a render", "render.wav",
          [] (const juce::File& destination)
          {
              ExportRequest request;
              request.destination = destination;
              request.includeTail = false;
              AudioExportManager manager (exportkit::sineRenderers (std::make_shared<exportkit::RenderLog>()));

              if (manager.start (exportkit::makeSnapshot (1.0, {}), request).failed())
                  return juce::String ("refused at the start");

              exportkit::waitForEnd (manager);
              return manager.getMessage();
          },
          "Could not replace the destination WAV" },
        { "a diagnostic report", "report.txt",
          [] (const juce::File& destination) { return writeDiagnosticReport (destination, {}).getErrorMessage(); },
          "Could not replace the diagnostic report" },
        { "a preset", "mine.vantilpreset",
          [] (const juce::File& destination) { return writeFileAtomically (destination, "state", 5).getErrorMessage(); },
          "Could not replace preset file" },
    };

    for (const auto& c : cases)
    {
        const auto destination = shared.getChildFile (c.fileName);
        ASSERT_TRUE (destination.replaceWithText (oldContents)) << c.name;
        ASSERT_EQ (::chmod (destination.getFullPathName().toRawUTF8(), 0444), 0) << c.name;

        const auto exitCode = test::runWithoutPrivileges ([&] { return c.replace (destination) == c.text ? 0 : 1; });

        EXPECT_EQ (exitCode, 0) << c.name;
        EXPECT_EQ (destination.loadFileAsString(), oldContents) << c.name;
        EXPECT_EQ (modeOf (destination), 0444) << c.name;
        EXPECT_EQ (exportkit::namesIn (shared), juce::StringArray (c.fileName)) << c.name << ": no sibling is left";
        destination.deleteFile();
    }
}

TEST_F (ReadOnlyDestination, AWritableOneIsStillReplaced)
{
    const auto destination = shared.getChildFile ("report.txt");
    ASSERT_TRUE (destination.replaceWithText (oldContents));
    ASSERT_EQ (::chmod (destination.getFullPathName().toRawUTF8(), 0666), 0);

    const auto exitCode = test::runWithoutPrivileges ([&] { return writeDiagnosticReport (destination, {}).wasOk() ? 0 : 1; });

    EXPECT_EQ (exitCode, 0);
    EXPECT_TRUE (destination.loadFileAsString().startsWith ("VANTIL Diagnostic Report"));
}

// A render into a folder that the user cannot write, or that cannot be made there, names the folder
// as the cause, and leaves nothing behind.
TEST_F (ReadOnlyDestination, ARenderIntoAFolderTheUserCannotWriteSaysSo)
{
    const auto locked = shared.getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);

    for (const auto& destination : { locked.getChildFile ("render.wav"), locked.getChildFile ("new/render.wav") })
    {
        const auto exitCode = test::runWithoutPrivileges ([&]
        {
            ExportRequest request;
            request.destination = destination;
            request.includeTail = false;
            AudioExportManager manager (exportkit::sineRenderers (std::make_shared<exportkit::RenderLog>()));

            if (manager.start (exportkit::makeSnapshot (1.0, {}), request).failed())
                return 10;

            exportkit::waitForEnd (manager);
            return manager.getMessage() == "The destination folder cannot be written" ? 0 : 11;
        });

        EXPECT_EQ (exitCode, 0) << destination.getFullPathName() << " (11: another text)";
        EXPECT_TRUE (exportkit::namesIn (locked).isEmpty()) << destination.getFullPathName();
    }
}
