#include <LxAppUtils/LxH264Decoder.h>
#include <LxAppUtils/LxMediaFoundation.h>
#include <LxAppUtils/LxMp4Writer.h>

#include "Mp4WriterTestSupport.h"

#include <Fixtures/LogCapture.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace
{

using MediaTest::MakeFrame;

// Both sides are even, as the encoder demands; the odd-size cases further down use their own
// numbers.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

// Shared ground for the writer tests: skips them where the backend or the reading tools are
// missing, and gives each test a temporary folder of its own, since GoogleTest builds a new
// fixture object per test.
class Mp4WriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!LxAppUtilsLib::IsMediaFoundationAvailable())
        {
            // A skip in SetUp keeps the test body from running at all, so the tests need no check
            // of their own.
            GTEST_SKIP() << "the media backend is not built";
        }
        if (!MediaTest::HasTool("ffprobe") || !MediaTest::HasTool("ffmpeg"))
        {
            GTEST_SKIP() << "ffmpeg and ffprobe are needed to read the files back";
        }
    }

    // Writes frames received at the given times (µs) and closes the file.
    void WriteFile(LxMp4Writer& aWriter, const std::string& aFile, const std::vector<uint64_t>& aTimes)
    {
        LxBuffer lFirst;
        // This frame just gives Open the size and pixel type; it is not written. The loop makes
        // frame 0 again and writes it, and an empty list of times still opens and closes the file.
        MakeFrame(lFirst, kWidth, kHeight, 0, aTimes.empty() ? 0 : aTimes[0]);
        // A failed ASSERT leaves this helper but not the calling test, which goes on and fails at
        // its own checks of the file.
        ASSERT_TRUE(aWriter.Open(aFile.c_str(), lFirst.GetImage()).IsOK());
        for (size_t lIndex = 0; lIndex < aTimes.size(); ++lIndex)
        {
            LxBuffer lFrame;
            MakeFrame(lFrame, kWidth, kHeight, static_cast<uint32_t>(lIndex), aTimes[lIndex]);
            ASSERT_TRUE(aWriter.WriteFrame(lFrame.GetImage(), nullptr).IsOK());
        }
        ASSERT_TRUE(aWriter.Close().IsOK());
    }

    MediaTest::TempFolder mFolder;
};

// The facade's own checks: code, text, function name, no OS code, no state change.
TEST_F(Mp4WriterTest, FacadeChecksRefuseMissingArguments)
{
    LxMp4Writer lWriter;
    LxBuffer lFrame;
    MakeFrame(lFrame, kWidth, kHeight, 0, 1000);
    struct Case
    {
        const char* mFunction;
        const char* mMessage;
        // A plain function pointer is enough because the lambdas in the table capture nothing;
        // each gets the writer and a valid image and leaves out one argument.
        LxResult (*mCall)(LxMp4Writer&, LxImage*);
    };
    const Case lCases[] = {
        {"LxMp4Writer::Open", "No file name provided. The writer must be opened with a valid filename.",
         [](LxMp4Writer& aWriter, LxImage* aImage) { return aWriter.Open("", aImage); }},
        {"LxMp4Writer::Open",
         "No image provided. The writer needs a valid image to initialize the internal H.264 encoding.",
         [](LxMp4Writer& aWriter, LxImage*) { return aWriter.Open("x.mp4", nullptr); }},
        {"LxMp4Writer::WriteFrame", "No image provided. Cannot write frame.",
         [](LxMp4Writer& aWriter, LxImage*) { return aWriter.WriteFrame(nullptr, nullptr); }},
    };
    // One writer serves all the cases, so each case also shows that the refusal before it left the
    // writer unopened and usable.
    for (const Case& lCase : lCases)
    {
        LxTest::LogCapture lLog;
        const LxResult lResult = lCase.mCall(lWriter, lFrame.GetImage());
        EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_PARAMETER) << lCase.mMessage;
        EXPECT_EQ(lResult.GetDescription(), lCase.mMessage);
        EXPECT_EQ(lResult.GetOSCode(), 0u);
        ASSERT_EQ(lLog.GetRecords().size(), 1u);
        EXPECT_EQ(lLog.GetRecords()[0].mFunction, lCase.mFunction);
        EXPECT_FALSE(lWriter.IsOpened());
    }
    // The null image was refused before the name was used; otherwise a file would now lie in the
    // working folder.
    EXPECT_FALSE(std::filesystem::exists("x.mp4"));
}

TEST_F(Mp4WriterTest, ClosedWriterRefusesFramesAndClose)
{
    LxMp4Writer lWriter;
    LxBuffer lFrame;
    MakeFrame(lFrame, kWidth, kHeight, 0, 1000);
    // An arbitrary mark that the call must leave alone; a 0 here could not be told from a size the
    // writer had stored.
    unsigned int lDelta = 77;
    LxResult lResult = lWriter.WriteFrame(lFrame.GetImage(), &lDelta);
    EXPECT_EQ(lResult.GetCode(), LxResult::NOT_INITIALIZED);
    EXPECT_EQ(lResult.GetDescription(), "WriteFrame called on non-opened writer");
    EXPECT_EQ(lDelta, 77u) << "the out-value is only written once the writer is open";
    lResult = lWriter.Close();
    EXPECT_EQ(lResult.GetCode(), LxResult::NOT_INITIALIZED);
    EXPECT_EQ(lResult.GetDescription(), "Close called on non-opened writer");
}

TEST_F(Mp4WriterTest, DestroyingAnUnopenedWriterLogsTheCloseFailure)
{
    // Declared outside the inner block so that it is still capturing when the writer's destructor
    // runs.
    LxTest::LogCapture lLog;
    {
        LxMp4Writer lWriter;
    }
    EXPECT_EQ(lLog.Count("Close called on non-opened writer"), 1u);
}

