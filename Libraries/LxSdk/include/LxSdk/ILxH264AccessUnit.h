#pragma once

#include <cstdint>

// One H.264 access unit carried by a buffer of payload type H.264 (8): its NAL
// units in Annex B byte-stream form and, when it carries a sequence parameter
// set, the geometry that the SDK's SPS parser read from the first one. A
// malformed SPS gives no geometry. The access unit belongs to its buffer and
// is valid until the buffer's payload changes.
class ILxH264AccessUnit
{
public:
    virtual ~ILxH264AccessUnit() = default;

    virtual const uint8_t* GetNALData() const = 0;
    virtual uint32_t GetNALDataSize() const = 0;

    // True when a sequence parameter set was found and parsed; the geometry
    // getters answer 0 otherwise.
    virtual bool HasGeometry() const = 0;
    // Displayed size: the coded size less the crops.
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    // Coded size: the displayed size plus the crops (whole macroblocks).
    virtual uint32_t GetCodedWidth() const { return GetWidth() + GetCropLeft() + GetCropRight(); }
    virtual uint32_t GetCodedHeight() const { return GetHeight() + GetCropTop() + GetCropBottom(); }
    // Crops in pixels (already multiplied by the SPS crop units).
    virtual uint32_t GetCropLeft() const = 0;
    virtual uint32_t GetCropRight() const = 0;
    virtual uint32_t GetCropTop() const = 0;
    virtual uint32_t GetCropBottom() const = 0;
};
