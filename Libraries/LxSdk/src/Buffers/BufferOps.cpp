/*
 * Checks the images of a pixel operation, prepares its output and moves lines and attributes
 * across. FitImage settles the output's geometry, and LineBytes gives the line length in the form
 * CopyLines takes.
 */
#include "Buffers/BufferOps.h"

#include <cstring>
#include <string>

namespace LxSdkLib
{

uint32_t LineBytes(const LxImage& aImage)
{
    // Rounds up to whole bytes: 5 pixels of 12 bits are 60 bits, and (60 + 7) / 8 gives 8. The
    // 64-bit product keeps a very wide image from wrapping before the division.
    return uint32_t((uint64_t(aImage.GetWidth()) * aImage.GetBitsPerPixel() + 7) / 8);
}

bool HasPixels(const LxImage& aImage)
{
    return aImage.GetWidth() > 0 && aImage.GetHeight() > 0 && LxImage::GetPixelSize(aImage.GetPixelType()) > 0 &&
           aImage.GetDataPointer() != nullptr;
}

LxResult FitImage(LxImage& aImage, uint32_t aWidth, uint32_t aHeight, LxPixelType aPixelType,
                  const char* aOperation)
{
    // Paddings are not compared, so an image that already matches keeps the ones it has.
    if (aImage.GetWidth() == aWidth && aImage.GetHeight() == aHeight && aImage.GetPixelType() == aPixelType &&
        aImage.GetDataPointer() != nullptr)
    {
        return LxResult(LxResult::OK);
    }
    if (aImage.IsAttached())
    {
        return LxResult(LxResult::INVALID_IMAGE_SIZE,
                        LxString(std::string(aOperation) +
                                 ": the output image describes outside memory of another size or pixel type"));
    }
    return aImage.Alloc(aWidth, aHeight, aPixelType, aImage.GetPaddingX(), aImage.GetPaddingY());
}

bool Overlaps(const LxImage& aA, const LxImage& aB)
{
    const uintptr_t lA = reinterpret_cast<uintptr_t>(aA.GetDataPointer());
    const uintptr_t lB = reinterpret_cast<uintptr_t>(aB.GetDataPointer());
    // The ranges are half-open: an image that ends exactly where the other starts does not overlap
    // it. An image without memory overlaps nothing.
    return lA != 0 && lB != 0 && lA < lB + aB.GetImageSize() && lB < lA + aA.GetImageSize();
}

void CopyBufferAttributes(const LxBuffer& aFrom, LxBuffer& aTo)
{
    aTo.SetBlockID(aFrom.GetBlockID());
    aTo.SetExtendedID(aFrom.IsExtendedID());
    // Setting a buffer attribute cannot fail for a buffer that exists.
    (void)aTo.SetTimestamp(aFrom.GetTimestamp());
    aTo.SetReceptionTime(aFrom.GetReceptionTime());
    // Setting a buffer attribute cannot fail for a buffer that exists.
    (void)aTo.SetDuration(aFrom.GetDuration());
}

void CopyLines(const uint8_t* aFrom, uint32_t aFromPitch, uint8_t* aTo, uint32_t aToPitch, uint32_t aLineBytes,
               uint32_t aHeight)
{
    // Without padding on either side the lines are contiguous and one copy is enough. Otherwise
    // each line is copied by itself, which leaves the destination's padding bytes untouched. Both
    // ways use memcpy, so the two regions must not overlap.
    if (aFromPitch == aLineBytes && aToPitch == aLineBytes)
    {
        std::memcpy(aTo, aFrom, size_t(aLineBytes) * aHeight);
        return;
    }
    for (uint32_t lLine = 0; lLine < aHeight; ++lLine)
    {
        std::memcpy(aTo + size_t(lLine) * aToPitch, aFrom + size_t(lLine) * aFromPitch, aLineBytes);
    }
}

} // namespace LxSdkLib