// The three-frame timing example: frames written one frame late, with the
// reception-time gaps as durations, kept exactly in the file.
TEST_F(Mp4WriterTest, SampleTimesAndDurationsComeFromReceptionTimes)
{
    struct Case
    {
        const char* mName;
        std::vector<uint64_t> mTimes;
        std::vector<std::pair<int64_t, int64_t>> mPackets;
    };
    const Case lCases[] = {
        {"three frames", {1000000, 1033333, 1066666}, {{0, 333330}, {333330, 333330}, {666660, 333330}}},
        // One frame: written by Close at 0 with duration 0, which the file
        // shows for one frame period of the declared rate.
        {"one frame", {5000000}, {{0, 333333}}},
        // Reception time 0 is no origin: the second frame's time becomes the
        // origin and frame 2 is written at 0 too, which the file stores one
        // 100-ns unit after frame 1 (its times must increase, and a sample
        // lasts until the next one starts).
        {"zero origin", {0, 1000000, 1033333}, {{0, 1}, {1, 333329}, {333330, 333330}}},
    };
    // Frames encoded in WriteFrame, and on the writer's thread behind the
    // shortest and the longest queue: the same file.
    for (const unsigned int lDepth : {0u, 1u, LxMp4Writer::kMaxQueueDepth})
    for (const LxMp4Layout lLayout : {LxMp4LayoutStandard, LxMp4LayoutFragmented})
    {
        for (const Case& lCase : lCases)
        {
            const std::string lName = std::string(lCase.mName) + (lLayout == LxMp4LayoutStandard ? "" : " fragmented") +
                                      ", queue " + std::to_string(lDepth);
            const std::string lFile = mFolder.File(lName + ".mp4");
            LxMp4Writer lWriter;
            ASSERT_TRUE(lWriter.SetMp4Layout(lLayout).IsOK());
            ASSERT_TRUE(lWriter.SetQueueDepth(lDepth).IsOK());
            WriteFile(lWriter, lFile, lCase.mTimes);
            // A fragmented file gives its sample durations through its
            // sample times (ffprobe shows no packet durations for it).
            std::vector<std::pair<int64_t, int64_t>> lPackets = MediaTest::ProbePackets(lFile);
            std::vector<std::pair<int64_t, int64_t>> lExpected = lCase.mPackets;
            if (lLayout == LxMp4LayoutFragmented)
            {
                for (auto& lPacket : lExpected)
                {
                    lPacket.second = -1;
                }
            }
            EXPECT_EQ(lPackets, lExpected) << lName;
            EXPECT_EQ(MediaTest::Probe(lFile, "stream=time_base")["time_base"], "1/10000000");
            // The header's durations agree with the sample table, whatever
            // the origin.
            const std::string lSeconds = MediaTest::Seconds(lCase.mPackets.back().first + lCase.mPackets.back().second);
            EXPECT_EQ(MediaTest::Probe(lFile, "stream=duration")["duration"], lSeconds) << lName;
            EXPECT_EQ(MediaTest::ProbeFormat(lFile, "format=duration")["duration"], lSeconds) << lName;
        }
    }
}

TEST_F(Mp4WriterTest, WrittenFileIsAStandardMp4WithTheWrittenTiming)
{
    const std::string lFile = mFolder.File("thirty.mp4");
    // The first times are 2000000, 2034333, 2068666 and 2099999, so the gaps are 34333, 34333 and
    // 31333 µs. They vary but stay positive, and a writer that assumed a fixed rate would miss the
    // expected sum.
    std::vector<uint64_t> lTimes;
    int64_t lSum = 0;
    for (uint32_t lIndex = 0; lIndex < 30; ++lIndex)
    {
        // Irregular gaps, as a real camera delivers them.
        lTimes.push_back(2000000 + lIndex * 33333 + (lIndex % 3) * 1000);
    }
    // The gaps add up to 968657 µs, or 9686570 units; with the repeated last gap of 34333 µs the
    // file must last 10029900 units.
    for (size_t lIndex = 1; lIndex < lTimes.size(); ++lIndex)
    {
        lSum += static_cast<int64_t>(lTimes[lIndex] - lTimes[lIndex - 1]) * 10;
    }
    lSum += static_cast<int64_t>(lTimes[29] - lTimes[28]) * 10; // the last frame repeats the duration before it

    LxMp4Writer lWriter;
    WriteFile(lWriter, lFile, lTimes);
    std::map<std::string, std::string> lStream =
        MediaTest::Probe(lFile, "stream=codec_name,width,height,nb_frames,duration_ts");
    EXPECT_EQ(lStream["codec_name"], "h264");
    EXPECT_EQ(lStream["width"], std::to_string(kWidth));
    EXPECT_EQ(lStream["height"], std::to_string(kHeight));
    EXPECT_EQ(lStream["nb_frames"], "30");
    EXPECT_EQ(lStream["duration_ts"], std::to_string(lSum));
    int lCode = -1;
    // nb_frames above comes from the file's tables; -count_frames makes ffprobe decode the stream,
    // so broken picture data shows up here.
    const std::string lCount = MediaTest::Run(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
            MediaTest::Quote(lFile),
        &lCode);
    EXPECT_EQ(lCode, 0);
    EXPECT_EQ(lCount, "30\n") << "every frame decodes";

    // Decoded back, the pictures are the pattern, upright and in order.
    LxH264Decoder lDecoder;
    // One access unit per written frame, in file order, so the index of a unit is also the number
    // of its pattern.
    const std::vector<std::vector<uint8_t>> lUnits = MediaTest::ExtractAccessUnits(mFolder, lFile);
    ASSERT_EQ(lUnits.size(), 30u);
    uint32_t lDecoded = 0;
    for (const std::vector<uint8_t>& lUnit : lUnits)
    {
        LxBuffer lPayload(LxPayloadTypeH264);
        ASSERT_TRUE(lPayload.Alloc(static_cast<uint32_t>(lUnit.size())).IsOK());
        std::copy(lUnit.begin(), lUnit.end(), lPayload.GetDataPointer());
        // The payload size is set separately from the allocation; it tells how many bytes of the
        // buffer belong to the unit.
        lPayload.SetPayloadSize(static_cast<uint32_t>(lUnit.size()));
        ASSERT_TRUE(lDecoder.Process(lPayload.GetH264AccessUnit()).IsOK());
        LxBuffer lPicture;
        // A picture is demanded right after its unit. This holds only if the stream needs no later
        // frames to finish a picture, that is, without reordering.
        const LxResult lResult = lDecoder.Retrieve(lPicture.GetImage());
        ASSERT_TRUE(lResult.IsOK()) << lResult.GetCodeString().GetAscii();
        ASSERT_EQ(lPicture.GetImage()->GetWidth(), kWidth);
        ASSERT_EQ(lPicture.GetImage()->GetHeight(), kHeight);
        // Compared with the pattern of this very frame number, so swapped, repeated or upside-down
        // pictures score low. The limit of 35 dB leaves room for the loss of encoding.
        EXPECT_GT(MediaTest::PatternPsnr(*lPicture.GetImage(), lDecoded, kWidth, kHeight), 35.0)
            << "frame " << lDecoded;
        ++lDecoded;
    }
    EXPECT_EQ(lDecoded, 30u);
}

