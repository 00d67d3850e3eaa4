/*
 * Turns the description of one part into a pointer into the payload and, for image types, an
 * attached image.
 */
#include "Buffers/MultiPartSection.h"

namespace LxSdkLib
{

LxResult MultiPartSection::Set(uint8_t* aPayload, const LxMultiPartSectionInfo& aInfo)
{
    // The section may still hold an earlier part. mInfo and mData are set last, so a failing
    // return leaves it empty.
    Clear();
    uint8_t* lData = aPayload + aInfo.mOffset;
    if (IsImageDataType(aInfo.mDataType))
    {
        LxResult lResult =
            mImage.Attach(lData, aInfo.mWidth, aInfo.mHeight, aInfo.mPixelType, aInfo.mPaddingX);
        if (lResult.IsFailure())
        {
            return LxResult(LxResult::INVALID_PARAMETER,
                            LxString("Multi-part image part: ") + lResult.GetDescription());
        }
        // The image size is known only after attaching, so a too large image has to be detached
        // again.
        if (mImage.GetImageSize() > aInfo.mSize)
        {
            mImage.Detach();
            return LxResult(LxResult::INVALID_PARAMETER,
                            LxString("Multi-part image part: the image is larger than the part."));
        }
        mImage.SetOffsetX(aInfo.mOffsetX);
        mImage.SetOffsetY(aInfo.mOffsetY);
        mHasImage = true;
    }
    mInfo = aInfo;
    mData = lData;
    return LxResult();
}

void MultiPartSection::Clear()
{
    mInfo = LxMultiPartSectionInfo{};
    mData = nullptr;
    mHasImage = false;
    mImage.Detach();
}

bool MultiPartSection::IsImageDataType(LxMultiPartDataType aDataType)
{
    // Relies on the image types being contiguous in the enum.
    return aDataType >= LxMultiPart2DImage && aDataType <= LxMultiPartConfidenceMap;
}

} // namespace LxSdkLib
