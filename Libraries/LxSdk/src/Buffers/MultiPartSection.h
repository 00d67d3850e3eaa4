#pragma once

#include <LxSdk/ILxMultiPartContainer.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxImage.h>

namespace LxSdkLib
{

// One part of a multi-part payload: a description of a range of the
// buffer's memory and, for image data types, an image attached to it.
// Sections are kept by their container across payloads and refilled.
class MultiPartSection : public ILxMultiPartSection
{
public:
    // The image's owning buffer is set by the buffer itself (LxImage keeps
    // that link private to LxBuffer).
    MultiPartSection() = default;

    // Describes aInfo on the payload at aPayload; aInfo has been checked to
    // lie inside the payload. Fails, leaving the section empty, when an image
    // part's geometry is invalid or larger than the part.
    LxResult Set(uint8_t* aPayload, const LxMultiPartSectionInfo& aInfo);
    void Clear();

    LxImage& GetPartImage() { return mImage; }

    uint32_t GetSize() const override { return mInfo.mSize; }
    LxMultiPartDataType GetDataType() const override { return mInfo.mDataType; }
    const uint8_t* GetDataPointer() const override { return mData; }
    LxImage* GetImage() override { return mHasImage ? &mImage : nullptr; }
    uint32_t GetSourceID() const override { return mInfo.mSourceID; }
    uint32_t GetDataPurposeID() const override { return mInfo.mDataPurposeID; }
    uint32_t GetRegionID() const override { return mInfo.mRegionID; }
    uint32_t GetAdditionalZones() const override { return mInfo.mAdditionalZones; }
    uint32_t GetZoneDirectionMask() const override { return mInfo.mZoneDirectionMask; }

    // Whether parts of this data type carry an image (2D and 3D images,
    // their planes and confidence maps).
    static bool IsImageDataType(LxMultiPartDataType aDataType);

private:
    LxMultiPartSectionInfo mInfo;
    const uint8_t* mData = nullptr;
    bool mHasImage = false;
    LxImage mImage;
};

} // namespace LxSdkLib