// A fragmented recording whose process is killed in the middle keeps every
// frame of its complete fragments, readable by two demuxers, with the times
// it was given.
TEST_F(Mp4WriterTest, FragmentedRecordingSurvivesItsProcessBeingKilled)
{
    const std::string lFile = mFolder.File("killed.mp4");
    // The same as 33333 µs, times 10; the child divides by 10 again when it sets reception times.
    constexpr int64_t kPeriod = 333330; // 100-ns units between frames
    const pid_t lChild = fork();
    ASSERT_GE(lChild, 0);
    // The child leaves through _exit alone: returning would let it carry on with the parent's test
    // run, and a normal exit would run cleanup inherited from the parent. Codes 2, 3 and 4 tell a
    // failed open, a failed write and running out of frames apart.
    if (lChild == 0)
    {
        // The recording process: frames as fast as it can, until it is killed.
        LxMp4Writer lWriter;
        LxBuffer lFrame;
        EXPECT_TRUE(lFrame.GetImage()->Alloc(kWidth, kHeight, LxPixelBGRa8).IsOK());
        if (!lWriter.SetMp4Layout(LxMp4LayoutFragmented).IsOK() ||
            !lWriter.Open(lFile.c_str(), lFrame.GetImage()).IsOK())
        {
            _exit(2);
        }
        for (uint32_t lIndex = 0; lIndex < 100000; ++lIndex)
        {
            MediaTest::FillPattern(*lFrame.GetImage(), lIndex);
            // The multiplication is done in 64 bits: 99999 * 333330 does not fit in 32. Frame 1
            // gets 1000000 + 33333 = 1033333 µs.
            lFrame.SetReceptionTime(1000000 + uint64_t{lIndex} * kPeriod / 10);
            if (!lWriter.WriteFrame(lFrame.GetImage(), nullptr).IsOK())
            {
                _exit(3);
            }
        }
        _exit(4);
    }

    // Killed once the file holds a few complete fragments; the limit only
    // guards against a recording that never gets there.
    int lStatus = 0;
    bool lExited = false;
    // At most 6000 waits of 20 ms, about two minutes plus the time for reading the growing file.
    for (int lWait = 0; lWait < 6000 && MediaTest::CompleteFragments(MediaTest::ReadFile(lFile)).mCount < 4; ++lWait)
    {
        // WNOHANG makes this a poll. A match means that the child ended by itself and has been
        // reaped, so it must not be signalled afterwards: its process number may already belong to
        // another process.
        if (waitpid(lChild, &lStatus, WNOHANG) == lChild)
        {
            lExited = true;
            break;
        }
        usleep(20000);
    }
    if (!lExited)
    {
        // SIGKILL cannot be caught, so neither Close nor a destructor gets to finish the file.
        kill(lChild, SIGKILL);
        ASSERT_EQ(waitpid(lChild, &lStatus, 0), lChild);
    }
    // Also fails when the child exited by itself with 2, 3 or 4, and the message then shows which.
    ASSERT_TRUE(WIFSIGNALED(lStatus)) << "the recording ended by itself with " << WEXITSTATUS(lStatus);

    // Counted again after the child's death: the file may have grown since the last poll, and from
    // now on it no longer changes.
    const MediaTest::Fragments lFragments = MediaTest::CompleteFragments(MediaTest::ReadFile(lFile));
    ASSERT_GE(lFragments.mCount, 4u);
    const std::vector<std::pair<int64_t, int64_t>> lPackets = MediaTest::ProbePackets(lFile);
    // At least, not exactly: a demuxer may also list frames of the fragment that was cut off.
    ASSERT_GE(lPackets.size(), lFragments.mSamples);
    for (size_t lIndex = 0; lIndex < lPackets.size(); ++lIndex)
    {
        // Times start at 0 and advance by exactly one period, so a lost, doubled or shifted frame
        // breaks the sequence.
        ASSERT_EQ(lPackets[lIndex].first, static_cast<int64_t>(lIndex) * kPeriod) << "frame " << lIndex;
    }
    int lCode = -1;
    const std::string lDecoded = MediaTest::Run(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
            MediaTest::Quote(lFile),
        &lCode);
    EXPECT_EQ(lCode, 0);
    EXPECT_GE(std::stoull(lDecoded), lFragments.mSamples) << "every frame of the complete fragments decodes";

    // A second demuxer and decoder, GStreamer's, gives the same frames at
    // the same times.
    if (!MediaTest::HasTool("gst-launch-1.0"))
    {
        // The ffprobe checks above have already run by now; a skip leaves out the second reader
        // alone.
        GTEST_SKIP() << "GStreamer's gst-launch-1.0 is not installed";
    }
    // With silent=false and -v, fakesink reports each buffer it receives, and grep keeps one line
    // per buffer, so counting lines counts frames.
    const std::string lGst =
        MediaTest::Run("gst-launch-1.0 filesrc location=" + MediaTest::Quote(lFile) +
                           " ! qtdemux ! avdec_h264 ! fakesink silent=false -v 2>&1 | grep -o 'chain .* pts: [0-9:.]*'",
                       &lCode);
    std::istringstream lLines(lGst);
    uint64_t lFrames = 0;
    for (std::string lLine; std::getline(lLines, lLine); ++lFrames)
    {
        unsigned lHours = 0;
        unsigned lMinutes = 0;
        double lSeconds = 0;
        // The 5 steps over "pts: " to the time itself, written as hours:minutes:seconds with a
        // fraction.
        ASSERT_EQ(std::sscanf(lLine.c_str() + lLine.rfind("pts: ") + 5, "%u:%u:%lf", &lHours, &lMinutes, &lSeconds), 3)
            << lLine;
        // Converted to 100-ns units: frame 3 is due at 999990, or 0.099999 s. The tolerance of 10
        // units is one microsecond and absorbs rounding in the printed time.
        EXPECT_NEAR((lHours * 3600.0 + lMinutes * 60.0 + lSeconds) * 1e7, double(lFrames) * kPeriod, 10.0)
            << "frame " << lFrames;
    }
    EXPECT_GE(lFrames, lFragments.mSamples);
}

