/*
 * Feeds small made-up fields to the deinterlacer and checks the rows, block IDs and result codes
 * that come back. Most fields hold one byte value per line, derived from a tag, so the first byte
 * of a frame row is enough to tell its source field and line. In the single-field test the frame
 * carries rows from one call to the next, so the order of calls matters there. The last test
 * checks that refused calls leave their outputs as they were.
 */
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxDeInterlacer.h>
#include <LxSdk/LxImage.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// A field whose every byte tells which field and line it came from:
// aTag + line (plus the column in the low bits of 16-bit samples).
void MakeField(LxBuffer& aBuffer, uint32_t aWidth, uint32_t aHeight, LxPixelType aType, uint8_t aTag,
               uint16_t aPaddingX = 0)
{
    // ASSERT_TRUE only compiles in a function that returns void, so the field is filled through a
    // reference instead of being returned.
    ASSERT_TRUE(aBuffer.GetImage()->Alloc(aWidth, aHeight, aType, aPaddingX).IsOK());
    LxImage& lImage = *aBuffer.GetImage();
    for (uint32_t lLine = 0; lLine < aHeight; ++lLine)
    {
        // Filling the whole pitch with one byte value makes the content independent of the pixel
        // layout: packed and multi-byte formats can be checked by bytes without unpacking them.
        std::memset(lImage.GetDataPointer() + size_t(lLine) * lImage.GetLinePitch(), aTag + lLine,
                    lImage.GetLinePitch());
    }
}

// The first byte of each frame row.
std::vector<int> RowTags(const LxBuffer& aFrame)
{
    const LxImage& lImage = *aFrame.GetImage();
    std::vector<int> lTags;
    for (uint32_t lRow = 0; lRow < lImage.GetHeight(); ++lRow)
    {
        lTags.push_back(lImage.GetDataPointer()[size_t(lRow) * lImage.GetLinePitch()]);
    }
    return lTags;
}

