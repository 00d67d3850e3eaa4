/*
 * Builds H.264 sequence parameter sets bit by bit and checks the picture geometry that an
 * LxBuffer's access unit view reads from them. SpsFields describes a set, MakeSps turns it into
 * one escaped NAL unit through BitWriter, AnnexB adds start codes, and H264Payload attaches the
 * bytes to a buffer whose view ExpectGeometry compares with a Geometry. Other tests feed
 * malformed, truncated, random and ffmpeg-encoded streams, where the view must report a consistent
 * geometry or none. A payload has to outlive the reads made through its view.
 */
#include <LxSdk/LxBuffer.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{

// Writes the bits of an RBSP, then escapes it into NAL unit bytes.
class BitWriter
{
public:
    // Most significant bit first, the order in which H.264 reads its fields: Bits(5, 4) writes 0,
    // 1, 0, 1. A count of 0 writes nothing, which UE relies on for the value 0.
    void Bits(uint64_t aValue, unsigned aCount)
    {
        for (unsigned i = aCount; i > 0; --i)
        {
            Bit(static_cast<unsigned>((aValue >> (i - 1)) & 1));
        }
    }
    // aBit must be 0 or 1: it is shifted into place without a mask, so a larger value would
    // disturb bits already written.
    void Bit(unsigned aBit)
    {
        // mFree counts the unused low bits of the last byte. It starts at 0, so the first bit adds
        // the first byte before back() is called.
        if (mFree == 0)
        {
            mBytes.push_back(0);
            mFree = 8;
        }
        --mFree;
        mBytes.back() = static_cast<uint8_t>(mBytes.back() | (aBit << mFree));
    }
    // Unsigned Exp-Golomb code: aValue + 1 in binary, led by one zero fewer than it has digits.
    // For 4 that is 101 with lBits 2, so 00101 goes out; for 0 it is the single bit 1.
    void UE(uint64_t aValue)
    {
        const uint64_t lCode = aValue + 1;
        unsigned lBits = 0;
        while ((lCode >> lBits) > 1)
        {
            ++lBits;
        }
        Bits(0, lBits);
        Bits(lCode, lBits + 1);
    }
    // Signed Exp-Golomb gives positive values the odd codes and the rest the even ones: 5 becomes
    // UE(9), -3 becomes UE(6) and 0 stays UE(0).
    void SE(int64_t aValue)
    {
        UE(aValue > 0 ? 2 * static_cast<uint64_t>(aValue) - 1 : 2 * static_cast<uint64_t>(-aValue));
    }

    // rbsp_trailing_bits, then emulation prevention: 03 after two zero bytes
    // whenever the next byte is 00 to 03.
    std::vector<uint8_t> Escaped(uint8_t aNalHeader)
    {
        // The stop bit. Bytes are added as zero, so the bits after it already serve as alignment.
        // This changes mBytes, so call Escaped once per writer.
        Bit(1);
        std::vector<uint8_t> lOut{aNalHeader};
        unsigned lZeros = 0;
        for (uint8_t lByte : mBytes)
        {
            if (lZeros >= 2 && lByte <= 3)
            {
                lOut.push_back(3);
                // The inserted 03 breaks the run, and lByte is then counted afresh: four zero
                // bytes become 00 00 03 00 00.
                lZeros = 0;
            }
            lOut.push_back(lByte);
            lZeros = lByte == 0 ? lZeros + 1 : 0;
        }
        return lOut;
    }

private:
    std::vector<uint8_t> mBytes;
    unsigned mFree = 0;
};

// The defaults describe one 16x16 macroblock, baseline, without crops, so a case sets only the
// fields it is about.
struct SpsFields
{
    uint32_t mProfile = 66;
    // Sent only for the profiles IsHigh accepts. For baseline a decoder infers 1, which is 4:2:0,
    // so the default agrees with it.
    uint32_t mChromaFormat = 1;
    bool mSeparatePlanes = false;
    // Both depths count the bits above 8: 2 means 10-bit samples.
    uint32_t mLumaDepth = 0;
    uint32_t mChromaDepth = 0;
    // Scaling lists: each list is sent with deltas that walk through varied
    // values, the second list of each size with the "use default" delta.
    bool mScalingLists = false;
    int64_t mBadScalingDelta = 0; // non-zero: the first delta sent
    uint32_t mPicOrderCountType = 0;
    std::vector<int64_t> mRefFrameOffsets; // for picture order count type 1
    uint32_t mWidthInMacroblocks = 1;
    // A map unit is 16 lines high when mFrameMacroblocksOnly is set and 32 lines otherwise.
    uint32_t mHeightInMapUnits = 1;
    bool mFrameMacroblocksOnly = true;
    bool mCropping = false;
    // A crop unit is two pixels wide for 4:2:0 and 4:2:2, else one. It is two lines high for
    // 4:2:0, else one, and field coding doubles that height.
    uint32_t mCrop[4] = {0, 0, 0, 0}; // left, right, top, bottom in crop units
};