// Whatever the encoder's settings, at 4 frames a second and more, the file
// on the disk holds, after every frame written, complete fragments that end
// at most a second before that frame: a recording killed at any moment loses
// no more. The encoder's own delay counts, since frames it holds are not in
// the file.
TEST_F(Mp4WriterTest, FragmentedFileOnTheDiskIsNeverMoreThanASecondBehind)
{
    const struct
    {
        uint64_t mPeriodUs;
        unsigned int mBitrate;
    } kCases[] = {{16667, 2000000}, {33333, 0}, {33333, 8000000}, {100000, 2000000}, {250000, 2000000}};
    for (const auto& lCase : kCases)
    {
        SCOPED_TRACE(std::to_string(lCase.mPeriodUs) + " us a frame, " + std::to_string(lCase.mBitrate) + " bit/s");
        const std::string lFile = mFolder.File("behind.mp4");
        LxMp4Writer lWriter;
        ASSERT_TRUE(lWriter.SetMp4Layout(LxMp4LayoutFragmented).IsOK());
        ASSERT_TRUE(lWriter.SetAvgBitrate(lCase.mBitrate).IsOK());
        LxBuffer lFrame;
        MakeFrame(lFrame, kWidth, kHeight, 0, 1000000);
        ASSERT_TRUE(lWriter.Open(lFile.c_str(), lFrame.GetImage()).IsOK());
        // Three seconds of frames, at least four.
        const uint64_t lCount = std::max<uint64_t>(4, 3000000 / lCase.mPeriodUs);
        uint64_t lWorst = 0;
        for (uint64_t lIndex = 0; lIndex < lCount; ++lIndex)
        {
            MakeFrame(lFrame, kWidth, kHeight, static_cast<uint32_t>(lIndex), 1000000 + lIndex * lCase.mPeriodUs);
            ASSERT_TRUE(lWriter.WriteFrame(lFrame.GetImage(), nullptr).IsOK());
            const uint64_t lOnDisk = MediaTest::CompleteFragments(MediaTest::ReadFile(lFile)).mSamples;
            ASSERT_LE(lOnDisk, lIndex + 1);
            lWorst = std::max(lWorst, (lIndex + 1 - lOnDisk) * lCase.mPeriodUs);
        }
        EXPECT_LE(lWorst, 1000000u) << "µs of frames not yet on the disk";
        ASSERT_TRUE(lWriter.Close().IsOK());
    }
}

TEST_F(Mp4WriterTest, FrameOfAnotherSizeIsRefusedWithoutChangingTheStream)
{
    const std::string lFile = mFolder.File("wrongsize.mp4");
    LxMp4Writer lWriter;
    LxBuffer lFirst;
    MakeFrame(lFirst, kWidth, kHeight, 0, 1000000);
    ASSERT_TRUE(lWriter.Open(lFile.c_str(), lFirst.GetImage()).IsOK());
    ASSERT_TRUE(lWriter.WriteFrame(lFirst.GetImage(), nullptr).IsOK());
    {
        LxTest::LogCapture lLog;
        LxBuffer lWrong;
        // 16 pixels wider gives the 336 of the log text below. Its time, 1010000, lies between the
        // two good frames on purpose.
        MakeFrame(lWrong, kWidth + 16, kHeight, 1, 1010000);
        const LxResult lResult = lWriter.WriteFrame(lWrong.GetImage(), nullptr);
        EXPECT_EQ(lResult.GetCode(), LxResult::NOT_SUPPORTED);
        EXPECT_EQ(lResult.GetDescription(), "Image size or pixel format different than what writer was opened with");
        const std::string lNote = "Image format different than what writer was initialized with. Pixel type: "
                                  "0x02200017, width: 336, height: 240\n";
        EXPECT_EQ(lLog.Count(lNote), 1u);
    }
    LxBuffer lSecond;
    // Had the refused frame left its time behind, the first packet would last 10000 µs, or 100000
    // units. The expected 333330 is the gap between the two accepted frames.
    MakeFrame(lSecond, kWidth, kHeight, 1, 1033333);
    ASSERT_TRUE(lWriter.WriteFrame(lSecond.GetImage(), nullptr).IsOK());
    ASSERT_TRUE(lWriter.Close().IsOK());
    const std::vector<std::pair<int64_t, int64_t>> lExpected = {{0, 333330}, {333330, 333330}};
    EXPECT_EQ(MediaTest::ProbePackets(lFile), lExpected);
}

