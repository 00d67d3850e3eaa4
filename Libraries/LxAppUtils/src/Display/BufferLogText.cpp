/*
 * Turns a received buffer into text for a log: a header line with payload type, block ID,
 * timestamp and result, then the parts of a multi-part payload and, on request, its chunks.
 * BufferLogText owns the stream and passes it to the section helpers, which append to it. Number
 * formatting is state of that shared stream, so code that switches to hex has to switch back to
 * decimal before the next plain number.
 */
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

// Bytes shown per chunk, which keeps a large chunk from flooding the log.
constexpr size_t kChunkDumpLimit = 64;

void AppendMultiPartSection(std::ostringstream& aText, LxBuffer* aBuffer)
{
    aText << "\r\n";
    ILxMultiPartContainer* lContainer = aBuffer->GetMultiPartContainer();
    // Without a container the section is just the line break written above.
    if (lContainer == nullptr)
    {
        return;
    }
    const uint32_t lCount = lContainer->GetPartCount();
    for (uint32_t lIndex = 0; lIndex < lCount; lIndex++)
    {
        ILxMultiPartSection* lPart = lContainer->GetPart(lIndex);
        // An absent part is skipped but keeps its number, so the printed index still matches the
        // position in the container.
        if (lPart == nullptr)
        {
            continue;
        }
        const LxMultiPartDataType lType = lPart->GetDataType();
        aText << "  Part" << lIndex << ": " << lPart->GetSize() << " bytes " << LxMultiPartDataTypeName(lType);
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
            // The width applies to the next value only, while hex and the zero fill persist and
            // are undone at the end. A mask of 5 is printed as 0x00000005.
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
        // On failure the value keeps its default, which the checks that follow treat as absent.
        (void)aBuffer->GetChunkIDByIndex(lIndex, lID);
        const uint32_t lSize = aBuffer->GetChunkSizeByIndex(lIndex);
        const uint8_t* lData = aBuffer->GetChunkRawDataByIndex(lIndex);
        aText << "  Chunk ID: 0x" << std::hex << lID << std::dec << " Size: " << lSize << " bytes";
        // A chunk that does not validate is still listed and dumped; it only lacks this mark.
        if (lData != nullptr && QxUtilsLib::LFSR::Validate(lData, lSize))
        {
            aText << " (LFSR valid)";
        }
        aText << "\r\n";
        if (lData != nullptr && lSize > 0)
        {
            // A chunk of 100 bytes is dumped up to byte 64 and followed by the dots below, while
            // the size printed above remains the full 100.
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

std::string MissingBlocksText(uint64_t aPrevious, uint64_t aCurrent)
{
    std::ostringstream lText;
    // Both IDs are the neighbours of the gap and not missing themselves: 0xF and 0x12 mean that
    // 0x10 and 0x11 did not arrive. The order of the two is not checked.
    lText << std::hex << std::uppercase << "Block IDs between 0x" << aPrevious << " and 0x" << aCurrent
          << " are missing";
    return lText.str();
}

std::string BufferLogText(LxBuffer* aBuffer, bool aWithChunks)
{
    // aBuffer is used without a null check, so the caller must pass a valid buffer.
    const LxPayloadType lPayloadType = aBuffer->GetPayloadType();
    std::ostringstream lText;
    // Only the block ID is hexadecimal; the timestamp needs the switch back to decimal. The
    // uppercase setting is never undone, so hex digits in the sections below are capitals too.
    lText << std::hex << std::uppercase << LxPayloadTypeName(lPayloadType) << " BlockID: 0x" << aBuffer->GetBlockID()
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
