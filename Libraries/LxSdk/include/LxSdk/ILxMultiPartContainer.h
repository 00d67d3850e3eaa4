#pragma once

#include <LxSdk/LxImage.h>
#include <LxSdk/LxResult.h>

#include <cstdint>

// Multi-part data types: the GigE Vision multi-part numbers.
using LxMultiPartDataType = uint32_t;
constexpr LxMultiPartDataType LxMultiPart2DImage = 1;
constexpr LxMultiPartDataType LxMultiPart2DPlaneOfBiPlanar = 2;
constexpr LxMultiPartDataType LxMultiPart2DPlaneOfTriPlanar = 3;
constexpr LxMultiPartDataType LxMultiPart2DPlaneOfQuadPlanar = 4;
constexpr LxMultiPartDataType LxMultiPart3DImage = 5;
constexpr LxMultiPartDataType LxMultiPart3DPlaneOfBiPlanar = 6;
constexpr LxMultiPartDataType LxMultiPart3DPlaneOfTriPlanar = 7;
constexpr LxMultiPartDataType LxMultiPart3DPlaneOfQuadPlanar = 8;
constexpr LxMultiPartDataType LxMultiPartConfidenceMap = 9;
constexpr LxMultiPartDataType LxMultiPartChunkData = 10;
constexpr LxMultiPartDataType LxMultiPartJPEGImage = 11;
constexpr LxMultiPartDataType LxMultiPartJPEG2000Image = 12;

// The name of a multi-part data type as logs show it ("2DImage", ...), or
// "Unknown".
constexpr const char* LxMultiPartDataTypeName(LxMultiPartDataType aType)
{
    switch (aType)
    {
    case LxMultiPart2DImage:
        return "2DImage";
    case LxMultiPart2DPlaneOfBiPlanar:
        return "2DPlaneOfBiPlanar";
    case LxMultiPart2DPlaneOfTriPlanar:
        return "2DPlaneOfTriPlanar";
    case LxMultiPart2DPlaneOfQuadPlanar:
        return "2DPlaneOfQuadPlanar";
    case LxMultiPart3DImage:
        return "3DImage";
    case LxMultiPart3DPlaneOfBiPlanar:
        return "3DPlaneOfBiPlanar";
    case LxMultiPart3DPlaneOfTriPlanar:
        return "3DPlaneOfTriPlanar";
    case LxMultiPart3DPlaneOfQuadPlanar:
        return "3DPlaneOfQuadPlanar";
    case LxMultiPartConfidenceMap:
        return "ConfidenceMap";
    case LxMultiPartChunkData:
        return "ChunkData";
    case LxMultiPartJPEGImage:
        return "JPEGImage";
    case LxMultiPartJPEG2000Image:
        return "JPEG2000Image";
    default:
        return "Unknown";
    }
}

// One part (section) of a multi-part payload.
class ILxMultiPartSection
{
public:
    virtual ~ILxMultiPartSection() = default;

    virtual uint32_t GetSize() const = 0;
    virtual LxMultiPartDataType GetDataType() const = 0;
    virtual const uint8_t* GetDataPointer() const = 0;
    // The part's image for image data types, null otherwise.
    virtual LxImage* GetImage() = 0;
    virtual uint32_t GetSourceID() const = 0;
    virtual uint32_t GetDataPurposeID() const = 0;
    virtual uint32_t GetRegionID() const = 0;
    virtual uint32_t GetAdditionalZones() const = 0;
    virtual uint32_t GetZoneDirectionMask() const = 0;
};

// The parts of a multi-part buffer, in payload order.
class ILxMultiPartContainer
{
public:
    virtual ~ILxMultiPartContainer() = default;

    virtual uint32_t GetPartCount() const = 0;
    // Null for an index out of range.
    virtual ILxMultiPartSection* GetPart(uint32_t aIndex) = 0;
};