// Frames of another pixel type with the opening size are converted, and so
// are images that belong to no buffer (they have no reception time). BGRa8
// frames are read where they are, padded lines too.
TEST_F(Mp4WriterTest, FramesOfOtherPixelTypesAndFreeImagesAreAccepted)
{
    const std::string lFile = mFolder.File("mono.mp4");
    LxMp4Writer lWriter;
    LxBuffer lFirst;
    MakeFrame(lFirst, kWidth, kHeight, 0, 1000000);
    ASSERT_TRUE(lWriter.Open(lFile.c_str(), lFirst.GetImage()).IsOK());
    LxBuffer lMono;
    ASSERT_TRUE(lMono.GetImage()->Alloc(kWidth, kHeight, LxPixelMono8).IsOK());
    std::fill_n(lMono.GetImage()->GetDataPointer(), kWidth * kHeight, uint8_t{128});
    lMono.SetReceptionTime(1033333);
    LxImage lFree;
    ASSERT_TRUE(lFree.Alloc(kWidth, kHeight, LxPixelBGRa8).IsOK());
    MediaTest::FillPattern(lFree, 2);
    LxBuffer lPadded;
    ASSERT_TRUE(lPadded.GetImage()->Alloc(kWidth, kHeight, LxPixelBGRa8, 52, 0, 0).IsOK());
    MediaTest::FillPattern(*lPadded.GetImage(), 3);
    lPadded.SetReceptionTime(1100000);
    EXPECT_TRUE(lWriter.WriteFrame(lFirst.GetImage(), nullptr).IsOK());
    EXPECT_TRUE(lWriter.WriteFrame(lMono.GetImage(), nullptr).IsOK());
    EXPECT_TRUE(lWriter.WriteFrame(&lFree, nullptr).IsOK());
    EXPECT_TRUE(lWriter.WriteFrame(lPadded.GetImage(), nullptr).IsOK());
    ASSERT_TRUE(lWriter.Close().IsOK());
    EXPECT_EQ(MediaTest::ProbePackets(lFile).size(), 4u);

    LxH264Decoder lDecoder;
    const std::vector<std::vector<uint8_t>> lUnits = MediaTest::ExtractAccessUnits(mFolder, lFile);
    ASSERT_EQ(lUnits.size(), 4u);
    const int lPatterns[] = {0, -1, 2, 3};
    for (size_t lIndex = 0; lIndex < lUnits.size(); ++lIndex)
    {
        LxBuffer lPayload(LxPayloadTypeH264);
        ASSERT_TRUE(lPayload.Alloc(static_cast<uint32_t>(lUnits[lIndex].size())).IsOK());
        std::copy(lUnits[lIndex].begin(), lUnits[lIndex].end(), lPayload.GetDataPointer());
        lPayload.SetPayloadSize(static_cast<uint32_t>(lUnits[lIndex].size()));
        ASSERT_TRUE(lDecoder.Process(lPayload.GetH264AccessUnit()).IsOK());
        LxBuffer lPicture;
        ASSERT_TRUE(lDecoder.Retrieve(lPicture.GetImage()).IsOK());
        if (lPatterns[lIndex] >= 0)
        {
            EXPECT_GT(MediaTest::PatternPsnr(*lPicture.GetImage(), static_cast<uint32_t>(lPatterns[lIndex]), kWidth,
                                             kHeight),
                      35.0)
                << "frame " << lIndex;
        }
    }
}

