#include "H264/H264SpsParser.h"

#include <cstring>

namespace LxSdkLib
{

namespace
{

constexpr uint8_t kNalTypeSps = 7;

// Limits beyond which an SPS is taken for garbage. H.264's largest level
// allows 139264 macroblocks per frame; no side of a real picture comes near
// 8192 macroblocks.
constexpr uint32_t kMaxSideInMacroblocks = 8192;
constexpr uint32_t kMaxFrameInMacroblocks = 139264 * 4;

// Reads the bits of a NAL unit's payload (its RBSP): the emulation-prevention
// byte 03 that follows two zero bytes is skipped. Reading past the end sets
// a failure flag and yields zeros, so a parse can check once at its end that
// every value it used was really there.
class RbspBitReader
{
public:
    RbspBitReader(const uint8_t* aData, size_t aSize) : mData(aData), mSize(aSize) {}

    bool HasFailed() const { return mFailed; }

    uint32_t ReadBit()
    {
        if (mBitsLeft == 0 && !LoadByte())
        {
            mFailed = true;
            return 0;
        }
        --mBitsLeft;
        return (mCurrent >> mBitsLeft) & 1;
    }

    uint32_t ReadBits(unsigned aCount)
    {
        uint32_t lValue = 0;
        for (unsigned i = 0; i < aCount; ++i)
        {
            lValue = (lValue << 1) | ReadBit();
        }
        return lValue;
    }

    // Unsigned exp-Golomb code; more than 31 leading zeros cannot be a 32-bit value.
    uint32_t ReadUE()
    {
        unsigned lLeadingZeros = 0;
        while (ReadBit() == 0)
        {
            if (mFailed || ++lLeadingZeros > 31)
            {
                mFailed = true;
                return 0;
            }
        }
        const uint64_t lValue = (uint64_t{1} << lLeadingZeros) - 1 + ReadBits(lLeadingZeros);
        if (lValue > 0xFFFFFFFFu)
        {
            mFailed = true;
            return 0;
        }
        return static_cast<uint32_t>(lValue);
    }

