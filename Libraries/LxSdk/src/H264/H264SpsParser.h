#pragma once

#include <cstddef>
#include <cstdint>

namespace LxSdkLib
{

// The picture geometry that an H.264 sequence parameter set declares.
struct H264SpsGeometry
{
    // The coded size: whole macroblocks (and both fields of a field-coded frame).
    uint32_t mCodedWidth = 0;
    uint32_t mCodedHeight = 0;
    // Crops in pixels, already multiplied by the crop units of the chroma format.
    uint32_t mCropLeft = 0;
    uint32_t mCropRight = 0;
    uint32_t mCropTop = 0;
    uint32_t mCropBottom = 0;

    uint32_t GetWidth() const { return mCodedWidth - mCropLeft - mCropRight; }
    uint32_t GetHeight() const { return mCodedHeight - mCropTop - mCropBottom; }
};

// Reads the geometry from a sequence parameter set NAL unit (aNal points at
// its NAL header byte, aSize bytes up to the next start code), with the
// emulation-prevention bytes removed on the fly. Knows the high profiles'
// chroma format, bit depths and scaling lists. Never reads outside the aSize
// bytes; answers false, leaving aGeometry unchanged, for anything that is not
// a well-formed SPS with a picture of sensible size and crops inside it.
bool ParseH264Sps(const uint8_t* aNal, size_t aSize, H264SpsGeometry& aGeometry);

// Finds the first NAL unit of aType in Annex B byte-stream data (start codes
// 00 00 01 or 00 00 00 01). On success aNal and aNalSize give the unit from
// its header byte up to the next start code or the end of the data.
bool FindH264NalUnit(const uint8_t* aData, size_t aSize, uint8_t aType, const uint8_t*& aNal,
                     size_t& aNalSize);

} // namespace LxSdkLib