// A failed open leaves no file of its own, keeps a file that was there
// before, leaves the writer closed and sets the last-error text; the failed
// step is logged with its call.
TEST_F(Mp4WriterTest, FailedOpenLeavesNoFileAndSetsTheLastError)
{
    constexpr const char* kEncoderCause =
        "Most likely cause is the image size not being supported by the FFmpeg libx264 H.264 encoder";
    const std::string lExisting = mFolder.File("existing.mp4");
    // The temporary stream closes at the end of this statement, so the text is on disk before any
    // writer touches the file.
    std::ofstream(lExisting) << "keep";
    struct Case
    {
        const char* mName;
        std::string mFile;
        uint32_t mWidth;
        uint32_t mHeight;
        const char* mFailedCall;
        // True where the path must still exist after the failed open: a file that was there
        // before, or a device.
        bool mKept;
        // The likely cause in the last-error text.
        const char* mCause;
    };
    // Two kinds of cause: the encoder refuses the frame size, or the system refuses the file. The
    // last-error text has to name the right one, though the result code is the same for all.
    const Case lCases[] = {
        // The encoder takes even sizes only.
        {"odd size", mFolder.File("odd.mp4"), 321, 241,
         "H264Encoder::Open( frame size: even width and height up to 16384 )", false, kEncoderCause},
        {"unwritable folder", mFolder.File("missing/folder/x.mp4"), kWidth, kHeight,
         "open( aFileName, O_WRONLY | O_CREAT | O_TRUNC )", false,
         "The file could not be written: No such file or directory"},
        {"existing file", lExisting, 321, 241, "H264Encoder::Open( frame size: even width and height up to 16384 )",
         true, kEncoderCause},
        // A device that takes no data: the failure comes after the file was
        // opened, and a device is never removed.
        {"full device", "/dev/full", kWidth, kHeight, "write( file )", true,
         "The file could not be written: No space left on device"},
    };
    for (const Case& lCase : lCases)
    {
        LxTest::LogCapture lLog;
        LxMp4Writer lWriter;
        LxBuffer lFrame;
        MakeFrame(lFrame, lCase.mWidth, lCase.mHeight, 0, 1000);
        const LxResult lResult = lWriter.Open(lCase.mFile.c_str(), lFrame.GetImage());
        EXPECT_EQ(lResult.GetCode(), LxResult::CANNOT_OPEN_FILE) << lCase.mName;
        // The error number after 0x differs from case to case, so the fixed beginning is all that
        // is compared.
        EXPECT_EQ(std::string(lResult.GetDescription().GetAscii()).rfind("Error initializing sink writer: 0x", 0), 0u);
        EXPECT_FALSE(lWriter.IsOpened());
        if (lCase.mKept)
        {
            EXPECT_TRUE(std::filesystem::exists(lCase.mFile)) << lCase.mName;
            if (lCase.mFile == lExisting)
            {
                // Existence alone would not do: a file opened with O_TRUNC would still be there,
                // but empty.
                EXPECT_EQ(MediaTest::ReadFile(lCase.mFile), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
            }
        }
        else
        {
            EXPECT_FALSE(std::filesystem::exists(lCase.mFile)) << lCase.mName;
        }
        LxString lLastError;
        lWriter.GetLastError(lLastError);
        EXPECT_EQ(lLastError, LxString(std::string("Could not initialize MP4 writer:\r\n") + lCase.mCause))
            << lCase.mName;
        // Other records may surround the one wanted, so the log is searched for the failed call,
        // then checked for priority and function name.
        bool lStepLogged = false;
        for (const QxUtilsLib::LogRecord& lRecord : lLog.GetRecords())
        {
            if (lRecord.mMessage.rfind(std::string("Media Foundation error on ") + lCase.mFailedCall + ": 0x", 0) == 0)
            {
                lStepLogged = lRecord.mPriority == QxUtilsLib::PriorityError &&
                              lRecord.mFunction == "LxAppUtilsLib::Mp4WriterFFmpeg::InitializeSinkWriter";
            }
        }
        EXPECT_TRUE(lStepLogged) << lCase.mName;
        // The text stays until it is reset, and the reset must leave it empty.
        lWriter.ResetLastError();
        lWriter.GetLastError(lLastError);
        EXPECT_TRUE(lLastError.IsEmpty());
    }
}

// When the file cannot grow, the write of a frame fails (that frame is
// lost) and completing the file fails, which Close reports as OK with the
// reason in the last-error text.
TEST_F(Mp4WriterTest, WriteAndFinalizeFailuresWhenTheFileCannotGrow)
{
    const std::string lFile = mFolder.File("limited.mp4");
    LxMp4Writer lWriter;
    LxBuffer lFrame;
    // The file is opened before the limit is set, so that the failure strikes while frames are
    // written and not in Open.
    ASSERT_TRUE(lFrame.GetImage()->Alloc(kWidth, kHeight, LxPixelBGRa8).IsOK());
    ASSERT_TRUE(lWriter.Open(lFile.c_str(), lFrame.GetImage()).IsOK());

    // Files of this process may not grow beyond 64 KiB from here on.
    rlimit lPrevious = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &lPrevious), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the writer can report.
    const auto lPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lLimit = lPrevious;
    // Just the soft limit is lowered; the hard one stays, because an unprivileged process could
    // not raise it again afterwards.
    lLimit.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lLimit), 0);

    LxResult lResult;
    uint32_t lSeed = 7;
    // Stops at the first failed write. The loop relies on a newly made result being OK, and 300
    // frames are a bound for the case that no write fails.
    for (uint32_t lIndex = 0; lIndex < 300 && lResult.IsOK(); ++lIndex)
    {
        // Noise hardly compresses, so the encoded data reaches 64 KiB after few frames. The top
        // byte is taken because the low bits of such a generator repeat in short cycles.
        for (uint32_t lByte = 0; lByte < kWidth * kHeight * 4; ++lByte)
        {
            lSeed = lSeed * 1103515245 + 12345;
            lFrame.GetImage()->GetDataPointer()[lByte] = static_cast<uint8_t>(lSeed >> 24);
        }
        lFrame.SetReceptionTime(1000000 + lIndex * 33333);
        lResult = lWriter.WriteFrame(lFrame.GetImage(), nullptr);
    }
    // Read and cleared before Close, so the text found afterwards can come from Close alone.
    LxString lLastError;
    lWriter.GetLastError(lLastError);
    lWriter.ResetLastError();
    LxTest::LogCapture lLog;
    const LxResult lClosed = lWriter.Close();
    LxString lFinalizeError;
    lWriter.GetLastError(lFinalizeError);
    // Limit and handler are put back before the first ASSERT: a failing one returns at once and
    // would leave the limit in force for later tests.
    setrlimit(RLIMIT_FSIZE, &lPrevious);
    std::signal(SIGXFSZ, lPreviousHandler);

    ASSERT_EQ(lResult.GetCode(), LxResult::GENERIC_ERROR);
    EXPECT_EQ(lLastError, "File too large");
    // 0xFFFFFFE5 is -27 as a signed 32-bit number, the negated errno EFBIG, whose text is "File
    // too large".
    EXPECT_EQ(lResult.GetDescription(), LxString("Error writing frame: 0xFFFFFFE5 - File too large:"));
    // Close still returns OK and leaves the writer closed; a caller who wants to know whether the
    // file is complete has to look at the last error.
    EXPECT_TRUE(lClosed.IsOK());
    EXPECT_FALSE(lWriter.IsOpened());
    EXPECT_FALSE(lFinalizeError.IsEmpty());
    bool lFinalizeLogged = false;
    for (const std::string& lMessage : lLog.GetMessages())
    {
        lFinalizeLogged = lFinalizeLogged || lMessage.rfind("Error finalizing writer: 0x", 0) == 0;
    }
    EXPECT_TRUE(lFinalizeLogged);
}

// However the encoder's thread is behind, a recording whose file cannot grow
// is reported as failed exactly once: by the WriteFrame that finds a frame
// lost, or, when none did, by Close. Nothing is ever answered with OK alone.
TEST_F(Mp4WriterTest, FailureOfAQueuedFrameIsReportedByTheNextCallOrClose)
{
    for (const unsigned int lDepth : {0u, 1u, LxMp4Writer::kMaxQueueDepth})
    for (const uint32_t lFrames : {2u, 40u})
    {
        SCOPED_TRACE("queue " + std::to_string(lDepth) + ", " + std::to_string(lFrames) + " frames");
        const std::string lFile = mFolder.File("stuck.mp4");
        LxMp4Writer lWriter;
        ASSERT_TRUE(lWriter.SetQueueDepth(lDepth).IsOK());
        LxBuffer lFrame;
        MakeFrame(lFrame, kWidth, kHeight, 0, 1000000);
        ASSERT_TRUE(lWriter.Open(lFile.c_str(), lFrame.GetImage()).IsOK());

        // The file may not grow beyond what Open wrote.
        rlimit lPrevious = {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &lPrevious), 0);
        const auto lPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lLimit = lPrevious;
        lLimit.rlim_cur = std::filesystem::file_size(lFile);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lLimit), 0);
        uint32_t lFailedWrites = 0;
        LxResult lWrite;
        for (uint32_t lIndex = 0; lIndex < lFrames && lFailedWrites == 0; ++lIndex)
        {
            MakeFrame(lFrame, kWidth, kHeight, lIndex, 1000000 + lIndex * 33333);
            lWrite = lWriter.WriteFrame(lFrame.GetImage(), nullptr);
            lFailedWrites += lWrite.IsOK() ? 0 : 1;
        }
        const LxResult lClosed = lWriter.Close();
        setrlimit(RLIMIT_FSIZE, &lPrevious);
        std::signal(SIGXFSZ, lPreviousHandler);

        const LxResult& lFailure = lFailedWrites > 0 ? lWrite : lClosed;
        EXPECT_EQ(lFailure.GetCode(), LxResult::GENERIC_ERROR);
        EXPECT_NE(lFailure.GetDescription().GetString().find("File too large"), std::string::npos)
            << lFailure.GetDescription().GetAscii();
        EXPECT_EQ(lClosed.IsOK(), lFailedWrites > 0) << "reported once";
        LxString lLastError;
        lWriter.GetLastError(lLastError);
        EXPECT_EQ(lLastError, "File too large");
        EXPECT_FALSE(lWriter.IsOpened());
    }
}