// Complements RowTags, which sees only the first byte: a row that was copied short or mixed from
// two lines fails here.
bool RowIsUniform(const LxBuffer& aFrame, uint32_t aRow)
{
    const LxImage& lImage = *aFrame.GetImage();
    const uint8_t* lLine = lImage.GetDataPointer() + size_t(aRow) * lImage.GetLinePitch();
    // Padding is left out, since only pixel bytes are compared: 10 RGB8 pixels give 10 * 24 / 8 =
    // 30 bytes.
    const uint32_t lBytes = lImage.GetWidth() * lImage.GetBitsPerPixel() / 8;
    for (uint32_t lI = 1; lI < lBytes; ++lI)
    {
        if (lLine[lI] != lLine[0])
        {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(LxDeInterlacerTest, ApplyWeavesOddLinesFirst)
{
    LxBuffer lOdd, lEven, lFrame;
    // Only the odd field has line padding, so the two sources differ in pitch. Stepping through
    // both with one pitch would shift the lines of one of them.
    MakeField(lOdd, 10, 3, LxPixelRGB8, 10, 2);
    MakeField(lEven, 10, 3, LxPixelRGB8, 20);
    // Only the even field gets a block ID and times, so the checks on the frame below show that
    // Apply takes them from its first argument.
    lEven.SetBlockID(42);
    lEven.SetReceptionTime(1000);
    ASSERT_TRUE(lEven.SetTimestamp(77).IsOK());
    LxDeInterlacer lDeInterlacer;
    ASSERT_TRUE(lDeInterlacer.Apply(&lEven, &lOdd, &lFrame).IsOK());
    EXPECT_EQ(lFrame.GetImage()->GetWidth(), 10u);
    EXPECT_EQ(lFrame.GetImage()->GetHeight(), 6u);
    EXPECT_EQ(lFrame.GetImage()->GetPixelType(), LxPixelRGB8);
    // Frame lines 1, 3, 5 (counting from 1) from the odd field.
    EXPECT_EQ(RowTags(lFrame), (std::vector<int>{10, 20, 11, 21, 12, 22}));
    for (uint32_t lRow = 0; lRow < 6; ++lRow)
    {
        EXPECT_TRUE(RowIsUniform(lFrame, lRow)) << lRow;
    }
    EXPECT_EQ(lFrame.GetBlockID(), 42u);
    EXPECT_EQ(lFrame.GetReceptionTime(), 1000u);
    EXPECT_EQ(lFrame.GetTimestamp(), 77u);
    // The result is a full frame, so it must not be marked as a field of either kind.
    EXPECT_FALSE(lFrame.GetImage()->IsInterlacedOdd());
    EXPECT_FALSE(lFrame.GetImage()->IsInterlacedEven());
}

TEST(LxDeInterlacerTest, SingleFieldsKeepTheOtherFieldsLines)
{
    LxBuffer lOdd1, lEven1, lOdd2, lFrame;
    MakeField(lOdd1, 8, 2, LxPixelMono8, 10);
    MakeField(lEven1, 8, 2, LxPixelMono8, 20);
    MakeField(lOdd2, 8, 2, LxPixelMono8, 30);
    lOdd2.SetBlockID(3);
    LxDeInterlacer lDeInterlacer;

    // A new frame has no other field yet: it shows the first field doubled.
    ASSERT_TRUE(lDeInterlacer.ApplyOdd(&lOdd1, &lFrame).IsOK());
    EXPECT_EQ(RowTags(lFrame), (std::vector<int>{10, 10, 11, 11}));
    ASSERT_TRUE(lDeInterlacer.ApplyEven(&lEven1, &lFrame).IsOK());
    // Only rows 1 and 3 change; rows 0 and 2 still come from the odd field of the call before.
    EXPECT_EQ(RowTags(lFrame), (std::vector<int>{10, 20, 11, 21}));
    ASSERT_TRUE(lDeInterlacer.ApplyOdd(&lOdd2, &lFrame).IsOK());
    // The new odd field replaces 10 and 11, while 20 and 21 stay from the earlier even field.
    EXPECT_EQ(RowTags(lFrame), (std::vector<int>{30, 20, 31, 21}));
    EXPECT_EQ(lFrame.GetBlockID(), 3u);
}

TEST(LxDeInterlacerTest, DoublingRepeatsEveryLine)
{
    LxBuffer lField, lFrame;
    // Five 12-bit pixels take 60 bits, so a line ends in the middle of a byte. Doubling accepts
    // such a format, whereas blending refuses the packed one in the last test.
    MakeField(lField, 5, 3, LxPixelMono12p, 50);
    lField.SetBlockID(9);
    LxDeInterlacer lDeInterlacer;
    ASSERT_TRUE(lDeInterlacer.ApplyDoubling(&lField, &lFrame).IsOK());
    EXPECT_EQ(lFrame.GetImage()->GetPixelType(), LxPixelMono12p);
    EXPECT_EQ(RowTags(lFrame), (std::vector<int>{50, 50, 51, 51, 52, 52}));
    EXPECT_EQ(lFrame.GetBlockID(), 9u);
}

TEST(LxDeInterlacerTest, BlendingAveragesComponentsRoundingUp)
{
    LxDeInterlacer lDeInterlacer;
    {
        LxBuffer lField, lPrevious, lFrame;
        MakeField(lField, 6, 2, LxPixelBGRa8, 10);
        MakeField(lPrevious, 6, 2, LxPixelBGRa8, 13);
        lField.SetBlockID(5);
        ASSERT_TRUE(lDeInterlacer.ApplyBlending(&lField, &lPrevious, &lFrame).IsOK());
        // (10 + 13 + 1) / 2 = 12, (11 + 14 + 1) / 2 = 13, each on both rows of its pair.
        EXPECT_EQ(RowTags(lFrame), (std::vector<int>{12, 12, 13, 13}));
        EXPECT_EQ(lFrame.GetBlockID(), 5u);
        // A field blended with itself is doubled.
        ASSERT_TRUE(lDeInterlacer.ApplyBlending(&lField, &lField, &lFrame).IsOK());
        // Rounding up does not brighten equal inputs: (10 + 10 + 1) / 2 is 10 in integer division.
        EXPECT_EQ(RowTags(lFrame), (std::vector<int>{10, 10, 11, 11}));
    }
    {
        // 16-bit components average as values, not as bytes.
        LxBuffer lField, lPrevious, lFrame;
        ASSERT_TRUE(lField.GetImage()->Alloc(3, 1, LxPixelMono16).IsOK());
        ASSERT_TRUE(lPrevious.GetImage()->Alloc(3, 1, LxPixelMono16).IsOK());
        // The first pair needs a carry between bytes: (0x00FF + 0x0100 + 1) / 2 = 0x0100, while
        // averaging byte by byte would give 0x0180. The second pair sums to 0x1FFFE with the
        // rounding bit, which no longer fits in 16 bits; halved, it is 0xFFFF. The third must come
        // through unchanged.
        const uint16_t lA[3] = {0x00FF, 0xFFFF, 0x1234};
        const uint16_t lB[3] = {0x0100, 0xFFFE, 0x1234};
        for (uint32_t lI = 0; lI < 3; ++lI)
        {
            uint8_t* lP = lField.GetImage()->GetDataPointer() + 2 * lI;
            uint8_t* lQ = lPrevious.GetImage()->GetDataPointer() + 2 * lI;
            // Samples are stored low byte first by hand, so the test data is the same on a host of
            // either byte order.
            lP[0] = uint8_t(lA[lI]);
            lP[1] = uint8_t(lA[lI] >> 8);
            lQ[0] = uint8_t(lB[lI]);
            lQ[1] = uint8_t(lB[lI] >> 8);
        }
        ASSERT_TRUE(lDeInterlacer.ApplyBlending(&lField, &lPrevious, &lFrame).IsOK());
        const uint16_t lExpected[3] = {0x0100, 0xFFFF, 0x1234};
        for (uint32_t lRow = 0; lRow < 2; ++lRow)
        {
            // The single field line must appear on both frame rows, so each is checked in full.
            const uint8_t* lOut = lFrame.GetImage()->GetDataPointer() + lRow * lFrame.GetImage()->GetLinePitch();
            for (uint32_t lI = 0; lI < 3; ++lI)
            {
                EXPECT_EQ(lOut[2 * lI] | lOut[2 * lI + 1] << 8, lExpected[lI]) << lRow << " " << lI;
            }
        }
    }
}

TEST(LxDeInterlacerTest, MismatchedOrUnusableInputsFailClearly)
{
    LxDeInterlacer lDeInterlacer;
    LxBuffer lOdd, lEven, lOtherSize, lOtherType, lPacked, lEmpty, lFrame;
    MakeField(lOdd, 8, 4, LxPixelMono8, 0);
    MakeField(lEven, 8, 4, LxPixelMono8, 0);
    MakeField(lOtherSize, 8, 5, LxPixelMono8, 0);
    MakeField(lOtherType, 8, 4, LxPixelBayerRG8, 0);
    MakeField(lPacked, 8, 4, LxPixelMono12Packed, 0);

    // A size mismatch and a pixel type mismatch have different codes; each of these pairs differs
    // in one respect only.
    EXPECT_EQ(lDeInterlacer.Apply(&lEven, &lOtherSize, &lFrame).GetCode(), LxResult::INVALID_IMAGE_SIZE);
    EXPECT_EQ(lDeInterlacer.Apply(&lEven, &lOtherType, &lFrame).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lDeInterlacer.ApplyBlending(&lEven, &lOtherSize, &lFrame).GetCode(), LxResult::INVALID_IMAGE_SIZE);
    // The same buffer is passed twice, so size and type agree and only the pixel format can be the
    // reason for refusal.
    EXPECT_EQ(lDeInterlacer.ApplyBlending(&lPacked, &lPacked, &lFrame).GetCode(), LxResult::NOT_SUPPORTED);
    EXPECT_EQ(lDeInterlacer.ApplyDoubling(&lEmpty, &lFrame).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lDeInterlacer.ApplyOdd(nullptr, &lFrame).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lDeInterlacer.ApplyEven(&lEven, nullptr).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lDeInterlacer.ApplyDoubling(&lEven, &lEven).GetCode(), LxResult::INVALID_PARAMETER);
    // Neither field may be the output, the second one no more than the first.
    for (LxBuffer* lOutput : {&lEven, &lOdd})
    {
        EXPECT_EQ(lDeInterlacer.Apply(&lEven, &lOdd, lOutput).GetCode(), LxResult::INVALID_PARAMETER);
        EXPECT_EQ(lDeInterlacer.ApplyBlending(&lEven, &lOdd, lOutput).GetCode(), LxResult::INVALID_PARAMETER);
        // A height of 4 shows that the refused call did not reallocate the field as an 8-line
        // frame.
        EXPECT_EQ(lOutput->GetImage()->GetHeight(), 4u);
    }
    // Every call so far that was given this frame has failed, and none may have allocated it.
    EXPECT_TRUE(lFrame.GetImage()->IsEmpty());

    // An output that describes outside memory of another size is never written.
    std::vector<uint8_t> lMemory(8 * 4, 0x77);
    LxBuffer lAttached;
    // Two 4-line fields need an 8-line frame, but this image describes only 4 lines of memory
    // owned by the vector, so it cannot be made to fit.
    ASSERT_TRUE(lAttached.GetImage()->Attach(lMemory.data(), 8, 4, LxPixelMono8).IsOK());
    EXPECT_EQ(lDeInterlacer.Apply(&lEven, &lOdd, &lAttached).GetCode(), LxResult::INVALID_IMAGE_SIZE);
    EXPECT_EQ(lMemory, std::vector<uint8_t>(8 * 4, 0x77));

    // Nor is an output that describes a field's own memory.
    std::vector<uint8_t> lShared(8 * 8, 0x11);
    LxBuffer lSharedField, lSharedFrame;
    // The field covers the first 32 of the 64 bytes that the frame describes. The sizes are right
    // for doubling, which leaves the overlap as the only reason to refuse. Comparing buffer
    // addresses would not find it, as these are two separate LxBuffer objects.
    ASSERT_TRUE(lSharedField.GetImage()->Attach(lShared.data(), 8, 4, LxPixelMono8).IsOK());
    ASSERT_TRUE(lSharedFrame.GetImage()->Attach(lShared.data(), 8, 8, LxPixelMono8).IsOK());
    EXPECT_EQ(lDeInterlacer.ApplyDoubling(&lSharedField, &lSharedFrame).GetCode(), LxResult::INVALID_PARAMETER);
    // Here the overlap is with the second field, so both inputs have to be checked against the
    // output.
    EXPECT_EQ(lDeInterlacer.Apply(&lEven, &lSharedField, &lSharedFrame).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lShared, std::vector<uint8_t>(8 * 8, 0x11));

    // A field so tall that its frame's height would wrap 32 bits is refused
    // before anything is read or allocated (the field describes far more
    // memory than exists; nothing may touch it).
    uint8_t lByte = 0;
    LxBuffer lTall;
    // Twice 0x80000001 is 0x100000002, which wraps to 2 in 32 bits: without a check, the frame
    // would pass as a tiny 2-line image.
    ASSERT_TRUE(lTall.GetImage()->Attach(&lByte, 1, 0x80000001u, LxPixelMono8).IsOK());
    LxBuffer lTallFrame;
    EXPECT_EQ(lDeInterlacer.ApplyDoubling(&lTall, &lTallFrame).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(lDeInterlacer.ApplyOdd(&lTall, &lTallFrame).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_TRUE(lTallFrame.GetImage()->IsEmpty());
}
