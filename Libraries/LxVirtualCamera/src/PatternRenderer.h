#pragma once

#include <LxSdk/LxPixelType.h>

#include <cstdint>
#include <vector>

namespace LxVirtualCameraLib
{

// The scenes the camera can show; the numbers are the "TestPattern" entry values.
enum class TestPattern : int64_t
{
    Off = 0, // the camera's own moving scene: the moving diagonal ramp
    Black = 1,
    White = 2,
    GreyHorizontalRamp = 3,
    GreyVerticalRamp = 4,
    GreyHorizontalRampMoving = 5,
    GreyVerticalRampMoving = 6,
    GreyDiagonalRampMoving = 7,
    ColorBar = 8,
    // A different value at every pixel of every frame: any misplaced pixel
    // shows, which is what round-trip tests of the image stages need.
    PseudoRandom = 9,
};

// What one rendering produces. The pattern is defined on sensor coordinates
// (the image's pixel plus OffsetX / OffsetY), so a region of interest shows
// the part of the scene it covers. For a field, aFirstLine and aLineStep name
// the frame lines the image holds (odd field: 0 and 2, even field: 1 and 2),
// so two fields woven together are exactly the frame rendered whole.
struct PatternGeometry
{
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    LxPixelType mPixelType = LxPixelUndefined;
    uint32_t mLinePitch = 0; // bytes from one line to the next
    uint32_t mOffsetX = 0;
    uint32_t mOffsetY = 0;
    uint32_t mFirstLine = 0;
    uint32_t mLineStep = 1;
};

// Renders the test patterns in every pixel type the camera produces. The line
// writer is chosen once per image. Stateless; any thread.
class PatternRenderer
{
public:
    // Whether the camera can produce aPixelType.
    static bool IsPixelTypeSupported(LxPixelType aPixelType);
    // Every pixel type the camera can produce, in the order of "PixelFormat".
    static std::vector<LxPixelType> GetSupportedPixelTypes();
    // Bytes of one line of aWidth pixels (packed types rounded up to a byte).
    static uint32_t GetLineSize(LxPixelType aPixelType, uint32_t aWidth);

    // Renders frame aFrameIndex of aPattern into aData (aGeometry.mHeight lines
    // of aGeometry.mLinePitch bytes). False for an unsupported pixel type or a
    // pitch shorter than a line; nothing is written then.
    static bool Render(TestPattern aPattern, uint64_t aFrameIndex, const PatternGeometry& aGeometry,
                       uint8_t* aData);
};

} // namespace LxVirtualCameraLib
