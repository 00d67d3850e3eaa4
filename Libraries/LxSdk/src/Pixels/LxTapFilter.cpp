/*
 * Reorders the pixels of an image according to a tap geometry, in either direction, or copies the
 * lines unchanged when no geometry is set. Both directions let Prepare validate the buffers and
 * shape the output, obtain a gather table for the image width, and hand over to Run. Execute uses
 * the stored geometry and caches its table in the object, so calls on one object must not run at
 * the same time. Scramble takes its geometry as an argument and leaves that cache alone.
 */
#include <LxSdk/LxTapFilter.h>

#include "Buffers/BufferOps.h"
#include "Pixels/TapGeometry.h"

#include <vector>

using namespace LxSdkLib;

namespace
{

// Bytes per pixel of a pixel type the filter can move pixel by pixel, 0 for
// the others: packed formats split pixels across bytes, and 4:2:2 formats
// share chroma between two neighbouring pixels.
uint32_t ReorderablePixelBytes(LxPixelType aPixelType)
{
    const uint32_t lBits = LxImage::GetPixelSize(aPixelType);
    // A 48-bit pixel passes and yields 6 bytes, whereas a 12-bit one is turned away because two
    // pixels share a byte.
    if (lBits == 0 || lBits % 8 != 0 || lBits > 64)
    {
        return 0;
    }
    switch (aPixelType)
    {
    // These need naming because their 16 bits per pixel would pass the size test above.
    case LxPixelYCbCr422_8:
    case LxPixelYCbCr422_8_CbYCrY:
    case LxPixelYUV422_8:
    case LxPixelYUV422_8_UYVY:
        return 0;
    default:
        break;
    }
    return lBits / 8;
}

const LxImage* InputImage(const LxBuffer* aInput)
{
    if (aInput == nullptr || !HasPixels(*aInput->GetImage()))
    {
        return nullptr;
    }
    return aInput->GetImage();
}

// Checks the buffers and prepares the output image; aInfo stays null for a
// plain copy (no geometry).
LxResult Prepare(const LxBuffer* aInput, LxBuffer* aOutput, LxTapGeometryEnum aGeometry, const char* aOperation,
                 const TapGeometryInfo*& aInfo)
{
    if (aInput == nullptr || aOutput == nullptr || aInput == aOutput)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString(std::string(aOperation) + ": input and output must be two buffers"));
    }
    const LxImage* lIn = InputImage(aInput);
    // An input without pixels ends here as well, and gets the same NOT_SUPPORTED result as a type
    // that cannot be reordered.
    if (lIn == nullptr || ReorderablePixelBytes(lIn->GetPixelType()) == 0)
    {
        return LxResult(LxResult::NOT_SUPPORTED, LxString(std::string(aOperation) + ": the input's pixel type cannot be reordered by tap"));
    }
    aInfo = FindTapGeometry(aGeometry);
    // A null lookup alone does not separate a requested plain copy from an unrecognised value, so
    // the enum is compared too.
    if (aGeometry != LxTapGeometryUnknown && aInfo == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString(std::string(aOperation) + ": unknown tap geometry"));
    }
    // Divisibility is tested before FitImage, so an image of unsuitable size leaves the output as
    // it was.
    if (aInfo != nullptr && !CanDivide(*aInfo, lIn->GetWidth(), lIn->GetHeight()))
    {
        return LxResult(LxResult::NOT_SUPPORTED,
                        LxString(std::string(aOperation) + ": the image size does not divide into the geometry's taps"));
    }
    LxResult lResult =
        FitImage(*aOutput->GetImage(), lIn->GetWidth(), lIn->GetHeight(), lIn->GetPixelType(), aOperation);
    // Reordering reads source pixels while it writes others, so shared memory would feed already
    // moved pixels back in. The range can only be compared once FitImage has settled the output.
    if (lResult.IsOK() && Overlaps(*lIn, *aOutput->GetImage()))
    {
        lResult = LxResult(LxResult::INVALID_PARAMETER,
                           LxString(std::string(aOperation) + ": the output overlaps the input's memory"));
    }
    return lResult;
}

// Relies on Prepare having succeeded for the same two buffers. Without a geometry aGather is not
// read, so it may be empty or belong to an earlier geometry.
void Run(const LxBuffer* aInput, LxBuffer* aOutput, const TapGeometryInfo* aInfo,
         const std::vector<uint32_t>& aGather, TapDirection aDirection)
{
    const LxImage& lIn = *aInput->GetImage();
    LxImage& lOut = *aOutput->GetImage();
    if (aInfo == nullptr)
    {
        CopyLines(lIn.GetDataPointer(), lIn.GetLinePitch(), lOut.GetDataPointer(), lOut.GetLinePitch(), LineBytes(lIn),
                  lIn.GetHeight());
    }
    else
    {
        ReorderTaps(*aInfo, aGather, aDirection, lIn.GetDataPointer(), lIn.GetLinePitch(), lOut.GetDataPointer(),
                    lOut.GetLinePitch(), lIn.GetWidth(), lIn.GetHeight(), ReorderablePixelBytes(lIn.GetPixelType()));
    }
    CopyBufferAttributes(*aInput, *aOutput);
}

} // namespace

