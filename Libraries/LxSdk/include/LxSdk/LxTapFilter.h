#pragma once

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxPixelType.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>

#include <cstdint>
#include <memory>

// Tap geometries (GenICam SFNC names). The value -1 (0xFFFFFFFF) means no
// reconstruction and is the filter's default.
//
// Delivered order. A camera with several taps sends the pixels in the order
// its taps read them; the delivered image is that stream cut into lines of
// the image's width. A geometry <n>X[<t>][E|M]_<Y form> reads as follows.
//
// Within a line the image is split into n regions of equal width (width / n),
// and each region is read by t adjacent taps (t = 1 when the name carries no
// second number). At clock c every region delivers t neighbouring pixels, in
// increasing x, region 1 first, then region 2, and so on: with region width
// w, region r (counting from 0) delivers at clock c the pixels starting at
//   - plain:  r * w + c * t                (every region reads left to right);
//   - E:      as plain for the first region of each pair (r even), and
//             (r + 1) * w - t - c * t for the second (r odd), which reads from
//             its end toward the centre of the pair (2XE: the right half reads
//             from the right edge toward the centre; 4XE: regions 2 and 4);
//   - M:      w - t - c * t for the left region and w + c * t for the right
//             one: both read outward from the centre.
// A clock thus delivers n * t pixels, and width / (n * t) clocks make a line.
//
// The Y form tells how lines are read:
//   - 1Y:  one line at a time; delivered line y holds plain line y in the
//          order above.
//   - Y2:  two lines at a time, 2j and 2j + 1: at every clock the pixels of
//          line 2j (in the order above) are followed by the pixels of line
//          2j + 1 at the same positions. Delivered lines 2j and 2j + 1 hold
//          that stream of 2 * width pixels.
//   - 2YE: two regions in y, the top half read downward and the bottom half
//          upward: lines j and height - 1 - j are read together, interleaved
//          as for Y2, into delivered lines 2j and 2j + 1.
// Examples for a line of 8 pixels p0..p7: 2X_1Y delivers p0 p4 p1 p5 p2 p6
// p3 p7; 2XE_1Y p0 p7 p1 p6 p2 p5 p3 p4; 2XM_1Y p3 p4 p2 p5 p1 p6 p0 p7;
// 2X2E_1Y p0 p1 p6 p7 p2 p3 p4 p5. The 1X<t>_1Y geometries deliver plain
// order.
enum LxTapGeometryEnum : int32_t
{
    LxTapGeometryUnknown = -1,
    LxTapGeometry_1X_1Y = 0,
    LxTapGeometry_1X2_1Y,
    LxTapGeometry_1X3_1Y,
    LxTapGeometry_1X4_1Y,
    LxTapGeometry_1X8_1Y,
    LxTapGeometry_1X10_1Y,
    LxTapGeometry_2X_1Y,
    LxTapGeometry_2XE_1Y,
    LxTapGeometry_2XM_1Y,
    LxTapGeometry_2X2_1Y,
    LxTapGeometry_2X2E_1Y,
    LxTapGeometry_2X2M_1Y,
    LxTapGeometry_3X_1Y,
    LxTapGeometry_4X_1Y,
    LxTapGeometry_4XE_1Y,
    LxTapGeometry_4X2_1Y,
    LxTapGeometry_4X2E_1Y,
    LxTapGeometry_8X_1Y,
    LxTapGeometry_10X_1Y,
    LxTapGeometry_1X_1Y2,
    LxTapGeometry_1X2_1Y2,
    LxTapGeometry_2X_1Y2,
    LxTapGeometry_2XE_1Y2,
    LxTapGeometry_2XM_1Y2,
    LxTapGeometry_1X_2YE,
    LxTapGeometry_2X_2YE,
    LxTapGeometry_2XE_2YE,
};

// Reconstructs an image read out through several sensor taps into plain
// line order, and (for producers such as a simulated camera) does the exact
// opposite. Reconstruction needs a pixel type of whole bytes per pixel (the
// monos, Bayer and RGB families in 8- or 16-bit containers, RGBa/BGRa), a
// width divisible by the geometry's regions times taps and, for the Y2 and
// 2YE forms, an even height. One filter object is used by one thread at a
// time; the static members may be called from any thread.
class LXSDK_EXPORT LxTapFilter
{
public:
    LxTapFilter();
    virtual ~LxTapFilter();
    LxTapFilter(const LxTapFilter&) = delete;
    LxTapFilter& operator=(const LxTapFilter&) = delete;

    LxTapGeometryEnum GetGeometry() const;
    // Fails with INVALID_PARAMETER (keeping the geometry) for a value that is
    // not one of the enumeration.
    LxResult SetGeometry(LxTapGeometryEnum aGeometry);
    // The name of a geometry ("Geometry_2XE_1Y"), and back. An unknown value
    // has the empty name; an unknown name gives LxTapGeometryUnknown.
    static LxString GetGeometryName(LxTapGeometryEnum aGeometry);
    static LxTapGeometryEnum GetGeometryFromName(const LxString& aName);

    // The output pixel type for aInput: its own pixel type when the filter can
    // reconstruct it under aGeometry, 0 when it cannot (no image, a pixel type
    // of partial bytes per pixel, a width or height the geometry cannot
    // divide, or LxTapGeometryUnknown).
    static LxPixelType GetOutputPixelTypeFor(const LxBuffer* aInput, LxTapGeometryEnum aGeometry);
    // The same without a geometry: the input's pixel type when some geometry
    // can reconstruct it (an image of whole bytes per pixel), 0 otherwise.
    // Execute then checks the size against the filter's own geometry.
    static LxPixelType GetOutputPixelTypeFor(const LxBuffer* aInput);

    // Reconstructs aInput (delivered order) into aOutput (plain order) under
    // the filter's geometry. aOutput's image is given aInput's geometry and
    // pixel type (an attached output image must already have them) and the
    // input buffer's attributes (block ID, timestamp, reception time,
    // duration). With LxTapGeometryUnknown the image is copied unchanged.
    // Fails with INVALID_PARAMETER for null or identical buffers or an output
    // whose memory overlaps the input's,
    // NOT_SUPPORTED for a pixel type or size the geometry cannot handle.
    virtual LxResult Execute(const LxBuffer* aInput, LxBuffer* aOutput);

    // The exact inverse of Execute: turns a plain image into the order in
    // which a camera with aGeometry delivers it, so that Execute under the
    // same geometry gives aInput back. Same rules and results as Execute.
    static LxResult Scramble(const LxBuffer* aInput, LxBuffer* aOutput, LxTapGeometryEnum aGeometry);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
