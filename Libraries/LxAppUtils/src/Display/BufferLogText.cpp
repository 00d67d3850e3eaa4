#include "Display/BufferLogText.h"

#include <LxAppUtils/LxBinaryFormat.h>
#include <LxSdk/ILxMultiPartContainer.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxImage.h>
#include <LxSdk/LxPayloadType.h>
#include <QxUtils/QxLFSR.h>

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace LxAppUtilsLib
{
namespace
{

constexpr size_t kChunkDumpLimit = 64;

const char* PayloadTypeName(LxPayloadType aType)
{
    switch (aType)
    {
    case 1:
        return "Image";
    case 2:
        return "Raw Data";
    case 3:
        return "File";
    case 4:
        return "Chunk Data";
    case 5:
        return "Extended Chunk Data";
    case 6:
        return "JPEG";
    case 7:
        return "JPEG2000";
    case 8:
        return "H.264";
    case 9:
        return "Multi-Zone Image";
    case 10:
        return "Multi-Part";
    default:
        return (aType & 0x8000u) != 0 ? "Device-Specific" : "Unknown";
    }
}

const char* MultiPartDataTypeName(LxMultiPartDataType aType)
{
    switch (aType)
    {
    case 1:
        return "2DImage";
    case 2:
        return "2DPlaneOfBiPlanar";
    case 3:
        return "2DPlaneOfTriPlanar";
    case 4:
        return "2DPlaneOfQuadPlanar";
    case 5:
        return "3DImage";
    case 6:
        return "3DPlaneOfBiPlanar";
    case 7:
        return "3DPlaneOfTriPlanar";
    case 8:
        return "3DPlaneOfQuadPlanar";
    case 9:
        return "ConfidenceMap";
    case 10:
        return "ChunkData";
    case 11:
        return "JPEGImage";
    case 12:
        return "JPEG2000Image";
    default:
        return "Unknown";
    }
}

void AppendMultiPartSection(std::ostringstream& aText, LxBuffer* aBuffer)
{
    aText << "\r\n";
    ILxMultiPartContainer* lContainer = aBuffer->GetMultiPartContainer();
    if (lContainer == nullptr)
    {
        return;
    }
    const uint32_t lCount = lContainer->GetPartCount();
    for (uint32_t lIndex = 0; lIndex < lCount; lIndex++)
    {
        ILxMultiPartSection* lPart = lContainer->GetPart(lIndex);
        if (lPart == nullptr)
        {
            continue;
        }
        const LxMultiPartDataType lType = lPart->GetDataType();
        aText << "  Part" << lIndex << ": " << lPart->GetSize() << " bytes " << MultiPartDataTypeName(lType);
        if (const LxImage* lImage = lPart->GetImage(); lImage != nullptr)
        {
            aText << "\r\n    " << lImage->GetWidth() << "x" << lImage->GetHeight() << " "
                  << LxImage::PixelTypeToString(lImage->GetPixelType()).GetAscii()
                  << " Offset: " << lImage->GetOffsetX() << ", " << lImage->GetOffsetY();
        }
        if (lType != LxMultiPartChunkData)
        {
            aText << "\r\n    SourceID: " << lPart->GetSourceID()
                  << " DataPurposeID: " << lPart->GetDataPurposeID() << " RegionID: " << lPart->GetRegionID();
            aText << "\r\n    AdditionalZones: " << lPart->GetAdditionalZones() << " ZoneDirectionMask: 0x"
                  << std::hex << std::setw(8) << std::setfill('0') << lPart->GetZoneDirectionMask()
                  << std::dec << std::setfill(' ');
        }
        aText << "\r\n";
    }
}

void AppendChunkSection(std::ostringstream& aText, const LxBuffer* aBuffer)
{
    const uint32_t lCount = aBuffer->GetChunkCount();
    for (uint32_t lIndex = 0; lIndex < lCount; lIndex++)
    {
        uint32_t lID = 0;
        aBuffer->GetChunkIDByIndex(lIndex, lID);
        const uint32_t lSize = aBuffer->GetChunkSizeByIndex(lIndex);
        const uint8_t* lData = aBuffer->GetChunkRawDataByIndex(lIndex);
        aText << "  Chunk ID: 0x" << std::hex << lID << std::dec << " Size: " << lSize << " bytes";
        if (lData != nullptr && QxUtilsLib::LFSR::Validate(lData, lSize))
        {
            aText << " (LFSR valid)";
        }
        aText << "\r\n";
        if (lData != nullptr && lSize > 0)
        {
            const auto lShown = static_cast<unsigned int>(std::min<size_t>(lSize, kChunkDumpLimit));
            aText << LxBinaryFormat("    ", lData, lShown, 0).GetAscii();
        }
        if (lSize > kChunkDumpLimit)
        {
            aText << "    ...\r\n";
        }
    }
}

} // namespace

bool FollowsBlockID(uint64_t aPrevious, uint64_t aCurrent)
{
    if (aCurrent > aPrevious)
    {
        return aCurrent == aPrevious + 1;
    }
    return aPrevious - aCurrent == 65534;
}

std::string MissingBlocksText(uint64_t aPrevious, uint64_t aCurrent)
{
    std::ostringstream lText;
    lText << std::hex << std::uppercase << "Block IDs between 0x" << aPrevious << " and 0x" << aCurrent
          << " are missing";
    return lText.str();
}

std::string BufferLogText(LxBuffer* aBuffer, bool aWithChunks)
{
    const LxPayloadType lPayloadType = aBuffer->GetPayloadType();
    std::ostringstream lText;
    lText << std::hex << std::uppercase << PayloadTypeName(lPayloadType) << " BlockID: 0x" << aBuffer->GetBlockID()
          << std::dec << " Timestamp: " << aBuffer->GetTimestamp()
          << " Result: " << aBuffer->GetOperationResult().GetCodeString().GetAscii();
    if (lPayloadType == LxPayloadTypeMultiPart)
    {
        lText << "\r\n";
        AppendMultiPartSection(lText, aBuffer);
    }
    if (aWithChunks)
    {
        lText << "\r\n";
        AppendChunkSection(lText, aBuffer);
    }
    return lText.str();
}

} // namespace LxAppUtilsLib
