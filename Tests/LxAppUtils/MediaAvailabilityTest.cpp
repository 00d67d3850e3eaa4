/*
 * Tests how the library answers when its media backend is present and when it is absent. The
 * answer is cached for the life of a process, so the two situations cannot be tested in one: the
 * parent copies the libraries without the backend and starts this same program again with an
 * environment variable set. That variable decides which tests run and which skip themselves. The
 * child then walks through the probe, the writer, the decoder and the virtual camera, and the
 * parent judges it by exit code and printed summary.
 */
#include <LxAppUtils/LxH264Decoder.h>
#include <LxAppUtils/LxMediaFoundation.h>
#include <LxAppUtils/LxMp4Writer.h>
#include <LxVirtualCamera/LxVirtualCamera.h>

#include "Mp4WriterTestSupport.h"

#include <Fixtures/LogCapture.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

// Set in the child process that runs the library from a folder without the
// media backend.
constexpr const char* kChildVariable = "LX_MEDIA_TEST_WITHOUT_BACKEND";

// The variable's presence alone counts; its value is not looked at.
bool IsChild()
{
    return std::getenv(kChildVariable) != nullptr;
}

// The folder that libLxAppUtils was loaded from.
std::filesystem::path LibraryFolder()
{
    // dladdr finds the loaded object that contains the address of a library function, which gives
    // the file really in use and not the one expected from the build. It returns 0 on failure, and
    // the empty path then lets callers notice.
    Dl_info lInfo = {};
    if (dladdr(reinterpret_cast<const void*>(&LxAppUtilsLib::IsMediaFoundationAvailable), &lInfo) == 0 ||
        lInfo.dli_fname == nullptr)
    {
        return {};
    }
    return std::filesystem::canonical(lInfo.dli_fname).parent_path();
}

TEST(MediaAvailabilityTest, ProbeAnswersOnceAndLeavesNothingStarted)
{
    if (IsChild())
    {
        GTEST_SKIP() << "runs in the parent";
    }
    // Asked before the log capture starts, so anything logged by a first probe does not count
    // against the cached calls below.
    const bool lAvailable = LxAppUtilsLib::IsMediaFoundationAvailable();
    // The file beside the library decides what the right answer is: no backend file means the
    // probe must say false, and the rest has nothing to test.
    if (!std::filesystem::exists(LibraryFolder() / LX_MEDIA_BACKEND_FILE_NAME))
    {
        EXPECT_FALSE(lAvailable);
        GTEST_SKIP() << "the media backend is not built";
    }
    ASSERT_TRUE(lAvailable);
    LxTest::LogCapture lLog;
    for (int lCall = 0; lCall < 3; ++lCall)
    {
        EXPECT_TRUE(LxAppUtilsLib::IsMediaFoundationAvailable());
    }
    EXPECT_TRUE(lLog.GetRecords().empty()) << "the answer is cached";
    // Startups are counted, so a probe that forgot to shut down would leave 1 here.
    EXPECT_EQ(MediaTest::Backend()->GetStartupCount(), 0u) << "the probe shut down what it started";
    EXPECT_TRUE(LxMp4Writer().IsAvailable());
    EXPECT_TRUE(LxH264Decoder().IsAvailable());
}

// The parent copies the project's libraries, all but the backend, into a
// folder of its own and runs this program against them.
TEST(MediaAvailabilityTest, EveryEntryPointAnswersCleanlyWithoutTheBackend)
{
    if (IsChild())
    {
        GTEST_SKIP() << "runs in the parent";
    }
    MediaTest::TempFolder lFolder;
    const std::filesystem::path lBuilt = LibraryFolder();
    ASSERT_FALSE(lBuilt.empty());
    size_t lCopied = 0;
    for (const std::filesystem::directory_entry& lEntry : std::filesystem::directory_iterator(lBuilt))
    {
        const std::string lName = lEntry.path().filename().string();
        // Searching for ".so" anywhere in the name also finds versioned names such as libx.so.1,
        // which an extension check would miss.
        if (lName.find(".so") != std::string::npos && lName != LX_MEDIA_BACKEND_FILE_NAME)
        {
            // Links stay links, so a versioned name and its short name still lead to one library
            // in the new folder.
            std::filesystem::copy(lEntry.path(), lFolder.GetPath() / lName,
                                  std::filesystem::copy_options::copy_symlinks);
            ++lCopied;
        }
    }
    // An empty copy would let the child fail for the wrong reason, or load the libraries from
    // elsewhere.
    ASSERT_GT(lCopied, 0u);
    ASSERT_FALSE(std::filesystem::exists(lFolder.GetPath() / LX_MEDIA_BACKEND_FILE_NAME));

    // The link is resolved here because /proc/self/exe would name the shell or another process
    // once the command runs.
    const std::string lSelf = std::filesystem::read_symlink("/proc/self/exe").string();
    int lCode = -1;
    // The variable and the library path are set for this one command, so the parent's environment
    // stays as it was. The filter selects the child test alone, and 2>&1 brings its error output
    // into the failure message.
    const std::string lOutput = MediaTest::Run(
        std::string(kChildVariable) + "=1 LD_LIBRARY_PATH=" + MediaTest::Quote(lFolder.GetPath().string()) + " " +
            MediaTest::Quote(lSelf) + " --gtest_filter='MediaAvailabilityChild.*' 2>&1",
        &lCode);
    EXPECT_EQ(lCode, 0) << lOutput;
    // Exit code 0 is not enough: a skipped test or a filter that matches nothing also exits with
    // 0. The summary line proves that one test ran and passed.
    EXPECT_NE(lOutput.find("[  PASSED  ] 1 test"), std::string::npos) << lOutput;
}