// The queue depth is checked by the facade and kept for the next Open.
TEST_F(Mp4WriterTest, QueueDepthIsCheckedAndKept)
{
    LxMp4Writer lWriter;
    EXPECT_EQ(lWriter.GetQueueDepth(), LxMp4Writer::kDefaultQueueDepth);
    for (const unsigned int lDepth : {0u, LxMp4Writer::kMaxQueueDepth})
    {
        EXPECT_TRUE(lWriter.SetQueueDepth(lDepth).IsOK());
        EXPECT_EQ(lWriter.GetQueueDepth(), lDepth);
    }
    LxTest::LogCapture lLog;
    const LxResult lResult = lWriter.SetQueueDepth(LxMp4Writer::kMaxQueueDepth + 1);
    EXPECT_EQ(lResult.GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lResult.GetDescription(), "The queue depth is 0 to 16 frames.");
    EXPECT_EQ(lWriter.GetQueueDepth(), LxMp4Writer::kMaxQueueDepth);
}

// The staging buffer is allocated by the first Open (the note once) and
// reused by an Open of the same size; opening an open writer completes the
// earlier file first.
TEST_F(Mp4WriterTest, SecondOpenReusesStagingAndCompletesTheEarlierFile)
{
    const std::string lFirstFile = mFolder.File("first.mp4");
    const std::string lSecondFile = mFolder.File("second.mp4");
    const std::string lNote = "Image format different than what writer was initialized with. Pixel type: "
                              "0x02200017, width: 320, height: 240\n";
    LxMp4Writer lWriter;
    LxBuffer lFrame;
    MakeFrame(lFrame, kWidth, kHeight, 0, 1000000);
    {
        LxTest::LogCapture lLog;
        ASSERT_TRUE(lWriter.Open(lFirstFile.c_str(), lFrame.GetImage()).IsOK());
        EXPECT_EQ(lLog.Count(lNote), 1u);
    }
    for (uint32_t lIndex = 0; lIndex < 3; ++lIndex)
    {
        MakeFrame(lFrame, kWidth, kHeight, lIndex, 1000000 + lIndex * 33333);
        ASSERT_TRUE(lWriter.WriteFrame(lFrame.GetImage(), nullptr).IsOK());
    }
    {
        LxTest::LogCapture lLog;
        ASSERT_TRUE(lWriter.Open(lSecondFile.c_str(), lFrame.GetImage()).IsOK());
        EXPECT_EQ(lLog.Count(lNote), 0u);
        EXPECT_EQ(lLog.Count("Closing MP4 writer for " + lFirstFile), 1u);
    }
    ASSERT_TRUE(lWriter.Close().IsOK());
    EXPECT_EQ(MediaTest::ProbePackets(lFirstFile).size(), 3u) << "the earlier file is complete";
}

// A file name is always a local file, never one of FFmpeg's protocols.
TEST_F(Mp4WriterTest, FileNamesAreLocalFiles)
{
    const std::filesystem::path lPrevious = std::filesystem::current_path();
    // The name has to be relative, as a leading folder would hide the "pipe:" prefix, so the
    // working folder is moved to the temporary one. From here to the way back the checks are
    // EXPECT, which do not return early.
    std::filesystem::current_path(mFolder.GetPath());
    {
        LxMp4Writer lWriter;
        LxBuffer lFrame;
        MakeFrame(lFrame, kWidth, kHeight, 0, 1000000);
        // FFmpeg would read this name as its pipe protocol and send the data to standard output;
        // here it must become a file called "pipe:1".
        EXPECT_TRUE(lWriter.Open("pipe:1", lFrame.GetImage()).IsOK());
        EXPECT_TRUE(lWriter.WriteFrame(lFrame.GetImage(), nullptr).IsOK());
        EXPECT_TRUE(lWriter.Close().IsOK());
    }
    std::filesystem::current_path(lPrevious);
    // The "file:" prefix makes ffprobe take the rest as a path too, whatever colons it contains.
    EXPECT_EQ(MediaTest::ProbePackets("file:" + mFolder.File("pipe:1")).size(), 1u);
}

TEST_F(Mp4WriterTest, OpenAndCloseWithoutFrames)
{
    const std::string lFile = mFolder.File("empty.mp4");
    LxTest::LogCapture lLog;
    LxMp4Writer lWriter;
    LxBuffer lFrame;
    MakeFrame(lFrame, kWidth, kHeight, 0, 1000000);
    ASSERT_TRUE(lWriter.Open(lFile.c_str(), lFrame.GetImage()).IsOK());
    EXPECT_TRUE(lWriter.IsOpened());
    EXPECT_TRUE(lWriter.Close().IsOK());
    EXPECT_FALSE(lWriter.IsOpened());
    EXPECT_EQ(lLog.Count("Closing MP4 writer for " + lFile), 1u);
    // A recording without frames is no error: Close succeeds, and the file can be probed but holds
    // no packets.
    EXPECT_TRUE(MediaTest::ProbePackets(lFile).empty());
}