// Selects the profiles whose SPS carries the chroma, bit depth and scaling list block. Writer and
// parser must agree here, or the later fields are read from the wrong bits.
bool IsHigh(uint32_t aProfile)
{
    return aProfile == 100 || aProfile == 110 || aProfile == 122 || aProfile == 244;
}

// Nothing in the stream marks where a field begins, so a bit added, dropped or moved shifts all
// that follows. Values are not checked, which lets the malformed cases send ones that are out of
// range.
std::vector<uint8_t> MakeSps(const SpsFields& aFields)
{
    BitWriter lWriter;
    lWriter.Bits(aFields.mProfile, 8);
    lWriter.Bits(0, 8);  // constraint flags
    lWriter.Bits(40, 8); // level 4.0
    lWriter.UE(0);       // seq_parameter_set_id
    if (IsHigh(aFields.mProfile))
    {
        lWriter.UE(aFields.mChromaFormat);
        if (aFields.mChromaFormat == 3)
        {
            lWriter.Bit(aFields.mSeparatePlanes ? 1 : 0);
        }
        lWriter.UE(aFields.mLumaDepth);
        lWriter.UE(aFields.mChromaDepth);
        lWriter.Bit(0);
        lWriter.Bit(aFields.mScalingLists ? 1 : 0);
        if (aFields.mScalingLists)
        {
            // Six 4x4 lists come first, followed by two 8x8 lists, or by six of them for 4:4:4.
            const unsigned lLists = aFields.mChromaFormat != 3 ? 8 : 12;
            for (unsigned i = 0; i < lLists; ++i)
            {
                lWriter.Bit(1);
                const unsigned lSize = i < 6 ? 16 : 64;
                if (i == 1 || i == 7)
                {
                    lWriter.SE(-8); // next scale 0: the default list, no more deltas
                    continue;
                }
                // A decoder starts each list from a last scale of 8, so the first delta is taken
                // from there.
                int64_t lLast = 8;
                for (unsigned j = 0; j < lSize; ++j)
                {
                    // Targets stay within 4 to 203. A target of 0 would end the list early, and
                    // its remaining deltas would be read as other fields.
                    const int64_t lTarget = 4 + static_cast<int64_t>((j * 37 + i * 11) % 200);
                    int64_t lDelta = lTarget - lLast;
                    // Wraps the delta into -128 to 127, as the decoder adds it modulo 256. In list
                    // 0 the step from 189 to 26 is -163, which is sent as 93: 189 + 93 = 282, and
                    // 282 - 256 = 26.
                    lDelta = ((lDelta + 128) % 256 + 256) % 256 - 128;
                    if (i == 0 && j == 0 && aFields.mBadScalingDelta != 0)
                    {
                        lDelta = aFields.mBadScalingDelta;
                    }
                    lWriter.SE(lDelta);
                    lLast = lTarget;
                }
            }
        }
    }
    lWriter.UE(0); // log2_max_frame_num_minus4
    // Types other than 0 and 1 add no fields here. With type 3 the rest of the set is therefore
    // still well formed, and only the type is wrong.
    lWriter.UE(aFields.mPicOrderCountType);
    if (aFields.mPicOrderCountType == 0)
    {
        lWriter.UE(2);
    }
    else if (aFields.mPicOrderCountType == 1)
    {
        lWriter.Bit(0);
        // These offsets do not affect the geometry, but the parser has to step over them, and over
        // the list below, to reach the picture size.
        lWriter.SE(-3);
        lWriter.SE(5);
        lWriter.UE(aFields.mRefFrameOffsets.size());
        for (int64_t lOffset : aFields.mRefFrameOffsets)
        {
            lWriter.SE(lOffset);
        }
    }
    lWriter.UE(4); // max_num_ref_frames
    lWriter.Bit(0);
    // Sizes are sent minus one, 120 as 119, so neither field may be 0 in SpsFields.
    lWriter.UE(aFields.mWidthInMacroblocks - 1);
    lWriter.UE(aFields.mHeightInMapUnits - 1);
    lWriter.Bit(aFields.mFrameMacroblocksOnly ? 1 : 0);
    if (!aFields.mFrameMacroblocksOnly)
    {
        lWriter.Bit(0);
    }
    lWriter.Bit(1); // direct_8x8_inference_flag
    lWriter.Bit(aFields.mCropping ? 1 : 0);
    if (aFields.mCropping)
    {
        for (uint32_t lCrop : aFields.mCrop)
        {
            lWriter.UE(lCrop);
        }
    }
    lWriter.Bit(0); // no VUI
    // 0x67 is a clear forbidden bit, reference value 3 and unit type 7, an SPS.
    return lWriter.Escaped(0x67);
}