// Runs only in the child: the library comes from the folder without the backend.
TEST(MediaAvailabilityChild, WithoutBackend)
{
    if (!IsChild())
    {
        GTEST_SKIP() << "runs in the child process";
    }
    // Guards the whole test: if the loader had still taken the library from the build folder, the
    // checks below would say nothing about a missing backend.
    ASSERT_FALSE(std::filesystem::exists(LibraryFolder() / LX_MEDIA_BACKEND_FILE_NAME))
        << "the library was loaded from " << LibraryFolder();

    {
        // This must be the first probe in the process, since the warning is expected once, with
        // the answer that is then cached.
        LxTest::LogCapture lLog;
        EXPECT_FALSE(LxAppUtilsLib::IsMediaFoundationAvailable());
        ASSERT_EQ(lLog.GetRecords().size(), 1u);
        const QxUtilsLib::LogRecord lRecord = lLog.GetRecords()[0];
        EXPECT_EQ(lRecord.mPriority, QxUtilsLib::PriorityWarning);
        EXPECT_EQ(lRecord.mFunction, "LxAppUtilsLib::IsMediaFoundationAvailable");
        // rfind with position 0 is a prefix test, so the message may go on with further detail.
        EXPECT_EQ(lRecord.mMessage.rfind("Media backend " LX_MEDIA_BACKEND_FILE_NAME
                                         " not found, MP4 recording not supported",
                                         0),
                  0u)
            << lRecord.mMessage;
    }
    {
        LxTest::LogCapture lLog;
        EXPECT_FALSE(LxAppUtilsLib::IsMediaFoundationAvailable());
        EXPECT_TRUE(lLog.GetRecords().empty()) << "later calls answer from the cache";
    }

    MediaTest::TempFolder lFolder;
    const std::string lFile = lFolder.File("never.mp4");
    LxBuffer lFrame;
    MediaTest::MakeFrame(lFrame, 64, 64, 0, 1000);
    {
        LxMp4Writer lWriter;
        EXPECT_FALSE(lWriter.IsAvailable());
        // Without the backend, valid arguments still get NOT_SUPPORTED, and the same text is kept
        // as the last error.
        const LxResult lOpened = lWriter.Open(lFile.c_str(), lFrame.GetImage());
        EXPECT_EQ(lOpened.GetCode(), LxResult::NOT_SUPPORTED);
        EXPECT_EQ(lOpened.GetDescription(), "MP4 recording not supported on this platform");
        LxString lLastError;
        lWriter.GetLastError(lLastError);
        EXPECT_EQ(lLastError, "MP4 recording not supported on this platform");
        EXPECT_FALSE(lWriter.IsOpened());
        EXPECT_FALSE(std::filesystem::exists(lFile));
        // The missing backend is reported ahead of the closed state: with the backend present,
        // these calls on a closed writer give NOT_INITIALIZED.
        EXPECT_EQ(lWriter.WriteFrame(lFrame.GetImage(), nullptr).GetCode(), LxResult::NOT_SUPPORTED);
        EXPECT_EQ(lWriter.Close().GetCode(), LxResult::NOT_SUPPORTED);
        // Settings are held by the writer itself, so they work without a backend.
        EXPECT_TRUE(lWriter.SetAvgBitrate(1000000).IsOK());
        EXPECT_EQ(lWriter.GetAvgBitrate(), 1000000u);
    }
    {
        LxH264Decoder lDecoder;
        EXPECT_FALSE(lDecoder.IsAvailable());
        const MediaTest::FakeAccessUnit lUnit({0, 0, 0, 1, 0x65, 0x88}, true, 64, 64);
        // The refusal does not depend on the data, and Retrieve and Reset must answer the same way
        // although no unit was accepted.
        EXPECT_EQ(lDecoder.Process(&lUnit).GetCode(), LxResult::NOT_SUPPORTED);
        EXPECT_EQ(lDecoder.Retrieve(lFrame.GetImage()).GetCode(), LxResult::NOT_SUPPORTED);
        EXPECT_EQ(lDecoder.Reset().GetCode(), LxResult::NOT_SUPPORTED);
    }
    {
        // The virtual camera offers no H.264 payload without the backend.
        LxVirtualDevice lDevice;
        // Connecting works without the backend; just the H.264 choice is refused, and the device
        // can still be disconnected normally.
        ASSERT_TRUE(lDevice.Connect("virtual").IsOK());
        EXPECT_EQ(lDevice.GetParameters()->SetEnumValue("PayloadForm", "H264").GetCode(), LxResult::NOT_SUPPORTED);
        EXPECT_TRUE(lDevice.Disconnect().IsOK());
    }
}

} // namespace
