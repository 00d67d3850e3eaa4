#pragma once

#include <LxSdk/LxPixelType.h>

#include <cstddef>
#include <cstdint>

// Line kernels of the buffer converter.
//
// Every conversion goes through at most two line kernels: a decoder that
// turns one source line into one of four canonical line formats (or straight
// into the destination format), and an encoder that turns a canonical line
// into the destination format. The canonical formats are the pixel types
// Mono8, Mono16, BGRa8 and RGB16 themselves, so a source of one of those
// types needs no decoder and a decoder that produces the destination type
// needs no encoder. The kernels are chosen once per image; their inner loops
// carry no format branches.
//
// Value rules shared by all kernels:
//  - depths: a value of n bits lands in the top n bits of a 16-bit component
//    (v << (16 - n)); a 16-bit component becomes 8 bits by dropping its low
//    byte (v >> 8);
//  - colour to mono: BT.601 luma at the destination's depth,
//    Y8 = (77 R + 150 G + 29 B + 128) >> 8 and
//    Y16 = (19595 R + 38470 G + 7471 B + 32768) >> 16 (white stays white);
//  - YCbCr: BT.601 with studio range (Y 16..235, Cb and Cr 16..240), see
//    YCbCrKernels.cpp for the fixed-point forms (within 1 of the exact
//    values);
//  - Bayer: bilinear demosaicing at the source's depth, neighbours of the
//    first and last lines and columns mirrored across the edge (the pixel
//    before column 0 is column 1), averages rounded half up:
//    (a + b + 1) >> 1 and (a + b + c + d + 2) >> 2;
//  - alpha: kept from RGBa/BGRa sources, 255 otherwise.
namespace LxSdkLib
{

struct SourceImage
{
    const uint8_t* mData = nullptr;
    uint32_t mPitch = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    LxPixelType mPixelType = LxPixelUndefined;

    // The first byte of line aLine.
    const uint8_t* Line(uint32_t aLine) const { return mData + size_t(aLine) * mPitch; }
};

// Decodes line aLine of the source into aOut. aScratch holds the
// decoder's own scratch bytes (ConversionPlan::mScratchBytesPerPixel per pixel).
using DecodeLine = void (*)(const SourceImage& aSource, uint32_t aLine, uint8_t* aOut, uint8_t* aScratch);
// Turns aWidth pixels of a canonical line into the destination format.
using EncodeLine = void (*)(const uint8_t* aIn, uint8_t* aOut, uint32_t aWidth);

struct ConversionPlan
{
    // Identical pixel types: lines are copied as they are.
    bool mCopy = false;
    // Null when the source is already canonical.
    DecodeLine mDecode = nullptr;
    // Null when the decoder writes the destination format.
    EncodeLine mEncode = nullptr;
    // Bytes per pixel of the canonical line between decoder and encoder.
    uint32_t mCanonicalBytesPerPixel = 0;
    // Bytes per pixel of scratch that the decoder needs for itself.
    uint32_t mScratchBytesPerPixel = 0;
    // The decoder reads the lines above and below (demosaicing).
    bool mReadsNeighbourLines = false;
    // Source or destination packs pixels in pairs (4:2:2).
    bool mPairsPixels = false;
};

// The kernels for a conversion; false when it is not supported.
bool FindConversion(LxPixelType aSource, LxPixelType aDestination, ConversionPlan& aPlan);

// Decoders and encoders, grouped by family (one source file each).

// Monochrome samples of any depth and packing (UnpackKernels.cpp) into
// Mono16; Mono16 itself gets a line copy, which the Bayer decoders use.
DecodeLine FindMonoDecoder(LxPixelType aSource);
// Bayer (BayerKernels.cpp): 8-bit sources into BGRa8 or RGBa8, deeper
// sources into RGB16. Null for other pixel types or destinations.
DecodeLine FindBayerDecoder(LxPixelType aSource, LxPixelType aDestination);
// RGB family (RgbKernels.cpp): RGB8, BGR8, RGBa8 into BGRa8 or RGBa8,
// RGB10 and RGB12 into RGB16.
DecodeLine FindRgbDecoder(LxPixelType aSource, LxPixelType aDestination);
// 4:2:2 (YCbCrKernels.cpp) into BGRa8, RGBa8 or another 4:2:2 layout.
DecodeLine FindYCbCrDecoder(LxPixelType aSource, LxPixelType aDestination);
// One line of 4:2:0 planes as a YCbCr422_8 line (YCbCrKernels.cpp): Y0 Cb
// Y1 Cr for each pixel pair, the chroma line as it is. An odd width ends
// with a whole pair whose second Y repeats the last pixel's, so aOut takes
// (aWidth + 1) / 2 * 4 bytes.
void PackYCbCr420Line(const uint8_t* aY, const uint8_t* aCb, const uint8_t* aCr, uint8_t* aOut, uint32_t aWidth);
// Canonical lines into a destination (EncodeKernels.cpp).
EncodeLine FindEncoder(LxPixelType aCanonical, LxPixelType aDestination);

// BT.601 studio-range YCbCr of 8-bit RGB: the luma of one pixel, and the
// chroma of the sums of one or two pixels' components (aCount pixels).
uint8_t RgbToY(uint32_t aR, uint32_t aG, uint32_t aB);
void RgbSumToCbCr(int32_t aR, int32_t aG, int32_t aB, uint32_t aCount, uint8_t& aCb, uint8_t& aCr);

// Little-endian 16-bit components at any alignment.
inline uint32_t Load16(const uint8_t* aP)
{
    return uint32_t(aP[0]) | uint32_t(aP[1]) << 8;
}
inline void Store16(uint8_t* aP, uint32_t aValue)
{
    aP[0] = uint8_t(aValue);
    aP[1] = uint8_t(aValue >> 8);
}

} // namespace LxSdkLib