// An H.264 buffer whose memory is exactly the access unit's bytes, so that a
// read past them is caught by the address sanitizer.
struct H264Payload
{
    explicit H264Payload(std::vector<uint8_t> aBytes) : mBytes(std::move(aBytes)), mBuffer(LxPayloadTypeH264)
    {
        // Attach refuses a size of 0, so empty input leaves the buffer without memory, which is a
        // case of its own for the view.
        if (!mBytes.empty())
        {
            EXPECT_TRUE(mBuffer.Attach(mBytes.data(), static_cast<uint32_t>(mBytes.size())).IsOK());
            mBuffer.SetPayloadSize(static_cast<uint32_t>(mBytes.size()));
        }
    }
    const ILxH264AccessUnit& AccessUnit() const { return *mBuffer.GetH264AccessUnit(); }

    // Declared before mBuffer so that it is destroyed after it: the buffer points into these bytes
    // and holds no copy.
    std::vector<uint8_t> mBytes;
    LxBuffer mBuffer;
};

std::vector<uint8_t> AnnexB(const std::vector<uint8_t>& aNal)
{
    // A start code, the unit, then an access unit delimiter, so that the
    // unit ends at a start code.
    std::vector<uint8_t> lBytes = aNal;
    lBytes.insert(lBytes.begin(), {0, 0, 0, 1});
    for (uint8_t lByte : {0, 0, 0, 1, 0x09, 0xF0})
    {
        lBytes.push_back(lByte);
    }
    return lBytes;
}

// Cases fill this by position, so the member order matters. Width plus left and right gives the
// coded width, and height plus top and bottom the coded height.
struct Geometry
{
    uint32_t mWidth, mHeight, mCodedWidth, mCodedHeight, mLeft, mRight, mTop, mBottom;
};

void ExpectGeometry(const ILxH264AccessUnit& aUnit, const Geometry& aExpected)
{
    // ASSERT leaves only this helper. The calling test carries on, so a loop over cases still
    // reaches the later ones.
    ASSERT_TRUE(aUnit.HasGeometry());
    EXPECT_EQ(aUnit.GetWidth(), aExpected.mWidth);
    EXPECT_EQ(aUnit.GetHeight(), aExpected.mHeight);
    EXPECT_EQ(aUnit.GetCodedWidth(), aExpected.mCodedWidth);
    EXPECT_EQ(aUnit.GetCodedHeight(), aExpected.mCodedHeight);
    EXPECT_EQ(aUnit.GetCropLeft(), aExpected.mLeft);
    EXPECT_EQ(aUnit.GetCropRight(), aExpected.mRight);
    EXPECT_EQ(aUnit.GetCropTop(), aExpected.mTop);
    EXPECT_EQ(aUnit.GetCropBottom(), aExpected.mBottom);
}

} // namespace

