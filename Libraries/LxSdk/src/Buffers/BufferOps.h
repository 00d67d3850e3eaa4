#pragma once

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxImage.h>
#include <LxSdk/LxResult.h>

#include <cstdint>

// Small helpers that the SDK's pixel operations (converter, deinterlacer,
// tap filter) share for their input and output buffers.
namespace LxSdkLib
{

// Bytes of pixels in one line, without the line padding.
uint32_t LineBytes(const LxImage& aImage);

// Whether the image describes pixels that can be read: a known pixel type,
// a non-empty size and memory.
bool HasPixels(const LxImage& aImage);

// Gives aImage the size and pixel type, keeping its paddings, unless it
// already has them (then its memory and content stay). An attached image
// cannot be given another geometry: that fails with INVALID_IMAGE_SIZE
// (aOperation names the caller in the description) and the image is left
// as it was.
LxResult FitImage(LxImage& aImage, uint32_t aWidth, uint32_t aHeight, LxPixelType aPixelType,
                  const char* aOperation);

// Whether the memory of the two images overlaps.
bool Overlaps(const LxImage& aA, const LxImage& aB);

// Carries block ID (and its width), timestamp, reception time and duration.
void CopyBufferAttributes(const LxBuffer& aFrom, LxBuffer& aTo);

// Copies the pixels of aHeight lines of aLineBytes each between two images
// of the given pitches.
void CopyLines(const uint8_t* aFrom, uint32_t aFromPitch, uint8_t* aTo, uint32_t aToPitch, uint32_t aLineBytes,
               uint32_t aHeight);

} // namespace LxSdkLib
