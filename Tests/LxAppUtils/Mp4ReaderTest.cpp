// LxMp4Reader: the access units of recorded files, in both layouts, decoded
// back; and its failures.

#include "Mp4WriterTestSupport.h"

#include <LxAppUtils/LxH264Decoder.h>
#include <LxAppUtils/LxMp4Reader.h>
#include <LxAppUtils/LxMp4Writer.h>
#include <LxSdk/LxBuffer.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
// Checked against both the number of units read and the number of pictures decoded.
constexpr uint32_t kFrames = 40;
// The frames' reception times are 40 ms apart.
constexpr uint64_t kPeriodUs = 40000;

// Records pattern files for the reader tests and skips them when the backend is absent, since the
// writer, reader and decoder all need it.
class Mp4ReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!LxAppUtilsLib::IsMediaFoundationAvailable())
        {
            GTEST_SKIP() << "the media backend is not built";
        }
    }

    // Writes kFrames pattern frames in the given layout and returns the file's path. Problems are
    // recorded with EXPECT, so the path comes back even after a failed write and the reader's own
    // checks then follow.
    std::string Record(LxMp4Layout aLayout)
    {
        const std::string lFile =
            mFolder.File(aLayout == LxMp4LayoutStandard ? "standard.mp4" : "fragmented.mp4");
        LxMp4Writer lWriter;
        EXPECT_TRUE(lWriter.SetMp4Layout(aLayout).IsOK());
        for (uint32_t lIndex = 0; lIndex < kFrames; ++lIndex)
        {
            LxBuffer lFrame;
            // Times start at 1000000 microseconds, not at zero: frame 3 is stamped 1120000. The
            // reader tests expect the first unit at 0, so this offset must not survive in the
            // file.
            MediaTest::MakeFrame(lFrame, kWidth, kHeight, lIndex, 1000000 + lIndex * kPeriodUs);
            if (lIndex == 0)
            {
                // Open takes the first frame's image, so it cannot be called before that frame is
                // made.
                EXPECT_TRUE(lWriter.Open(lFile.c_str(), lFrame.GetImage()).IsOK());
            }
            EXPECT_TRUE(lWriter.WriteFrame(lFrame.GetImage(), nullptr).IsOK());
        }
        // The recording has to be closed before anyone reads it: in the standard layout the index
        // is completed only here.
        EXPECT_TRUE(lWriter.Close().IsOK());
        return lFile;
    }

    MediaTest::TempFolder mFolder;
};

// Runs the same test once for each layout, which GetParam() supplies.
class Mp4ReaderLayout : public Mp4ReaderTest, public ::testing::WithParamInterface<LxMp4Layout>
{
};

TEST_P(Mp4ReaderLayout, EveryRecordedFrameComesBackAndDecodes)
{
    LxMp4Reader lReader;
    ASSERT_TRUE(lReader.IsAvailable());
    ASSERT_TRUE(lReader.Open(Record(GetParam()).c_str()).IsOK());
    EXPECT_TRUE(lReader.IsOpened());
    LxH264Decoder lDecoder;
    LxBuffer lUnit;
    LxBuffer lPicture;
    uint32_t lUnits = 0;
    uint32_t lPictures = 0;
    LxResult lRead;
    // The loop ends at the first result that is not OK. It is kept in lRead so that the check
    // afterwards can tell the regular end from a failure.
    while ((lRead = lReader.Read(&lUnit)).IsOK())
    {
        ASSERT_EQ(lUnit.GetPayloadType(), LxPayloadTypeH264);
        const ILxH264AccessUnit* lAccessUnit = lUnit.GetH264AccessUnit();
        ASSERT_NE(lAccessUnit, nullptr);
        if (lUnits == 0)
        {
            // The parameter sets come with the first key frame.
            ASSERT_TRUE(lAccessUnit->HasGeometry());
            EXPECT_EQ(lAccessUnit->GetWidth(), kWidth);
            EXPECT_EQ(lAccessUnit->GetHeight(), kHeight);
            EXPECT_EQ(lUnit.GetTimestamp(), 0u);
        }
        else
        {
            // 100-ns units: the reception-time gaps the writer kept.
            EXPECT_EQ(lUnit.GetTimestamp(), uint64_t{lUnits} * kPeriodUs * 10) << "access unit " << lUnits;
        }
        // The standard layout's index keeps every duration; a fragment's
        // samples leave them to the times.
        if (GetParam() == LxMp4LayoutStandard)
        {
            // 40000 microseconds are 400000 units of 100 ns. The last frame is held to this too,
            // although no later frame follows to measure it by.
            EXPECT_EQ(lUnit.GetDuration(), kPeriodUs * 10) << "access unit " << lUnits;
        }
        ++lUnits;
        ASSERT_TRUE(lDecoder.Process(lAccessUnit).IsOK()) << "access unit " << lUnits;
        LxResult lRetrieved;
        // Drains the decoder after each unit. Pictures are counted apart from units, so lPictures
        // names the right pattern frame even if one comes out later than its unit.
        while ((lRetrieved = lDecoder.Retrieve(lPicture.GetImage())).IsOK() ||
               lRetrieved.GetCode() == LxResult::OUTPUT_INCOMPLETE)
        {
            EXPECT_GT(MediaTest::PatternPsnr(*lPicture.GetImage(), lPictures, kWidth, kHeight), 30.0)
                << "picture " << lPictures;
            ++lPictures;
        }
    }
    EXPECT_EQ(lRead.GetCode(), LxResult::NO_MORE_ITEM);
    EXPECT_EQ(lUnits, kFrames);
    // No end-of-stream unit is fed, so all 40 pictures have to come out of the normal read loop.
    EXPECT_EQ(lPictures, kFrames);
    // Read on after the end: still the end.
    EXPECT_EQ(lReader.Read(&lUnit).GetCode(), LxResult::NO_MORE_ITEM);
    lReader.Close();
    EXPECT_FALSE(lReader.IsOpened());
}

