#pragma once

#include <LxSdk/LxImage.h>
#include <LxSdk/LxPixelType.h>
#include <LxSdk/LxResult.h>
#include <LxVirtualCamera/LxVirtualCameraExport.h>

#include <cstdint>

// The virtual camera's test patterns (the "TestPattern" entries and values).
enum LxVirtualTestPattern : int32_t
{
    LxVirtualTestPatternOff = 0, // no test pattern: the camera's own scene, the moving diagonal ramp
    LxVirtualTestPatternBlack = 1,
    LxVirtualTestPatternWhite = 2,
    LxVirtualTestPatternGreyHorizontalRamp = 3,
    LxVirtualTestPatternGreyVerticalRamp = 4,
    LxVirtualTestPatternGreyHorizontalRampMoving = 5,
    LxVirtualTestPatternGreyVerticalRampMoving = 6,
    LxVirtualTestPatternGreyDiagonalRampMoving = 7,
    LxVirtualTestPatternColorBar = 8,
    // A different value at every pixel of every frame.
    LxVirtualTestPatternPseudoRandom = 9,
};

// Which lines of a frame an image holds.
enum LxVirtualField : int32_t
{
    LxVirtualFieldFrame = 0, // every line
    LxVirtualFieldOdd = 1,   // frame lines 1, 3, 5, ... (counting from 1)
    LxVirtualFieldEven = 2,  // frame lines 2, 4, 6, ...
};

// Renders the camera's patterns as the camera does before they leave it (in
// plain line order, before any tap scrambling), so that tests and tools can
// compare what arrives with the untouched pattern.
//
// The patterns (but the colour bars) live on sensor coordinates: pixel (x, y)
// of an image shows the scene at (x + aOffsetX, y + aOffsetY). Moving patterns move by one step per
// frame; the camera's frame n of an acquisition is frame index n (counting
// from 0, both fields of an interlaced frame sharing one). Ramps step by one
// 8-bit level per pixel; deeper pixel types show the same ramp scaled to their
// depth (an 8-bit level v becomes v * 257 shifted to the depth). The eight
// colour bars (white, yellow, cyan, green, magenta, red, blue, black) span
// the image's width, so that every image shows all of them. Off, the camera's
// default, is the moving diagonal ramp (as GreyDiagonalRampMoving). Mono and Bayer types
// see the scene's BT.601 luma or its filter colour; YCbCr 4:2:2 forms use
// BT.601 full range (Y, Cb, Cr over 0..255) with the chroma of each pixel
// pair taken from the pair's mean.
//
// Any thread.
class LXVIRTUALCAMERA_EXPORT LxVirtualPattern
{
public:
    // Whether the camera can produce aPixelType.
    static bool IsPixelTypeSupported(LxPixelType aPixelType);

    // Renders into aImage's memory and geometry (width, height, pixel type,
    // line pitch); a field image has the field's height. INVALID_PARAMETER
    // for an empty image, NOT_SUPPORTED for a pixel type the camera does not
    // produce.
    static LxResult Render(LxImage& aImage, LxVirtualTestPattern aPattern, uint64_t aFrameIndex,
                           LxVirtualField aField = LxVirtualFieldFrame, uint32_t aOffsetX = 0,
                           uint32_t aOffsetY = 0);
};