TEST(H264AccessUnit, HandBuiltSpsOfEveryChromaFormatAndCodingMode)
{
    struct Case
    {
        const char* mWhat;
        SpsFields mFields;
        Geometry mExpected;
    };
    std::vector<Case> lCases;
    {
        SpsFields lFields;
        lFields.mWidthInMacroblocks = 120;
        lFields.mHeightInMapUnits = 68;
        lFields.mCropping = true;
        // 68 rows of 16 lines are 1088, and 4 units of 2 lines take off 8, leaving 1080.
        lFields.mCrop[3] = 4;
        lCases.push_back(
            {"baseline 1920x1080, crop bottom 8", lFields, {1920, 1080, 1920, 1088, 0, 0, 0, 8}});
    }
    {
        // All four crops, in 4:2:0 chroma units of two pixels each way.
        SpsFields lFields;
        lFields.mProfile = 100;
        lFields.mScalingLists = true;
        lFields.mWidthInMacroblocks = 40;
        lFields.mHeightInMapUnits = 30;
        lFields.mCropping = true;
        // The crops become 2, 4, 6 and 8 pixels: 640 - 2 - 4 = 634 and 480 - 6 - 8 = 466. Four
        // different values expose swapped sides.
        lFields.mCrop[0] = 1;
        lFields.mCrop[1] = 2;
        lFields.mCrop[2] = 3;
        lFields.mCrop[3] = 4;
        lCases.push_back({"high 4:2:0 with 8 scaling lists", lFields, {634, 466, 640, 480, 2, 4, 6, 8}});
    }
    {
        SpsFields lFields;
        lFields.mProfile = 244;
        lFields.mChromaFormat = 3;
        lFields.mLumaDepth = 2;
        lFields.mChromaDepth = 2;
        lFields.mScalingLists = true;
        lFields.mWidthInMacroblocks = 6;
        lFields.mHeightInMapUnits = 3;
        lFields.mCropping = true;
        lFields.mCrop[1] = 3;
        lFields.mCrop[3] = 5;
        lCases.push_back(
            {"4:4:4 10-bit with 12 scaling lists, one-pixel units", lFields, {93, 43, 96, 48, 0, 3, 0, 5}});
    }
    {
        SpsFields lFields;
        lFields.mProfile = 244;
        lFields.mChromaFormat = 3;
        // With separate planes the crop unit is a single pixel, so 32 - 1 = 31 each way.
        lFields.mSeparatePlanes = true;
        lFields.mWidthInMacroblocks = 2;
        lFields.mHeightInMapUnits = 2;
        lFields.mCropping = true;
        lFields.mCrop[0] = 1;
        lFields.mCrop[2] = 1;
        lCases.push_back({"separate colour planes", lFields, {31, 31, 32, 32, 1, 0, 1, 0}});
    }
    {
        // Monochrome, field-coded: each map unit is two macroblock rows, and
        // a vertical crop unit is two lines.
        SpsFields lFields;
        lFields.mProfile = 100;
        lFields.mChromaFormat = 0;
        lFields.mWidthInMacroblocks = 4;
        // 2 map units of 32 lines are 64, and 3 crop units of 2 lines take off 6, leaving 58.
        // Across, the unit is one pixel: 64 - 3 = 61.
        lFields.mHeightInMapUnits = 2;
        lFields.mFrameMacroblocksOnly = false;
        lFields.mCropping = true;
        lFields.mCrop[1] = 3;
        lFields.mCrop[3] = 3;
        lCases.push_back({"monochrome field-coded", lFields, {61, 58, 64, 64, 0, 3, 0, 6}});
    }
    {
        SpsFields lFields;
        lFields.mProfile = 122;
        lFields.mChromaFormat = 2;
        lFields.mWidthInMacroblocks = 120;
        lFields.mHeightInMapUnits = 34;
        lFields.mFrameMacroblocksOnly = false;
        lFields.mCropping = true;
        lFields.mCrop[1] = 1;
        // 4:2:2 does not halve the chroma height, so the two-line unit comes from field coding
        // alone: 34 * 32 = 1088, less 4 * 2, is 1080.
        lFields.mCrop[3] = 4;
        lCases.push_back({"4:2:2 field-coded 1080i", lFields, {1918, 1080, 1920, 1088, 0, 2, 0, 8}});
    }
    {
        // Large picture order count offsets give long runs of zero bits, so
        // the NAL unit needs emulation-prevention bytes.
        SpsFields lFields;
        lFields.mPicOrderCountType = 1;
        // 1 << 20 is coded as 21 zeros, a one and 21 more zeros. Two in a row put 42 zeros
        // together, which covers at least four whole bytes wherever they fall.
        lFields.mRefFrameOffsets = {32767, -32767, 1 << 20, 1 << 20};
        lFields.mWidthInMacroblocks = 20;
        lFields.mHeightInMapUnits = 15;
        lCases.push_back({"picture order count type 1, escaped", lFields, {320, 240, 320, 240, 0, 0, 0, 0}});
    }
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(lCase.mWhat);
        const H264Payload lPayload(AnnexB(MakeSps(lCase.mFields)));
        ExpectGeometry(lPayload.AccessUnit(), lCase.mExpected);
        // The NAL data is the whole payload, start codes and delimiter included, not just the SPS.
        EXPECT_EQ(lPayload.AccessUnit().GetNALData(), lPayload.mBuffer.GetDataPointer());
        EXPECT_EQ(lPayload.AccessUnit().GetNALDataSize(), lPayload.mBytes.size());
    }

    // Relies on the escaped case being the last one added; put new cases before it.
    const std::vector<uint8_t> lEscaped = MakeSps(lCases.back().mFields);
    bool lHasEscape = false;
    for (size_t i = 2; i < lEscaped.size(); ++i)
    {
        // A 00 00 03 in the output must hold an inserted 03, since a 03 that was data would itself
        // be escaped to 00 00 03 03.
        lHasEscape = lHasEscape || (lEscaped[i - 2] == 0 && lEscaped[i - 1] == 0 && lEscaped[i] == 3);
    }
    EXPECT_TRUE(lHasEscape) << "the escaped case must really contain an emulation-prevention byte";
}

