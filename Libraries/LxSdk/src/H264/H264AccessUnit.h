#pragma once

#include "H264/H264SpsParser.h"

#include <LxSdk/ILxH264AccessUnit.h>

namespace LxSdkLib
{

// The access unit view of an H.264 payload: the payload bytes themselves,
// and the geometry of the first sequence parameter set among them.
class H264AccessUnit : public ILxH264AccessUnit
{
public:
    // Describes aSize bytes at aData and reads their SPS, if any.
    void Set(const uint8_t* aData, uint32_t aSize);

    const uint8_t* GetNALData() const override { return mData; }
    uint32_t GetNALDataSize() const override { return mSize; }
    bool HasGeometry() const override { return mHasGeometry; }
    uint32_t GetWidth() const override { return mHasGeometry ? mGeometry.GetWidth() : 0; }
    uint32_t GetHeight() const override { return mHasGeometry ? mGeometry.GetHeight() : 0; }
    uint32_t GetCropLeft() const override { return mGeometry.mCropLeft; }
    uint32_t GetCropRight() const override { return mGeometry.mCropRight; }
    uint32_t GetCropTop() const override { return mGeometry.mCropTop; }
    uint32_t GetCropBottom() const override { return mGeometry.mCropBottom; }

private:
    const uint8_t* mData = nullptr;
    uint32_t mSize = 0;
    bool mHasGeometry = false;
    H264SpsGeometry mGeometry;
};

} // namespace LxSdkLib
