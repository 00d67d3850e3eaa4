#pragma once

#include <cstdint>

// One H.264 access unit carried by a buffer of payload type H.264 (8): its NAL
// units in Annex B byte-stream form and, when it carries a sequence parameter
// set, the geometry that the SDK's SPS parser read from it.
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
    // Crops in pixels (already multiplied by the SPS crop units).
    virtual uint32_t GetCropLeft() const = 0;
    virtual uint32_t GetCropRight() const = 0;
    virtual uint32_t GetCropTop() const = 0;
    virtual uint32_t GetCropBottom() const = 0;
};