TEST(H264AccessUnit, TheFirstSpsIsFoundAmongOtherUnits)
{
    SpsFields lFirst;
    lFirst.mWidthInMacroblocks = 40;
    lFirst.mHeightInMapUnits = 30;
    // Differs in width alone, so reading the later set would show up as 1280 instead of 640.
    SpsFields lSecond = lFirst;
    lSecond.mWidthInMacroblocks = 80;

    // Delimiter and SEI before the SPS, three-byte start codes, slice data
    // holding 01 bytes that are not start codes, and a later second SPS.
    std::vector<uint8_t> lBytes{0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x06, 0x05, 0x01, 0x80};
    const std::vector<uint8_t> lSps = MakeSps(lFirst);
    lBytes.insert(lBytes.end(), {0, 0, 1});
    lBytes.insert(lBytes.end(), lSps.begin(), lSps.end());
    lBytes.insert(lBytes.end(), {0, 0, 0, 1, 0x65, 0x88, 0x01, 0x00, 0x01, 0x21, 0x00, 0x00, 0x03, 0x01});
    const std::vector<uint8_t> lLaterSps = MakeSps(lSecond);
    lBytes.insert(lBytes.end(), {0, 0, 1});
    lBytes.insert(lBytes.end(), lLaterSps.begin(), lLaterSps.end());
    ExpectGeometry(H264Payload(lBytes).AccessUnit(), {640, 480, 640, 480, 0, 0, 0, 0});

    // Without an SPS, a slice alone gives no geometry.
    EXPECT_FALSE(H264Payload({0, 0, 0, 1, 0x65, 0x88, 0x01, 0x00, 0x00, 0x01}).AccessUnit().HasGeometry());
}

