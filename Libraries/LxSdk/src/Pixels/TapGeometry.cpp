/*
 * Reorders image pixels between plain raster order and the order in which several taps deliver
 * them. A lookup yields a row of a constant table, and CanDivide must accept the image size before
 * the row is used further. BuildDeliveredMap lists the plain position of each delivered pixel for
 * a group of one or two lines, and BuildGatherTable turns that list into a source position for
 * each output pixel. ReorderTaps applies this one table to group after group, so it needs the
 * geometry, width and direction the table was built with.
 */
#include "Pixels/TapGeometry.h"

#include <cstring>
#include <iterator>

namespace LxSdkLib
{

namespace
{

// The numbers are regions per line and taps per region: Geometry_4X2E_1Y delivers 4 * 2 = 8 pixels
// per clock. RegionStart relies on EndPairs rows having an even region count and Centre rows
// exactly two regions. The table is static, so pointers to its rows stay valid.
constexpr TapGeometryInfo kGeometries[] = {
    {LxTapGeometry_1X_1Y, "Geometry_1X_1Y", 1, 1, TapXOrder::Plain, TapYOrder::OneLine},
    {LxTapGeometry_1X2_1Y, "Geometry_1X2_1Y", 1, 2, TapXOrder::Plain, TapYOrder::OneLine},
    {LxTapGeometry_1X3_1Y, "Geometry_1X3_1Y", 1, 3, TapXOrder::Plain, TapYOrder::OneLine},
    {LxTapGeometry_1X4_1Y, "Geometry_1X4_1Y", 1, 4, TapXOrder::Plain, TapYOrder::OneLine},
    {LxTapGeometry_1X8_1Y, "Geometry_1X8_1Y", 1, 8, TapXOrder::Plain, TapYOrder::OneLine},
    {LxTapGeometry_1X10_1Y, "Geometry_1X10_1Y", 1, 10, TapXOrder::Plain, TapYOrder::OneLine},
    {LxTapGeometry_2X_1Y, "Geometry_2X_1Y", 2, 1, TapXOrder::Plain, TapYOrder::OneLine},
    {LxTapGeometry_2XE_1Y, "Geometry_2XE_1Y", 2, 1, TapXOrder::EndPairs, TapYOrder::OneLine},
    {LxTapGeometry_2XM_1Y, "Geometry_2XM_1Y", 2, 1, TapXOrder::Centre, TapYOrder::OneLine},
    {LxTapGeometry_2X2_1Y, "Geometry_2X2_1Y", 2, 2, TapXOrder::Plain, TapYOrder::OneLine},
    {LxTapGeometry_2X2E_1Y, "Geometry_2X2E_1Y", 2, 2, TapXOrder::EndPairs, TapYOrder::OneLine},
    {LxTapGeometry_2X2M_1Y, "Geometry_2X2M_1Y", 2, 2, TapXOrder::Centre, TapYOrder::OneLine},
    {LxTapGeometry_3X_1Y, "Geometry_3X_1Y", 3, 1, TapXOrder::Plain, TapYOrder::OneLine},
    {LxTapGeometry_4X_1Y, "Geometry_4X_1Y", 4, 1, TapXOrder::Plain, TapYOrder::OneLine},
    {LxTapGeometry_4XE_1Y, "Geometry_4XE_1Y", 4, 1, TapXOrder::EndPairs, TapYOrder::OneLine},
    {LxTapGeometry_4X2_1Y, "Geometry_4X2_1Y", 4, 2, TapXOrder::Plain, TapYOrder::OneLine},
    {LxTapGeometry_4X2E_1Y, "Geometry_4X2E_1Y", 4, 2, TapXOrder::EndPairs, TapYOrder::OneLine},
    {LxTapGeometry_8X_1Y, "Geometry_8X_1Y", 8, 1, TapXOrder::Plain, TapYOrder::OneLine},
    {LxTapGeometry_10X_1Y, "Geometry_10X_1Y", 10, 1, TapXOrder::Plain, TapYOrder::OneLine},
    {LxTapGeometry_1X_1Y2, "Geometry_1X_1Y2", 1, 1, TapXOrder::Plain, TapYOrder::TwoLines},
    {LxTapGeometry_1X2_1Y2, "Geometry_1X2_1Y2", 1, 2, TapXOrder::Plain, TapYOrder::TwoLines},
    {LxTapGeometry_2X_1Y2, "Geometry_2X_1Y2", 2, 1, TapXOrder::Plain, TapYOrder::TwoLines},
    {LxTapGeometry_2XE_1Y2, "Geometry_2XE_1Y2", 2, 1, TapXOrder::EndPairs, TapYOrder::TwoLines},
    {LxTapGeometry_2XM_1Y2, "Geometry_2XM_1Y2", 2, 1, TapXOrder::Centre, TapYOrder::TwoLines},
    {LxTapGeometry_1X_2YE, "Geometry_1X_2YE", 1, 1, TapXOrder::Plain, TapYOrder::TwoEndLines},
    {LxTapGeometry_2X_2YE, "Geometry_2X_2YE", 2, 1, TapXOrder::Plain, TapYOrder::TwoEndLines},
    {LxTapGeometry_2XE_2YE, "Geometry_2XE_2YE", 2, 1, TapXOrder::EndPairs, TapYOrder::TwoEndLines},
};

// First plain x of the taps of region aRegion at clock aClock.
uint32_t RegionStart(const TapGeometryInfo& aInfo, uint32_t aRegionWidth, uint32_t aRegion, uint32_t aClock)
{
    const uint32_t lForward = aRegion * aRegionWidth + aClock * aInfo.mTaps;
    // A backward region steps down by mTaps per clock, but its taps still ascend within a clock.
    // Geometry_2X2E_1Y at width 8 starts region 1 at 8 - 2 - 0 = 6 on clock 0 and at 4 on clock 1,
    // giving x = 6, 7, 4, 5. The clock must stay below region width / mTaps, or the result leaves
    // the region.
    const uint32_t lBackward = (aRegion + 1) * aRegionWidth - aInfo.mTaps - aClock * aInfo.mTaps;
    switch (aInfo.mXOrder)
    {
    case TapXOrder::EndPairs:
        return (aRegion % 2 == 1) ? lBackward : lForward;
    case TapXOrder::Centre:
        // Region 1 runs outward when read forward, so only region 0 is turned round: at width 8
        // with one tap, clock 0 gives x = 3 and 4.
        return (aRegion == 0) ? lBackward : lForward;
    case TapXOrder::Plain:
        break;
    }
    return lForward;
}

uint32_t LinesPerGroup(const TapGeometryInfo& aInfo)
{
    return aInfo.mYOrder == TapYOrder::OneLine ? 1 : 2;
}

// Plain line of line-in-group aSelect for group aGroup.
uint32_t PlainLine(const TapGeometryInfo& aInfo, uint32_t aGroup, uint32_t aSelect, uint32_t aHeight)
{
    switch (aInfo.mYOrder)
    {
    case TapYOrder::TwoLines:
        return 2 * aGroup + aSelect;
    case TapYOrder::TwoEndLines:
        return aSelect == 0 ? aGroup : aHeight - 1 - aGroup;
    case TapYOrder::OneLine:
        break;
    }
    return aGroup;
}

template <uint32_t kBytes>
void ReorderFixed(const TapGeometryInfo& aInfo, const std::vector<uint32_t>& aGather, TapDirection aDirection,
                  const uint8_t* aInput, uint32_t aInputPitch, uint8_t* aOutput, uint32_t aOutputPitch,
                  uint32_t aWidth, uint32_t aHeight)
{
    const uint32_t lLines = LinesPerGroup(aInfo);
    const uint32_t lGroups = aHeight / lLines;
    const bool lScramble = aDirection == TapDirection::Scramble;
    const uint8_t* lInLines[2] = {};
    uint8_t* lOutLines[2] = {};
    for (uint32_t lGroup = 0; lGroup < lGroups; ++lGroup)
    {
        // Delivered lines of a group are consecutive; the plain ones follow the Y form.
        for (uint32_t lSelect = 0; lSelect < lLines; ++lSelect)
        {
            const uint32_t lDelivered = lGroup * lLines + lSelect;
            const uint32_t lPlain = PlainLine(aInfo, lGroup, lSelect, aHeight);
            // The gather table covers x and line-in-group only, so the image line of each side is
            // settled here. Widening to size_t before the product keeps large offsets from
            // wrapping at 32 bits.
            lInLines[lSelect] = aInput + size_t(lScramble ? lPlain : lDelivered) * aInputPitch;
            lOutLines[lSelect] = aOutput + size_t(lScramble ? lDelivered : lPlain) * aOutputPitch;
        }
        for (uint32_t lSelect = 0; lSelect < lLines; ++lSelect)
        {
            const uint32_t* lGather = aGather.data() + size_t(lSelect) * aWidth;
            uint8_t* lOut = lOutLines[lSelect];
            // With one line per group every entry is below the width, so kGatherLineBit is never
            // set and needs no test.
            if (lLines == 1)
            {
                const uint8_t* lIn = lInLines[0];
                for (uint32_t lX = 0; lX < aWidth; ++lX)
                {
                    std::memcpy(lOut + size_t(lX) * kBytes, lIn + size_t(lGather[lX]) * kBytes, kBytes);
                }
            }
            else
            {
                for (uint32_t lX = 0; lX < aWidth; ++lX)
                {
                    const uint32_t lFrom = lGather[lX];
                    // One output line can draw on both input lines: in Geometry_1X_1Y2 delivered
                    // pixels alternate between the two plain lines, so the source line is chosen
                    // per pixel.
                    const uint8_t* lIn = lInLines[(lFrom & kGatherLineBit) != 0 ? 1 : 0];
                    std::memcpy(lOut + size_t(lX) * kBytes, lIn + size_t(lFrom & ~kGatherLineBit) * kBytes,
                                kBytes);
                }
            }
        }
    }
}

} // namespace

const TapGeometryInfo* FindTapGeometry(LxTapGeometryEnum aGeometry)
{
    for (const TapGeometryInfo& lInfo : kGeometries)
    {
        if (lInfo.mGeometry == aGeometry)
        {
            return &lInfo;
        }
    }
    return nullptr;
}

const TapGeometryInfo* FindTapGeometry(const char* aName)
{
    for (const TapGeometryInfo& lInfo : kGeometries)
    {
        // A null name must not reach strcmp; it matches no row and ends in the null result. The
        // match is exact, case included.
        if (aName != nullptr && std::strcmp(lInfo.mName, aName) == 0)
        {
            return &lInfo;
        }
    }
    return nullptr;
}

bool CanDivide(const TapGeometryInfo& aInfo, uint32_t aWidth, uint32_t aHeight)
{
    // Each region must hold whole clocks: four regions of two taps need a multiple of 8, so width
    // 12 is refused, as its regions of 3 pixels cannot be split into pairs.
    const uint32_t lPerClock = aInfo.mRegions * aInfo.mTaps;
    const uint32_t lLines = LinesPerGroup(aInfo);
    return aWidth > 0 && aHeight > 0 && aWidth % lPerClock == 0 && aHeight % lLines == 0;
}

std::vector<uint32_t> BuildDeliveredMap(const TapGeometryInfo& aInfo, uint32_t aWidth)
{
    const uint32_t lLines = LinesPerGroup(aInfo);
    const uint32_t lRegionWidth = aWidth / aInfo.mRegions;
    const uint32_t lClocks = lRegionWidth / aInfo.mTaps;
    std::vector<uint32_t> lMap;
    lMap.reserve(size_t(aWidth) * lLines);
    // The loop nesting is the delivered order: clock, line, region, then tap. Geometry_2X_1Y at
    // width 8 gives 0, 4, 1, 5, 2, 6, 3, 7.
    for (uint32_t lClock = 0; lClock < lClocks; ++lClock)
    {
        for (uint32_t lSelect = 0; lSelect < lLines; ++lSelect)
        {
            for (uint32_t lRegion = 0; lRegion < aInfo.mRegions; ++lRegion)
            {
                const uint32_t lStart = RegionStart(aInfo, lRegionWidth, lRegion, lClock);
                for (uint32_t lTap = 0; lTap < aInfo.mTaps; ++lTap)
                {
                    lMap.push_back(lSelect * aWidth + lStart + lTap);
                }
            }
        }
    }
    return lMap;
}

std::vector<uint32_t> BuildGatherTable(const TapGeometryInfo& aInfo, uint32_t aWidth, TapDirection aDirection)
{
    const std::vector<uint32_t> lMap = BuildDeliveredMap(aInfo, aWidth);
    const auto lEncode = [aWidth](uint32_t aPosition) {
        // Positions stay below 2 * aWidth, so one bit is enough for the line: at width 4, position
        // 6 becomes kGatherLineBit | 2.
        return (aPosition >= aWidth ? kGatherLineBit : 0) | (aPosition % aWidth);
    };
    // The map holds each position of the group once, so either direction fills the whole table.
    // Geometry_2XE_1Y at width 4 has the map 0, 3, 1, 2; Scramble keeps it, while Reconstruct
    // inverts it to 0, 2, 3, 1.
    std::vector<uint32_t> lGather(lMap.size());
    for (uint32_t lDelivered = 0; lDelivered < lMap.size(); ++lDelivered)
    {
        if (aDirection == TapDirection::Scramble)
        {
            // Delivered position s takes the plain pixel map[s].
            lGather[lDelivered] = lEncode(lMap[lDelivered]);
        }
        else
        {
            // Plain position map[s] takes the delivered pixel s.
            lGather[lMap[lDelivered]] = lEncode(lDelivered);
        }
    }
    return lGather;
}

void ReorderTaps(const TapGeometryInfo& aInfo, const std::vector<uint32_t>& aGather, TapDirection aDirection,
                 const uint8_t* aInput, uint32_t aInputPitch, uint8_t* aOutput, uint32_t aOutputPitch,
                 uint32_t aWidth, uint32_t aHeight, uint32_t aPixelBytes)
{
    using Reorder = void (*)(const TapGeometryInfo&, const std::vector<uint32_t>&, TapDirection, const uint8_t*,
                             uint32_t, uint8_t*, uint32_t, uint32_t, uint32_t);
    Reorder lReorder = nullptr;
    // Choosing the pixel size once per image gives the inner loops a constant copy length. Any
    // other size returns with the output untouched and no error.
    switch (aPixelBytes)
    {
    case 1: lReorder = &ReorderFixed<1>; break;
    case 2: lReorder = &ReorderFixed<2>; break;
    case 3: lReorder = &ReorderFixed<3>; break;
    case 4: lReorder = &ReorderFixed<4>; break;
    case 6: lReorder = &ReorderFixed<6>; break;
    case 8: lReorder = &ReorderFixed<8>; break;
    default: return;
    }
    lReorder(aInfo, aGather, aDirection, aInput, aInputPitch, aOutput, aOutputPitch, aWidth, aHeight);
}

} // namespace LxSdkLib
