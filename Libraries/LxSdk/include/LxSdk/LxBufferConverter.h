#pragma once

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxPixelType.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>

#include <cstdint>
#include <memory>

// A picture in three planes of 8-bit 4:2:0 YCbCr, the form in which video
// decoders give their pictures: one Y sample per pixel, one Cb and one Cr
// sample per two by two pixels. Each plane starts at its first sample of the
// picture and its lines are the given pitch apart.
struct LxYCbCr420Planes
{
    const uint8_t* mY = nullptr;
    const uint8_t* mCb = nullptr;
    const uint8_t* mCr = nullptr;
    uint32_t mYPitch = 0;
    uint32_t mCbPitch = 0;
    uint32_t mCrPitch = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
};

// Converts a buffer's image into the pixel type of a destination buffer's image.
//
// Sources: every pixel type of LxPixelType.h (the monos, the packed monos,
// the four Bayer orders at every depth and packing, RGB/BGR/RGBa/BGRa at 8
// bits, RGB at 10, 12 and 16 bits, and the 4:2:2 forms). Destinations: the
// source's own pixel type (a copy), Mono8, Mono16, RGB8, BGR8, RGBa8, BGRa8,
// RGB16 and the four 4:2:2 forms.
//
// Values:
//  - depth: an n-bit value lands in the most significant bits of a 16-bit
//    destination (v << (16 - n), so a 12-bit value reads back as the
//    destination value >> 4); into 8 bits a deeper value keeps its top 8 bits;
//  - colour into mono: BT.601 luma, (77 R + 150 G + 29 B + 128) >> 8 for
//    Mono8 and (19595 R + 38470 G + 7471 B + 32768) >> 16 for Mono16;
//  - YCbCr (all 4:2:2 forms): BT.601 with studio range, Y 16..235 and Cb, Cr
//    16..240 around 128, in both directions, within 1 of the exact values;
//    between the 4:2:2 forms the bytes move unchanged;
//  - Bayer: bilinear demosaicing at the source's depth, edges included
//    (neighbours mirrored across the image border), averages rounded half
//    up; a Bayer image needs at least 2 x 2 pixels;
//  - alpha: kept from RGBa8/BGRa8 sources, 255 otherwise.
// Padding (X after each line, Y after the image) is honoured on both sides
// and the destination's padding bytes are never written.
//
// One conversion at a time per converter: Convert is called by one thread
// at a time (use one converter per thread). It splits large images into
// bands of lines that its own worker threads convert together with the
// calling thread. IsConversionSupported may be called from any thread.
class LXSDK_EXPORT LxBufferConverter
{
public:
    // aWorkerThreadCount: how many threads convert one image together, the
    // caller's thread included. -1 (or any value below 1) for the SDK's
    // default, one per core up to 8; 1 for no worker threads (the caller's
    // thread converts alone). The worker threads start with the first image
    // large enough to be split.
    explicit LxBufferConverter(int32_t aWorkerThreadCount = -1);
    ~LxBufferConverter();
    LxBufferConverter(const LxBufferConverter&) = delete;
    LxBufferConverter& operator=(const LxBufferConverter&) = delete;

    // Converts aSource's image into aDestination's image, whose pixel type
    // selects the conversion. aReallocateDestination: give the destination the
    // source's width and height (keeping its pixel type and paddings) when they
    // differ; when false a size mismatch fails with INVALID_IMAGE_SIZE. An
    // attached destination that would need reallocating fails with
    // INVALID_IMAGE_SIZE and is never written. aCopyBufferAttributes: carry
    // block ID, timestamp, reception time and duration to the destination;
    // when false the destination keeps its own.
    // Other failures: INVALID_PARAMETER for a null buffer, a source without an
    // image, or a destination whose memory overlaps the source's (one buffer,
    // or the same memory, with the same pixel type is left as it is);
    // NOT_SUPPORTED for a pair of pixel types that cannot be converted;
    // INVALID_IMAGE_SIZE for a Bayer image smaller than 2 x 2.
    LxResult Convert(const LxBuffer* aSource, LxBuffer* aDestination, bool aReallocateDestination = true,
                     bool aCopyBufferAttributes = true);

    // Converts a 4:2:0 picture into aDestination's image in one pass over
    // the memory, with the same threads as Convert. The result is exactly
    // that of converting the YCbCr422_8 image whose line y holds the Y
    // samples of picture line y and the chroma samples of chroma line y / 2
    // (each chroma line serves two picture lines as it is, without
    // interpolation), so every destination of YCbCr422_8 is supported.
    // aReallocateDestination and the failures are those of Convert; the
    // buffer attributes of the destination are left as they are.
    LxResult ConvertPlanes(const LxYCbCr420Planes& aSource, LxBuffer* aDestination,
                           bool aReallocateDestination = true);

    static bool IsConversionSupported(LxPixelType aSource, LxPixelType aDestination);

    // The number of threads that convert one image, the caller's included.
    int32_t GetWorkerThreadCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
