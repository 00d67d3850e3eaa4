// The buffer log: missing-block texts, buffer lines, the multi-part and chunk
// sections, exactly as the application receives them.

#include "Fixtures/ScriptedStream.h"

#include <LxAppUtils/LxBinaryFormat.h>
#include <LxAppUtils/LxDisplayThread.h>
#include <QxUtils/QxLFSR.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using LxTest::DisplayEvent;
using LxTest::ScriptedChunk;
using LxTest::ScriptedPayload;

namespace
{

// Sends scripted payloads through a recording display thread and compares the texts it logs with
// expected ones. Each test sets the log flags, then calls LogsOf, which starts the thread, pushes
// the payloads, stops the thread again and returns the log texts in the order they came. Expected
// lines are written out by hand, while the hex dumps inside them come from LxBinaryFormat, so the
// tests fix which bytes are dumped and where, not how a dump looks. The teardown checks that no
// buffer stayed with the application.
ScriptedPayload Image(uint64_t aBlockID, bool aExtended = false)
{
    ScriptedPayload lPayload;
    lPayload.mBlockID = aBlockID;
    lPayload.mExtendedID = aExtended;
    return lPayload;
}

// Counts up from aFirst and wraps after 255. Bytes(65, 0x20) runs from 0x20 to 0x60, so
// neighbouring bytes differ and a shifted dump would show.
std::vector<uint8_t> Bytes(size_t aCount, uint8_t aFirst)
{
    std::vector<uint8_t> lBytes(aCount);
    for (size_t lIndex = 0; lIndex < aCount; lIndex++)
    {
        lBytes[lIndex] = static_cast<uint8_t>(aFirst + lIndex);
    }
    return lBytes;
}

// Dumps the first aCount bytes, which must not be more than aBytes holds; nothing here checks
// that. Dump(l65, 64) leaves out the last of the 65 bytes.
std::string Dump(const std::vector<uint8_t>& aBytes, size_t aCount)
{
    return LxBinaryFormat("    ", aBytes.data(), static_cast<unsigned int>(aCount), 0).GetString();
}

class DisplayThreadLog : public ::testing::Test
{
protected:
    // LogsOf has already stopped the thread, so this second stop must succeed on a stopped thread
    // too; it matters when a test ends early.
    void TearDown() override
    {
        ASSERT_TRUE(mDisplay.Stop(true).IsOK());
        EXPECT_EQ(mRig.GetPipeline().GetBufferCounts().mInApplication, 0u);
    }

    // Runs the payloads through the thread and returns the log texts.
    std::vector<std::string> LogsOf(const std::vector<ScriptedPayload>& aPayloads)
    {
        EXPECT_TRUE(mDisplay.Start(&mRig.GetPipeline(), nullptr).IsOK());
        mRig.GetStream().Push(aPayloads);
        // Waits for Retrieved and not for Done, because a failed buffer that is not kept never
        // gets its Done callback. The events are read only after Stop(true), when no more can be
        // added. They pile up over the life of mDisplay, so a second call in one test would return
        // the texts of the first again.
        EXPECT_TRUE(mDisplay.WaitFor(DisplayEvent::Retrieved, aPayloads.size()));
        EXPECT_TRUE(mDisplay.Stop(true).IsOK());
        std::vector<std::string> lTexts;
        for (const DisplayEvent& lEvent : mDisplay.GetEvents(DisplayEvent::Log))
        {
            lTexts.push_back(lEvent.mText);
        }
        return lTexts;
    }