// The lambda names the two runs Standard and Fragmented in the test output. Such names must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(BothLayouts, Mp4ReaderLayout,
                         ::testing::Values(LxMp4LayoutStandard, LxMp4LayoutFragmented),
                         [](const ::testing::TestParamInfo<LxMp4Layout>& aInfo)
                         { return aInfo.param == LxMp4LayoutStandard ? "Standard" : "Fragmented"; });

TEST_F(Mp4ReaderTest, FailuresNameTheFileAndLeaveTheBuffer)
{
    LxMp4Reader lReader;
    LxBuffer lUnit;
    // The reader is not open for either of these two reads, yet their codes differ: a null buffer
    // is reported as a bad argument before the state is looked at.
    EXPECT_EQ(lReader.Read(&lUnit).GetCode(), LxResult::NOT_INITIALIZED);
    EXPECT_EQ(lReader.Read(nullptr).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lReader.Open("").GetCode(), LxResult::INVALID_PARAMETER);

    const std::string lMissing = mFolder.File("missing.mp4");
    LxResult lResult = lReader.Open(lMissing.c_str());
    EXPECT_EQ(lResult.GetCode(), LxResult::CANNOT_OPEN_FILE);
    EXPECT_NE(lResult.GetDescription().GetString().find(lMissing), std::string::npos)
        << lResult.GetDescription();

    const std::string lText = mFolder.File("text.mp4");
    // The temporary stream closes at the end of the statement, so the text is on disk before Open
    // reads it.
    std::ofstream(lText) << "not a movie at all\n";
    EXPECT_EQ(lReader.Open(lText.c_str()).GetCode(), LxResult::CANNOT_OPEN_FILE);
    EXPECT_FALSE(lReader.IsOpened());
    // A failed Open leaves the reader as if it had never been opened, and the buffer passed to
    // Read stays empty.
    EXPECT_EQ(lReader.Read(&lUnit).GetCode(), LxResult::NOT_INITIALIZED);
    EXPECT_EQ(lUnit.GetPayloadSize(), 0u);
}

// A recording cut short in the standard layout has no index: it cannot be
// read, and says so.
TEST_F(Mp4ReaderTest, ATruncatedStandardFileIsRefused)
{
    const std::string lFile = Record(LxMp4LayoutStandard);
    std::string lBytes;
    {
        std::ifstream lIn(lFile, std::ios::binary);
        lBytes.assign(std::istreambuf_iterator<char>(lIn), {});
    }
    const std::string lCut = mFolder.File("cut.mp4");
    // Keeps the first half only. The standard layout has its index written on closing, behind the
    // media data, so the cut removes it. The temporary closes the file before the reader opens it.
    std::ofstream(lCut, std::ios::binary)
        .write(lBytes.data(), static_cast<std::streamsize>(lBytes.size() / 2));
    LxMp4Reader lReader;
    EXPECT_EQ(lReader.Open(lCut.c_str()).GetCode(), LxResult::CANNOT_OPEN_FILE);
}

} // namespace