// Each case spoils one field of a valid set, and a failed parse must leave every value read here
// at 0 while the NAL data stays available.
TEST(H264AccessUnit, MalformedSpsGivesNoGeometry)
{
    struct Case
    {
        const char* mWhat;
        SpsFields mFields;
    };
    std::vector<Case> lCases;
    SpsFields lBase;
    lBase.mProfile = 100;
    lBase.mWidthInMacroblocks = 4;
    lBase.mHeightInMapUnits = 4;
    {
        SpsFields lFields = lBase;
        lFields.mCropping = true;
        lFields.mCrop[0] = 16;
        lFields.mCrop[1] = 16; // 64 pixels cropped from a 64-pixel width
        lCases.push_back({"crops as wide as the picture", lFields});
    }
    {
        SpsFields lFields = lBase;
        lFields.mCropping = true;
        // In 32 bits, two lines per unit would give 0xFFFFFFE0, and 64 minus that wraps to a
        // plausible height of 96.
        lFields.mCrop[3] = 0xFFFFFFF0u; // would wrap 32-bit arithmetic
        lCases.push_back({"huge crop", lFields});
    }
    {
        SpsFields lFields = lBase;
        lFields.mChromaFormat = 4;
        lCases.push_back({"chroma format 4", lFields});
    }
    {
        SpsFields lFields = lBase;
        // 8 + 7 bits; H.264 stops at 14.
        lFields.mLumaDepth = 7;
        lCases.push_back({"15-bit luma", lFields});
    }
    {
        SpsFields lFields = lBase;
        lFields.mScalingLists = true;
        // One below the lowest delta allowed, -128.
        lFields.mBadScalingDelta = -129;
        lCases.push_back({"scaling delta out of range", lFields});
    }
    {
        SpsFields lFields = lBase;
        lFields.mPicOrderCountType = 3;
        lCases.push_back({"picture order count type 3", lFields});
    }
    {
        SpsFields lFields = lBase;
        lFields.mWidthInMacroblocks = 100000;
        lCases.push_back({"absurd width", lFields});
    }
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(lCase.mWhat);
        const H264Payload lPayload(AnnexB(MakeSps(lCase.mFields)));
        const ILxH264AccessUnit& lUnit = lPayload.AccessUnit();
        EXPECT_FALSE(lUnit.HasGeometry());
        EXPECT_EQ(lUnit.GetWidth(), 0u);
        EXPECT_EQ(lUnit.GetHeight(), 0u);
        EXPECT_EQ(lUnit.GetCropBottom(), 0u);
        EXPECT_EQ(lUnit.GetNALDataSize(), lPayload.mBytes.size());
    }

    // A set forbidden bit, or data without any start code.
    std::vector<uint8_t> lForbidden = AnnexB(MakeSps(lBase));
    // Index 4 is the header behind the four-byte start code. 0xE7 is 0x67 with only the top bit
    // added, so the type still says SPS.
    lForbidden[4] = 0xE7;
    EXPECT_FALSE(H264Payload(lForbidden).AccessUnit().HasGeometry());
    EXPECT_FALSE(H264Payload(MakeSps(lBase)).AccessUnit().HasGeometry());
    EXPECT_FALSE(H264Payload({}).AccessUnit().HasGeometry());
}

TEST(H264AccessUnit, TruncatedSpsNeverGivesAWrongGeometry)
{
    SpsFields lFields;
    lFields.mProfile = 100;
    lFields.mScalingLists = true;
    lFields.mWidthInMacroblocks = 120;
    lFields.mHeightInMapUnits = 68;
    lFields.mCropping = true;
    lFields.mCrop[3] = 4;
    std::vector<uint8_t> lBytes{0, 0, 0, 1};
    const std::vector<uint8_t> lNal = MakeSps(lFields);
    lBytes.insert(lBytes.end(), lNal.begin(), lNal.end());
    ASSERT_TRUE(H264Payload(lBytes).AccessUnit().HasGeometry());
    // Every prefix either fails or, once the crops are all in, gives the full answer.
    unsigned lFailures = 0;
    // Each prefix is copied into a vector of its own, so the cut is the end of the memory and not
    // just a smaller payload size over longer data.
    for (size_t lSize = 1; lSize < lBytes.size(); ++lSize)
    {
        const H264Payload lPayload(
            std::vector<uint8_t>(lBytes.begin(), lBytes.begin() + static_cast<std::ptrdiff_t>(lSize)));
        const ILxH264AccessUnit& lUnit = lPayload.AccessUnit();
        if (lUnit.HasGeometry())
        {
            EXPECT_EQ(lUnit.GetWidth(), 1920u) << lSize;
            EXPECT_EQ(lUnit.GetHeight(), 1080u) << lSize;
            EXPECT_EQ(lUnit.GetCropBottom(), 8u) << lSize;
        }
        else
        {
            ++lFailures;
            EXPECT_EQ(lUnit.GetCodedWidth(), 0u) << lSize;
        }
    }
    // The scaling lists make up most of this SPS: most prefixes cut them.
    EXPECT_GT(lFailures, lBytes.size() / 2);
}