    LxTest::ScriptedPipeline mRig;
    LxTest::RecordingDisplayThread mDisplay;
};

// Two payloads sent one after the other, and the text the step from the first ID to the second
// must cause.
struct MissingCase
{
    uint64_t mPrevious;
    uint64_t mCurrent;
    const char* mText; // null: no text
    // Applies to both payloads of the pair; cases that leave it out use 16-bit IDs.
    bool mExtended = false;
};

TEST_F(DisplayThreadLog, MissingBlocksAreReportedBetweenNonConsecutiveIDs)
{
    // The text names the two IDs around the gap, not the missing ones: for 0x10 and 0x13 the lost
    // blocks are 0x11 and 0x12. A repeated ID such as 0x5 after 0x5 counts as a gap too, and so
    // does 0xFFFF followed by 0x2, because the wrap leads to 1.
    const std::vector<MissingCase> lCases = {
        {0x10, 0x13, "Block IDs between 0x10 and 0x13 are missing"},
        {0x10, 0x11, nullptr},
        {0xFFFF, 0x1, nullptr},
        // 16-bit IDs wrap from 65535 to 1; extended IDs count on past it and
        // wrap only after the largest 64-bit value.
        {0xFFFF, 0x1, "Block IDs between 0xFFFF and 0x1 are missing", true},
        {0xFFFF, 0x10000, nullptr, true},
        {0x10000, 0x2, "Block IDs between 0x10000 and 0x2 are missing", true},
        {UINT64_MAX, 0x1, nullptr, true},
        {0x5, 0x5, "Block IDs between 0x5 and 0x5 are missing"},
        {0x1, 0x1A, "Block IDs between 0x1 and 0x1A are missing"},
        {0xFFFF, 0x2, "Block IDs between 0xFFFF and 0x2 are missing"},
        {0x3, 0x0, nullptr},
    };
    std::vector<ScriptedPayload> lPayloads;
    std::vector<std::string> lExpected;
    for (const MissingCase& lCase : lCases)
    {
        // A buffer with block ID 0 in between keeps each pair apart: no text
        // is made when either ID is 0.
        lPayloads.push_back(Image(0));
        lPayloads.push_back(Image(lCase.mPrevious, lCase.mExtended));
        lPayloads.push_back(Image(lCase.mCurrent, lCase.mExtended));
        if (lCase.mText != nullptr)
        {
            lExpected.push_back(lCase.mText);
        }
    }
    // The error flag alone is enough for the missing-block texts. No payload here fails, so no
    // buffer line mixes in: 11 cases make 33 payloads and exactly 6 texts.
    mDisplay.SetBufferLogErrorEnabled(true);
    EXPECT_EQ(LogsOf(lPayloads), lExpected);
}

TEST_F(DisplayThreadLog, NothingIsLoggedWithBothLogFlagsOff)
{
    ScriptedPayload lFailed = Image(9);
    lFailed.mResult = LxResult::MISSING_PACKETS;
    // The chunk log has no effect by itself. The gap between 1 and 5, the gap before 9 and the
    // failed block 9 would each cause a text if the error log were on.
    mDisplay.SetChunkLogEnabled(true);
    EXPECT_TRUE(LogsOf({Image(1), Image(5), lFailed}).empty());
}

TEST_F(DisplayThreadLog, ErrorLogWritesTheLinesOfFailedBuffersOnly)
{
    // Block 2 sits between blocks 1 and 3, so the IDs have no gap and the line of the failed
    // buffer is the only text expected.
    ScriptedPayload lFailed = Image(0x2);
    lFailed.mResult = LxResult::MISSING_PACKETS;
    lFailed.mTimestamp = 123456789012ull;
    mDisplay.SetBufferLogErrorEnabled(true);
    mDisplay.SetKeepPartialImagesEnabled(true);
    const std::string lResultText = LxResult::GetCodeString(LxResult::MISSING_PACKETS).GetString();
    EXPECT_EQ(
        LogsOf({Image(1), lFailed, Image(3)}),
        std::vector<std::string>({"Image BlockID: 0x2 Timestamp: 123456789012 Result: " + lResultText}));
}

TEST_F(DisplayThreadLog, AllLogNamesEveryPayloadType)
{
    // The values 11 and 0 stand for types the log has no name for; they must still give a line,
    // with Unknown as the name. Multi-part buffers have a test of their own, since their text goes
    // on after the first line.
    const std::vector<std::pair<LxPayloadType, const char*>> lNames = {
        {1, "Image"},    {2, "Raw Data"}, {3, "File"},  {4, "Chunk Data"},       {5, "Extended Chunk Data"},
        {6, "JPEG"},     {7, "JPEG2000"}, {8, "H.264"}, {9, "Multi-Zone Image"}, {0x8001, "Device-Specific"},
        {11, "Unknown"}, {0, "Unknown"},
    };
    std::vector<ScriptedPayload> lPayloads;
    std::vector<std::string> lExpected;
    // The twelve IDs run from 0x1A to 0x25. They are consecutive, so no missing-block text
    // appears, and the first ones hold letters, which shows that the log writes hex digits in
    // upper case without leading zeros.
    uint64_t lBlockID = 0x1A;
    for (const auto& [lType, lName] : lNames)
    {
        ScriptedPayload lPayload;
        lPayload.mPayloadType = lType;
        lPayload.mBlockID = lBlockID;
        lPayload.mTimestamp = 7;
        if (lType != LxPayloadTypeImage)
        {
            lPayload.mData.assign(16, 0);
        }
        lPayloads.push_back(lPayload);
        std::string lHex = "0123456789ABCDEF";
        std::string lID;
        // Takes the lowest digit first and puts each further one in front: 0x1A yields A, then 1
        // before it, giving 1A. An ID of 0 would yield no digit, but none occurs here.
        for (uint64_t lValue = lBlockID; lValue != 0; lValue >>= 4)
        {
            lID.insert(lID.begin(), lHex[lValue & 0xF]);
        }
        lExpected.push_back(std::string(lName) + " BlockID: 0x" + lID + " Timestamp: 7 Result: OK");
        lBlockID++;
    }
    mDisplay.SetBufferLogAllEnabled(true);
    EXPECT_EQ(LogsOf(lPayloads), lExpected);
}

TEST_F(DisplayThreadLog, MultiPartBufferListsItsParts)
{
    ScriptedPayload lPayload;
    lPayload.mPayloadType = LxPayloadTypeMultiPart;
    lPayload.mBlockID = 7;
    lPayload.mTimestamp = 1234;
    // 48 bytes cover both parts without a gap: 32 for the image at offset 0, which is 8 x 4
    // one-byte pixels, and 16 for the chunk data at offset 32.
    lPayload.mData.assign(48, 0x11);
    LxMultiPartSectionInfo lImage;
    lImage.mDataType = LxMultiPart2DImage;
    lImage.mOffset = 0;
    lImage.mSize = 32;
    lImage.mWidth = 8;
    lImage.mHeight = 4;
    lImage.mPixelType = LxPixelMono8;
    lImage.mOffsetX = 3;
    lImage.mOffsetY = 5;
    lImage.mSourceID = 1;
    lImage.mDataPurposeID = 2;
    lImage.mRegionID = 3;
    lImage.mAdditionalZones = 4;
    // Printed with eight digits, so 0x1A appears as 0x0000001A, unlike the block ID, which is not
    // padded.
    lImage.mZoneDirectionMask = 0x1A;
    LxMultiPartSectionInfo lChunks;
    lChunks.mDataType = LxMultiPartChunkData;
    lChunks.mOffset = 32;
    lChunks.mSize = 16;
    // Set although the expected text never shows it: only the image part gets the lines with
    // geometry and IDs, while the chunk part ends after its size and type.
    lChunks.mSourceID = 9;
    lPayload.mParts = {lImage, lChunks};

    mDisplay.SetBufferLogAllEnabled(true);
    EXPECT_EQ(LogsOf({lPayload}),
              std::vector<std::string>({"Multi-Part BlockID: 0x7 Timestamp: 1234 Result: OK\r\n"
                                        "\r\n"
                                        "  Part0: 32 bytes 2DImage\r\n"
                                        "    8x4 Mono8 Offset: 3, 5\r\n"
                                        "    SourceID: 1 DataPurposeID: 2 RegionID: 3\r\n"
                                        "    AdditionalZones: 4 ZoneDirectionMask: 0x0000001A\r\n"
                                        "  Part1: 16 bytes ChunkData\r\n"}));
}

TEST_F(DisplayThreadLog, ChunkLogListsAndDumpsEveryChunk)
{
    std::vector<uint8_t> lPattern(8);
    // The log tests chunk data for this pattern and adds the LFSR remark when it fits; the
    // counting bytes in the other chunks must not get it.
    QxUtilsLib::LFSR::Generate(lPattern.data(), lPattern.size());
    // 65 and 64 bytes lie on both sides of the dump limit. Of the first, 64 bytes are dumped and a
    // line with three dots follows; the second is dumped whole, without dots.
    const std::vector<uint8_t> l65 = Bytes(65, 0x20);
    const std::vector<uint8_t> l64 = Bytes(64, 0x40);
    ScriptedPayload lPayload = Image(0x3C);
    // The image bytes count up from the fill value, here 0x80 to 0x9F for 8 x 4 pixels. In a
    // buffer with chunks the log lists the image itself as chunk 0x1, ahead of the others.
    lPayload.mFill = 0x80;
    lPayload.mChunks = {ScriptedChunk{0xABCD, lPattern}, ScriptedChunk{0x12, l65}, ScriptedChunk{0x13, l64},
                        ScriptedChunk{0x14, {}}};

    mDisplay.SetBufferLogAllEnabled(true);
    mDisplay.SetChunkLogEnabled(true);
    const std::vector<uint8_t> lImage = Bytes(32, 0x80);
    const std::string lExpected = "Image BlockID: 0x3C Timestamp: 0 Result: OK\r\n"
                                  "  Chunk ID: 0x1 Size: 32 bytes\r\n" +
                                  Dump(lImage, 32) + "  Chunk ID: 0xABCD Size: 8 bytes (LFSR valid)\r\n" +
                                  Dump(lPattern, 8) + "  Chunk ID: 0x12 Size: 65 bytes\r\n" + Dump(l65, 64) +
                                  "    ...\r\n" + "  Chunk ID: 0x13 Size: 64 bytes\r\n" + Dump(l64, 64) +
                                  "  Chunk ID: 0x14 Size: 0 bytes\r\n";
    // Header, chunk lines and dumps arrive as one text in a single callback. The empty chunk 0x14
    // still gets its line, with no dump after it.
    EXPECT_EQ(LogsOf({lPayload}), std::vector<std::string>({lExpected}));

    // The 8-byte pattern takes exactly one dump line.
    const std::string lPatternDump = Dump(lPattern, 8);
    EXPECT_EQ(lPatternDump.find("\r\n"), lPatternDump.size() - 2);
}

TEST_F(DisplayThreadLog, ChunkLogAddsNothingToBuffersThatAreNotLogged)
{
    ScriptedPayload lPayload = Image(1);
    lPayload.mChunks = {ScriptedChunk{0xABCD, Bytes(8, 0)}};
    // Only failed buffers are written with this flag, and block 1 succeeds. Chunk lines are an
    // addition to a buffer's line, so without that line they must not appear either.
    mDisplay.SetBufferLogErrorEnabled(true);
    mDisplay.SetChunkLogEnabled(true);
    EXPECT_TRUE(LogsOf({lPayload}).empty());
}

} // namespace