// The bit rate is taken at Open: a change while open waits for the next file.
TEST_F(Mp4WriterTest, AvgBitrateTakesEffectAtTheNextOpen)
{
    LxMp4Writer lWriter;
    EXPECT_EQ(lWriter.GetAvgBitrate(), 2000000u);
    // Writes 30 frames of noise to one file. An ASSERT in here leaves the lambda, not the test, so
    // the size checks below may still run after a failure.
    auto lWriteNoise = [&](const std::string& aFile, bool aRaiseWhileOpen) {
        LxBuffer lFrame;
        ASSERT_TRUE(lFrame.GetImage()->Alloc(kWidth, kHeight, LxPixelBGRa8).IsOK());
        ASSERT_TRUE(lWriter.Open(aFile.c_str(), lFrame.GetImage()).IsOK());
        if (aRaiseWhileOpen)
        {
            // Raised after Open: if it took effect at once, the first file would grow far past its
            // limit of 100000 bytes.
            ASSERT_TRUE(lWriter.SetAvgBitrate(8000000).IsOK());
        }
        // Both files start from the same seed and so get the same pictures, which leaves the bit
        // rate as the one difference between them.
        uint32_t lSeed = 12345;
        for (uint32_t lIndex = 0; lIndex < 30; ++lIndex)
        {
            uint8_t* lData = lFrame.GetImage()->GetDataPointer();
            for (uint32_t lByte = 0; lByte < kWidth * kHeight * 4; ++lByte)
            {
                lSeed = lSeed * 1103515245 + 12345;
                lData[lByte] = static_cast<uint8_t>(lSeed >> 24);
            }
            lFrame.SetReceptionTime(1000000 + lIndex * 33333);
            ASSERT_TRUE(lWriter.WriteFrame(lFrame.GetImage(), nullptr).IsOK());
        }
        ASSERT_TRUE(lWriter.Close().IsOK());
    };
    ASSERT_TRUE(lWriter.SetAvgBitrate(200000).IsOK());
    lWriteNoise(mFolder.File("low.mp4"), true);
    // The getter shows the new value at once, although the file just written was still encoded at
    // the old one.
    EXPECT_EQ(lWriter.GetAvgBitrate(), 8000000u);
    lWriteNoise(mFolder.File("high.mp4"), false);
    const uintmax_t lLow = std::filesystem::file_size(mFolder.File("low.mp4"));
    const uintmax_t lHigh = std::filesystem::file_size(mFolder.File("high.mp4"));
    // One second of noise: about 25 kB at 200 kbit/s, about 1 MB at 8 Mbit/s.
    EXPECT_LT(lLow, 100000u);
    // The rates differ by a factor of 40; asking for 4 leaves room for an encoder that does not
    // hit its target exactly.
    EXPECT_GT(lHigh, 4 * lLow);
    // Zero is accepted and stored as it is; no file is opened with it here.
    EXPECT_TRUE(lWriter.SetAvgBitrate(0).IsOK());
    EXPECT_EQ(lWriter.GetAvgBitrate(), 0u);
}

// The out-value reports the growth of the file on disk since the last report.
// Without a queue the file grows only inside WriteFrame, so the reports add
// up to its size; with one it grows in the background as well, so they add
// up to a size between the ones it had before and after the call.
TEST_F(Mp4WriterTest, FileSizeDeltasAddUpToTheDataOnDisk)
{
    for (const unsigned int lDepth : {0u, LxMp4Writer::kDefaultQueueDepth})
    {
        SCOPED_TRACE("queue depth " + std::to_string(lDepth));
        const std::string lFile = mFolder.File("growth.mp4");
        LxMp4Writer lWriter;
        ASSERT_TRUE(lWriter.SetQueueDepth(lDepth).IsOK());
        LxBuffer lFrame;
        MakeFrame(lFrame, kWidth, kHeight, 0, 1000000);
        ASSERT_TRUE(lWriter.Open(lFile.c_str(), lFrame.GetImage()).IsOK());
        uint64_t lTotal = 0;
        uint64_t lLastSize = std::filesystem::file_size(lFile);
        for (uint32_t lIndex = 0; lIndex < 120; ++lIndex)
        {
            MakeFrame(lFrame, kWidth, kHeight, lIndex, 1000000 + lIndex * 33333);
            unsigned int lDelta = 99;
            ASSERT_TRUE(lWriter.WriteFrame(lFrame.GetImage(), &lDelta).IsOK());
            lTotal += lDelta;
            const uint64_t lSize = std::filesystem::file_size(lFile);
            if (lDepth == 0)
            {
                EXPECT_EQ(lTotal, lSize) << "frame " << lIndex;
            }
            else
            {
                EXPECT_GE(lTotal, lLastSize) << "frame " << lIndex;
                EXPECT_LE(lTotal, lSize) << "frame " << lIndex;
            }
            lLastSize = lSize;
        }
        EXPECT_GT(lTotal, 0u);
        ASSERT_TRUE(lWriter.Close().IsOK());
        EXPECT_GE(std::filesystem::file_size(lFile), lLastSize);
    }
}

// Each writer starts the backend for its life; the start-ups are counted.
TEST_F(Mp4WriterTest, WritersStartAndStopTheBackend)
{
    const LxMediaBackendApi* lBackend = MediaTest::Backend();
    ASSERT_NE(lBackend, nullptr);
    // Other holders may be active in this process, so the test compares with this starting count
    // and not with 0.
    const uint32_t lBefore = lBackend->GetStartupCount();
    {
        LxMp4Writer lFirst;
        LxMp4Writer lSecond;
        // Constructing is enough: neither writer has been opened, yet each counts as one start-up
        // until its destructor gives it back.
        EXPECT_EQ(lBackend->GetStartupCount(), lBefore + 2);
    }
    EXPECT_EQ(lBackend->GetStartupCount(), lBefore);
}

} // namespace