TEST(H264AccessUnit, RandomBytesNeverCrash)
{
    // The fixed seed and plain remainders repeat the same rounds on any standard library, which
    // the distribution classes would not guarantee.
    std::mt19937 lRandom(20260101);
    unsigned lWithGeometry = 0;
    for (int lRound = 0; lRound < 20000; ++lRound)
    {
        // 0 to 63 bytes, so some rounds without the header test an empty payload.
        const size_t lSize = lRandom() % 64;
        std::vector<uint8_t> lBytes(lSize);
        for (uint8_t& lByte : lBytes)
        {
            lByte = static_cast<uint8_t>(lRandom());
        }
        // Most rounds look like an SPS of a plausible profile, so that the
        // parser goes deep instead of stopping at the header.
        if (lRound % 4 != 0)
        {
            // 44 is a profile IsHigh leaves out, so only these random bodies reach the parser with
            // it.
            static const uint8_t kProfiles[] = {66, 77, 100, 110, 122, 244, 44};
            const std::vector<uint8_t> lHeader{0, 0, 0, 1, 0x67, kProfiles[lRandom() % std::size(kProfiles)]};
            lBytes.insert(lBytes.begin(), lHeader.begin(), lHeader.end());
        }
        const H264Payload lPayload(lBytes);
        const ILxH264AccessUnit& lUnit = lPayload.AccessUnit();
        if (lUnit.HasGeometry())
        {
            ++lWithGeometry;
            EXPECT_GT(lUnit.GetWidth(), 0u);
            EXPECT_GT(lUnit.GetHeight(), 0u);
            // These relations must hold for any set that parses, whatever its random fields say.
            EXPECT_EQ(lUnit.GetWidth() + lUnit.GetCropLeft() + lUnit.GetCropRight(), lUnit.GetCodedWidth());
            EXPECT_EQ(lUnit.GetCodedWidth() % 16, 0u);
            EXPECT_EQ(lUnit.GetCodedHeight() % 16, 0u);
        }
    }
    // Random data parses now and then; the checks above must have had work.
    EXPECT_GT(lWithGeometry, 0u);
}

TEST(H264AccessUnit, StreamsEncodedByLibx264)
{
    if (std::system("ffmpeg -hide_banner -loglevel quiet -h encoder=libx264 > /dev/null 2>&1") != 0)
    {
        GTEST_SKIP() << "the ffmpeg command line with libx264 is not installed";
    }
    const std::filesystem::path lDirectory =
        std::filesystem::temp_directory_path() / ("lxsdk-h264-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(lDirectory);

    struct Case
    {
        const char* mWhat;
        const char* mSize;
        const char* mPixelFormat;
        const char* mOptions;
        Geometry mExpected;
    };
    // The encoder rounds each side up to whole macroblocks and crops the excess at the right and
    // bottom: 642 becomes 41 * 16 = 656 with 14 cropped, and 362 becomes 368 with 6.
    const Case lCases[] = {
        {"constrained baseline 1920x1080",
         "1920x1080",
         "yuv420p",
         "-profile:v baseline",
         {1920, 1080, 1920, 1088, 0, 0, 0, 8}},
        {"high, odd crops", "642x362", "yuv420p", "-profile:v high", {642, 362, 656, 368, 0, 14, 0, 6}},
        {"high 10", "72x40", "yuv420p10le", "-profile:v high10", {72, 40, 80, 48, 0, 8, 0, 8}},
        {"high 4:2:2", "96x74", "yuv422p", "-profile:v high422", {96, 74, 96, 80, 0, 0, 0, 6}},
        {"high 4:4:4", "90x44", "yuv444p", "-profile:v high444", {90, 44, 96, 48, 0, 6, 0, 4}},
        {"interlaced 1920x1080",
         "1920x1080",
         "yuv420p",
         "-profile:v high -x264-params interlaced=1",
         {1920, 1080, 1920, 1088, 0, 0, 0, 8}},
    };
    for (const Case& lCase : lCases)
    {
        SCOPED_TRACE(lCase.mWhat);
        const std::filesystem::path lFile = lDirectory / "stream.h264";
        const std::string lCommand =
            std::string("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=") + lCase.mSize +
            ":rate=25 -frames:v 2 -pix_fmt " + lCase.mPixelFormat + " -c:v libx264 " + lCase.mOptions +
            " -f h264 \"" + lFile.string() + "\"";
        // Each case overwrites the same file, so a failed command must stop the test here, or the
        // previous case's stream would be read.
        ASSERT_EQ(std::system(lCommand.c_str()), 0) << lCommand;
        std::ifstream lStream(lFile, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        std::vector<uint8_t> lBytes((std::istreambuf_iterator<char>(lStream)),
                                    std::istreambuf_iterator<char>());
        ASSERT_FALSE(lBytes.empty());
        const H264Payload lPayload(lBytes);
        ExpectGeometry(lPayload.AccessUnit(), lCase.mExpected);
    }
    std::filesystem::remove_all(lDirectory);
}