    // Signed exp-Golomb code: 1, -1, 2, -2, ... for code numbers 1, 2, 3, 4, ...
    int64_t ReadSE()
    {
        const uint32_t lCode = ReadUE();
        const int64_t lMagnitude = (int64_t{lCode} + 1) / 2;
        return (lCode & 1) != 0 ? lMagnitude : -lMagnitude;
    }

private:
    bool LoadByte()
    {
        if (mPos < mSize && mZeros >= 2 && mData[mPos] == 0x03)
        {
            ++mPos;
            mZeros = 0;
        }
        if (mPos >= mSize)
        {
            return false;
        }
        mCurrent = mData[mPos++];
        mZeros = mCurrent == 0 ? mZeros + 1 : 0;
        mBitsLeft = 8;
        return true;
    }

    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
    unsigned mZeros = 0;
    uint8_t mCurrent = 0;
    unsigned mBitsLeft = 0;
    bool mFailed = false;
};

bool IsHighProfile(uint32_t aProfile)
{
    switch (aProfile)
    {
    case 44:  // CAVLC 4:4:4 Intra
    case 83:  // Scalable Baseline
    case 86:  // Scalable High
    case 100: // High
    case 110: // High 10
    case 118: // Multiview High
    case 122: // High 4:2:2
    case 128: // Stereo High
    case 134: // MFC High
    case 135: // MFC Depth High
    case 138: // Multiview Depth High
    case 139: // Enhanced Multiview Depth High
    case 144: // High 4:4:4 (removed from the standard, still found in old streams)
    case 244: // High 4:4:4 Predictive
        return true;
    default:
        return false;
    }
}

// Skips one scaling list; only the bits matter here. A delta outside
// -128..127 is not a valid scaling list.
bool SkipScalingList(RbspBitReader& aReader, unsigned aSize)
{
    int64_t lLastScale = 8;
    int64_t lNextScale = 8;
    for (unsigned j = 0; j < aSize && !aReader.HasFailed(); ++j)
    {
        if (lNextScale != 0)
        {
            const int64_t lDelta = aReader.ReadSE();
            if (lDelta < -128 || lDelta > 127)
            {
                return false;
            }
            lNextScale = (lLastScale + lDelta + 256) % 256;
        }
        lLastScale = lNextScale == 0 ? lLastScale : lNextScale;
    }
    return !aReader.HasFailed();
}

} // namespace

bool ParseH264Sps(const uint8_t* aNal, size_t aSize, H264SpsGeometry& aGeometry)
{
    if (aNal == nullptr || aSize < 2)
    {
        return false;
    }
    // NAL header: forbidden zero bit, reference indication, unit type.
    if ((aNal[0] & 0x80) != 0 || (aNal[0] & 0x1F) != kNalTypeSps)
    {
        return false;
    }
    RbspBitReader lReader(aNal + 1, aSize - 1);

    const uint32_t lProfile = lReader.ReadBits(8);
    lReader.ReadBits(8);       // constraint flags and reserved bits
    lReader.ReadBits(8);       // level
    if (lReader.ReadUE() > 31) // seq_parameter_set_id
    {
        return false;
    }

    uint32_t lChromaFormat = 1;
    bool lSeparateColourPlanes = false;
    if (IsHighProfile(lProfile))
    {
        lChromaFormat = lReader.ReadUE();
        if (lChromaFormat > 3)
        {
            return false;
        }
        if (lChromaFormat == 3)
        {
            lSeparateColourPlanes = lReader.ReadBit() != 0;
        }
        const uint32_t lLumaDepth = lReader.ReadUE();   // bit_depth_luma_minus8
        const uint32_t lChromaDepth = lReader.ReadUE(); // bit_depth_chroma_minus8
        if (lLumaDepth > 6 || lChromaDepth > 6)
        {
            return false;
        }
        lReader.ReadBit();          // qpprime_y_zero_transform_bypass_flag
        if (lReader.ReadBit() != 0) // seq_scaling_matrix_present_flag
        {
            const unsigned lLists = lChromaFormat != 3 ? 8 : 12;
            for (unsigned i = 0; i < lLists; ++i)
            {
                if (lReader.ReadBit() != 0 && !SkipScalingList(lReader, i < 6 ? 16 : 64))
                {
                    return false;
                }
            }
        }
    }

    if (lReader.ReadUE() > 12) // log2_max_frame_num_minus4
    {
        return false;
    }
    const uint32_t lPicOrderCountType = lReader.ReadUE();
    if (lPicOrderCountType == 0)
    {
        if (lReader.ReadUE() > 12) // log2_max_pic_order_cnt_lsb_minus4
        {
            return false;
        }
    }
    else if (lPicOrderCountType == 1)
    {
        lReader.ReadBit(); // delta_pic_order_always_zero_flag
        lReader.ReadSE();  // offset_for_non_ref_pic
        lReader.ReadSE();  // offset_for_top_to_bottom_field
        const uint32_t lCycle = lReader.ReadUE();
        if (lCycle > 255)
        {
            return false;
        }
        for (uint32_t i = 0; i < lCycle && !lReader.HasFailed(); ++i)
        {
            lReader.ReadSE(); // offset_for_ref_frame
        }
    }
    else if (lPicOrderCountType != 2)
    {
        return false;
    }

    lReader.ReadUE();  // max_num_ref_frames
    lReader.ReadBit(); // gaps_in_frame_num_value_allowed_flag
    const uint64_t lWidthInMacroblocks = uint64_t{lReader.ReadUE()} + 1;
    const uint64_t lHeightInMapUnits = uint64_t{lReader.ReadUE()} + 1;
    const bool lFrameMacroblocksOnly = lReader.ReadBit() != 0;
    if (!lFrameMacroblocksOnly)
    {
        lReader.ReadBit(); // mb_adaptive_frame_field_flag
    }
    lReader.ReadBit(); // direct_8x8_inference_flag
    uint64_t lCropLeft = 0;
    uint64_t lCropRight = 0;
    uint64_t lCropTop = 0;
    uint64_t lCropBottom = 0;
    if (lReader.ReadBit() != 0) // frame_cropping_flag
    {
        lCropLeft = lReader.ReadUE();
        lCropRight = lReader.ReadUE();
        lCropTop = lReader.ReadUE();
        lCropBottom = lReader.ReadUE();
    }
    // What follows (the VUI) does not change the geometry; every value used
    // above must have been inside the data.
    if (lReader.HasFailed())
    {
        return false;
    }

    // A field-coded sequence has map units of two macroblock rows, one per field.
    const uint64_t lFieldFactor = lFrameMacroblocksOnly ? 1 : 2;
    const uint64_t lHeightInMacroblocks = lHeightInMapUnits * lFieldFactor;
    if (lWidthInMacroblocks > kMaxSideInMacroblocks || lHeightInMacroblocks > kMaxSideInMacroblocks ||
        lWidthInMacroblocks * lHeightInMacroblocks > kMaxFrameInMacroblocks)
    {
        return false;
    }

    // Crop units: chroma samples for 4:2:0 and 4:2:2, pixels for monochrome,
    // 4:4:4 and separately coded colour planes; vertically also per field.
    const uint32_t lChromaArrayType = lSeparateColourPlanes ? 0 : lChromaFormat;
    const uint64_t lSubWidth = (lChromaArrayType == 1 || lChromaArrayType == 2) ? 2 : 1;
    const uint64_t lSubHeight = lChromaArrayType == 1 ? 2 : 1;
    const uint64_t lCropUnitX = lSubWidth;
    const uint64_t lCropUnitY = lSubHeight * lFieldFactor;

    const uint64_t lCodedWidth = lWidthInMacroblocks * 16;
    const uint64_t lCodedHeight = lHeightInMacroblocks * 16;
    const uint64_t lHorizontalCrop = (lCropLeft + lCropRight) * lCropUnitX;
    const uint64_t lVerticalCrop = (lCropTop + lCropBottom) * lCropUnitY;
    if (lHorizontalCrop >= lCodedWidth || lVerticalCrop >= lCodedHeight)
    {
        return false;
    }

    aGeometry.mCodedWidth = static_cast<uint32_t>(lCodedWidth);
    aGeometry.mCodedHeight = static_cast<uint32_t>(lCodedHeight);
    aGeometry.mCropLeft = static_cast<uint32_t>(lCropLeft * lCropUnitX);
    aGeometry.mCropRight = static_cast<uint32_t>(lCropRight * lCropUnitX);
    aGeometry.mCropTop = static_cast<uint32_t>(lCropTop * lCropUnitY);
    aGeometry.mCropBottom = static_cast<uint32_t>(lCropBottom * lCropUnitY);
    return true;
}

bool FindH264NalUnit(const uint8_t* aData, size_t aSize, uint8_t aType, const uint8_t*& aNal,
                     size_t& aNalSize)
{
    if (aData == nullptr)
    {
        return false;
    }
    // Start of the unit after the first start code at or after aPos, or
    // aSize when there is none. Looking for the 01 byte with memchr lets the
    // search skip through slice data quickly: such bytes are rare there.
    const auto lNextUnit = [&](size_t aPos)
    {
        while (aPos + 3 <= aSize)
        {
            const void* lFound = std::memchr(aData + aPos + 2, 0x01, aSize - aPos - 2);
            if (lFound == nullptr)
            {
                return aSize;
            }
            const size_t lOne = static_cast<size_t>(static_cast<const uint8_t*>(lFound) - aData);
            if (aData[lOne - 1] == 0 && aData[lOne - 2] == 0)
            {
                return lOne + 1;
            }
            aPos = lOne - 1;
        }
        return aSize;
    };
    size_t lStart = lNextUnit(0);
    while (lStart < aSize)
    {
        const size_t lNext = lNextUnit(lStart);
        // The unit ends at the next start code; the zero byte that begins a
        // four-byte start code belongs to that code, not to the unit.
        size_t lEnd = lNext == aSize ? aSize : lNext - 3;
        if (lNext != aSize && lEnd > lStart && aData[lEnd - 1] == 0)
        {
            --lEnd;
        }
        if (lEnd > lStart && (aData[lStart] & 0x1F) == aType)
        {
            aNal = aData + lStart;
            aNalSize = lEnd - lStart;
            return true;
        }
        lStart = lNext;
    }
    return false;
}

} // namespace LxSdkLib
