/*
 * Points at an H.264 payload and reads its geometry afresh each time, parsing only the first SPS
 * unit found.
 */
#include "H264/H264AccessUnit.h"

namespace LxSdkLib
{

void H264AccessUnit::Set(const uint8_t* aData, uint32_t aSize)
{
    constexpr uint8_t kNalTypeSps = 7;
    mData = aData;
    mSize = aSize;
    mGeometry = H264SpsGeometry{};
    const uint8_t* lNal = nullptr;
    size_t lNalSize = 0;
    mHasGeometry =
        FindH264NalUnit(aData, aSize, kNalTypeSps, lNal, lNalSize) && ParseH264Sps(lNal, lNalSize, mGeometry);
}

} // namespace LxSdkLib