struct LxTapFilter::Impl
{
    LxTapGeometryEnum mGeometry = LxTapGeometryUnknown;
    // The gather table of the last width seen, rebuilt when the geometry or
    // the width changes.
    std::vector<uint32_t> mGather;
    // Together with mGatherWidth this is the key of the cached table. The width starts at 0, so
    // the first image with a geometry finds no match and builds one.
    LxTapGeometryEnum mGatherGeometry = LxTapGeometryUnknown;
    uint32_t mGatherWidth = 0;
};

LxTapFilter::LxTapFilter() : mImpl(std::make_unique<Impl>()) {}

LxTapFilter::~LxTapFilter() = default;

LxTapGeometryEnum LxTapFilter::GetGeometry() const
{
    return mImpl->mGeometry;
}

LxResult LxTapFilter::SetGeometry(LxTapGeometryEnum aGeometry)
{
    // LxTapGeometryUnknown is accepted and selects the plain copy. A rejected value leaves the
    // earlier geometry in force.
    if (aGeometry != LxTapGeometryUnknown && FindTapGeometry(aGeometry) == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, LxString("LxTapFilter::SetGeometry: unknown tap geometry"));
    }
    mImpl->mGeometry = aGeometry;
    return LxResult(LxResult::OK);
}

LxString LxTapFilter::GetGeometryName(LxTapGeometryEnum aGeometry)
{
    const TapGeometryInfo* lInfo = FindTapGeometry(aGeometry);
    return LxString(lInfo != nullptr ? lInfo->mName : "");
}

LxTapGeometryEnum LxTapFilter::GetGeometryFromName(const LxString& aName)
{
    // An unrecognised name gives LxTapGeometryUnknown, which SetGeometry accepts, so a caller must
    // test the result to avoid silently selecting a plain copy.
    const TapGeometryInfo* lInfo = FindTapGeometry(aName.GetAscii());
    return lInfo != nullptr ? lInfo->mGeometry : LxTapGeometryUnknown;
}

LxPixelType LxTapFilter::GetOutputPixelTypeFor(const LxBuffer* aInput, LxTapGeometryEnum aGeometry)
{
    const TapGeometryInfo* lInfo = FindTapGeometry(aGeometry);
    const LxImage* lIn = InputImage(aInput);
    if (lInfo == nullptr || lIn == nullptr || !CanDivide(*lInfo, lIn->GetWidth(), lIn->GetHeight()))
    {
        return LxPixelUndefined;
    }
    return GetOutputPixelTypeFor(aInput);
}

LxPixelType LxTapFilter::GetOutputPixelTypeFor(const LxBuffer* aInput)
{
    const LxImage* lIn = InputImage(aInput);
    if (lIn == nullptr || ReorderablePixelBytes(lIn->GetPixelType()) == 0)
    {
        return LxPixelUndefined;
    }
    // Whole pixels change place but not content, so the output type equals the input type.
    return lIn->GetPixelType();
}

LxResult LxTapFilter::Execute(const LxBuffer* aInput, LxBuffer* aOutput)
{
    const TapGeometryInfo* lInfo = nullptr;
    LxResult lResult = Prepare(aInput, aOutput, mImpl->mGeometry, "LxTapFilter::Execute", lInfo);
    if (lResult.IsFailure())
    {
        return lResult;
    }
    const uint32_t lWidth = aInput->GetImage()->GetWidth();
    // Going from width 1024 to 2048 rebuilds the table, but a new height does not, as the table
    // depends on geometry, width and direction only. A plain copy in between leaves the cache
    // valid for later.
    if (lInfo != nullptr && (mImpl->mGatherGeometry != mImpl->mGeometry || mImpl->mGatherWidth != lWidth))
    {
        mImpl->mGather = BuildGatherTable(*lInfo, lWidth, TapDirection::Reconstruct);
        // The key is updated after the table is built, so if building throws, the old table and
        // its key still match.
        mImpl->mGatherGeometry = mImpl->mGeometry;
        mImpl->mGatherWidth = lWidth;
    }
    Run(aInput, aOutput, lInfo, mImpl->mGather, TapDirection::Reconstruct);
    return lResult;
}

LxResult LxTapFilter::Scramble(const LxBuffer* aInput, LxBuffer* aOutput, LxTapGeometryEnum aGeometry)
{
    const TapGeometryInfo* lInfo = nullptr;
    LxResult lResult = Prepare(aInput, aOutput, aGeometry, "LxTapFilter::Scramble", lInfo);
    if (lResult.IsFailure())
    {
        return lResult;
    }
    // A local table is used because the cache key does not record the direction; storing this one
    // in mGather would make a later Execute reorder the wrong way.
    std::vector<uint32_t> lGather;
    if (lInfo != nullptr)
    {
        lGather = BuildGatherTable(*lInfo, aInput->GetImage()->GetWidth(), TapDirection::Scramble);
    }
    Run(aInput, aOutput, lInfo, lGather, TapDirection::Scramble);
    return lResult;
}
