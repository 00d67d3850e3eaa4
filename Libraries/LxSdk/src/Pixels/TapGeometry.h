#pragma once

#include <LxSdk/LxTapFilter.h>

#include <cstdint>
#include <vector>

namespace LxSdkLib
{

// How the regions of a line are read (see the delivered order in LxTapFilter.h).
enum class TapXOrder
{
    Plain,    // every region left to right
    EndPairs, // the second region of each pair from its end toward the pair's centre
    Centre,   // both regions outward from the centre
};

// How lines are read.
enum class TapYOrder
{
    OneLine,     // 1Y
    TwoLines,    // Y2: lines 2j and 2j + 1 together
    TwoEndLines, // 2YE: lines j and height - 1 - j together
};

struct TapGeometryInfo
{
    LxTapGeometryEnum mGeometry;
    const char* mName;
    uint32_t mRegions;
    uint32_t mTaps;
    TapXOrder mXOrder;
    TapYOrder mYOrder;
};

// The description of a geometry, null for LxTapGeometryUnknown or a value
// outside the enumeration.
const TapGeometryInfo* FindTapGeometry(LxTapGeometryEnum aGeometry);
const TapGeometryInfo* FindTapGeometry(const char* aName);

// Whether the geometry can split an image of this size into its regions.
bool CanDivide(const TapGeometryInfo& aInfo, uint32_t aWidth, uint32_t aHeight);

// The delivered order of one group of delivered lines (one line for 1Y, two
// for the other forms): entry s is the plain position of the s-th delivered
// pixel of the group, as line-in-group * width + x. Needs CanDivide.
std::vector<uint32_t> BuildDeliveredMap(const TapGeometryInfo& aInfo, uint32_t aWidth);

enum class TapDirection
{
    Reconstruct, // delivered order in, plain order out
    Scramble,    // plain order in, delivered order out
};

// For every output position of a line group (line-in-group * width + x),
// where its pixel comes from in the input group, as kGatherLineBit set for
// the group's second line plus x. Built once per geometry and width.
constexpr uint32_t kGatherLineBit = 0x80000000u;
std::vector<uint32_t> BuildGatherTable(const TapGeometryInfo& aInfo, uint32_t aWidth, TapDirection aDirection);

// Reorders a whole image of aPixelBytes bytes per pixel through a gather
// table of the geometry and direction. Input and output must not overlap.
void ReorderTaps(const TapGeometryInfo& aInfo, const std::vector<uint32_t>& aGather, TapDirection aDirection,
                 const uint8_t* aInput, uint32_t aInputPitch, uint8_t* aOutput, uint32_t aOutputPitch,
                 uint32_t aWidth, uint32_t aHeight, uint32_t aPixelBytes);

} // namespace LxSdkLib
