#include "Stream/BufferFill.h"

#include <algorithm>
#include <string>

namespace LxAravisLib
{

namespace
{

LxResult ResultOf(ArvBufferStatus aStatus)
{
    switch (aStatus)
    {
    case ARV_BUFFER_STATUS_SUCCESS:
        return LxResult();
    case ARV_BUFFER_STATUS_MISSING_PACKETS:
        return LxResult(LxResult::MISSING_PACKETS, "packets of the block never arrived");
    case ARV_BUFFER_STATUS_WRONG_PACKET_ID:
        return LxResult(LxResult::MISSING_PACKETS, "the block had packets of another block");
    case ARV_BUFFER_STATUS_TIMEOUT:
        return LxResult(LxResult::TIMEOUT, "the block did not complete in time");
    case ARV_BUFFER_STATUS_SIZE_MISMATCH:
        return LxResult(LxResult::BUFFER_TOO_SMALL, "the block is larger than the buffer");
    case ARV_BUFFER_STATUS_ABORTED:
    case ARV_BUFFER_STATUS_CLEARED:
        return LxResult(LxResult::ABORTED);
    default:
        return LxResult(LxResult::GENERIC_ERROR, "the stream reported an unknown buffer status");
    }
}

// The bytes between the start of the buffer's memory and aData.
uint32_t OffsetIn(const LxBuffer& aBuffer, const void* aData)
{
    // The end itself counts as inside: in a buffer of 1000 bytes, a pointer to base + 1000 gives
    // 1000, which suits an empty part at the end. A pointer outside the memory gives 0.
    const auto* lBase = aBuffer.GetDataPointer();
    const auto* lData = static_cast<const uint8_t*>(aData);
    return lData >= lBase && lData <= lBase + aBuffer.GetSize() ? static_cast<uint32_t>(lData - lBase) : 0;
}

// The image part as the buffer's image payload, in place. aPayloadSize as
// FillBuffer has it.
LxResult DescribeImage(ArvBuffer* aArvBuffer, LxBuffer& aBuffer, uint32_t aPayloadSize)
{
    gint lX = 0;
    gint lY = 0;
    gint lWidth = 0;
    gint lHeight = 0;
    arv_buffer_get_image_region(aArvBuffer, &lX, &lY, &lWidth, &lHeight);
    gint lPaddingX = 0;
    gint lPaddingY = 0;
    arv_buffer_get_image_padding(aArvBuffer, &lPaddingX, &lPaddingY);
    if (lWidth <= 0 || lHeight <= 0 || lPaddingX < 0 || lPaddingX > 0xFFFF || lPaddingY < 0 || lPaddingY > 0xFFFF)
    {
        return LxResult(LxResult::INVALID_DATA, "the camera sent an image without a valid size");
    }
    const auto lPixelType = static_cast<LxPixelType>(arv_buffer_get_image_pixel_format(aArvBuffer));
    const uint32_t lBits = LxImage::GetPixelSize(lPixelType);
    if (lBits == 0)
    {
        return LxResult(LxResult::INVALID_DATA, "the camera sent an image of an unknown pixel format");
    }
    // The leader's geometry is the camera's claim; the bytes that arrived are
    // what it sent. An image larger than those (or than the buffer, or than
    // the camera's own PayloadSize) is a lie, never a reason to grow.
    const uint64_t lClaimed =
        (uint64_t(uint32_t(lWidth)) * lBits / 8 + ((uint64_t(uint32_t(lWidth)) * lBits) % 8 != 0 ? 1 : 0) +
         uint64_t(lPaddingX)) * uint64_t(uint32_t(lHeight)) + uint64_t(lPaddingY);
    size_t lReceived = 0;
    (void)arv_buffer_get_data(aArvBuffer, &lReceived);
    uint64_t lLimit = std::min<uint64_t>(lReceived, aBuffer.GetSize());
    if (aPayloadSize > 0)
    {
        lLimit = std::min<uint64_t>(lLimit, aPayloadSize);
    }
    if (lClaimed > lLimit)
    {
        return LxResult(LxResult::INVALID_DATA,
                        LxString("the camera's leader claims a " + std::to_string(lWidth) + "x" +
                                 std::to_string(lHeight) + " image of " + std::to_string(lClaimed) +
                                 " bytes, but the block holds " + std::to_string(lLimit)));
    }
    // The buffer's memory holds the image already: the image takes it over.
    LxImage* lImage = aBuffer.GetImage();
    LxResult lResult = lImage->Alloc(static_cast<uint32_t>(lWidth), static_cast<uint32_t>(lHeight), lPixelType,
                                     static_cast<uint16_t>(lPaddingX), static_cast<uint16_t>(lPaddingY));
    if (lResult.IsFailure())
    {
        return lResult;
    }
    lImage->SetOffsetX(static_cast<uint32_t>(std::max(lX, 0)));
    lImage->SetOffsetY(static_cast<uint32_t>(std::max(lY, 0)));
    return LxResult();
}

// Walks the parts twice: the first pass finds how far the payload reaches, the second adds a
// section for each part. The payload size is therefore set before the first AddPart.
LxResult DescribeParts(ArvBuffer* aArvBuffer, LxBuffer& aBuffer)
{
    const guint lParts = arv_buffer_get_n_parts(aArvBuffer);
    uint32_t lEnd = 0;
    for (guint lPart = 0; lPart < lParts; ++lPart)
    {
        size_t lSize = 0;
        const void* lData = arv_buffer_get_part_data(aArvBuffer, lPart, &lSize);
        // The furthest end counts, not the sum of the sizes, so gaps are included and the order of
        // the parts does not matter: 1000 bytes at offset 0 and 500 at offset 1024 give 1524.
        lEnd = std::max<uint32_t>(lEnd, OffsetIn(aBuffer, lData) + static_cast<uint32_t>(lSize));
    }
    aBuffer.SetPayloadSize(lEnd);
    for (guint lPart = 0; lPart < lParts; ++lPart)
    {
        size_t lSize = 0;
        const void* lData = arv_buffer_get_part_data(aArvBuffer, lPart, &lSize);
        LxMultiPartSectionInfo lInfo;
        lInfo.mDataType = static_cast<LxMultiPartDataType>(arv_buffer_get_part_data_type(aArvBuffer, lPart));
        lInfo.mOffset = OffsetIn(aBuffer, lData);
        lInfo.mSize = static_cast<uint32_t>(lSize);
        lInfo.mDataPurposeID = arv_buffer_get_part_component_id(aArvBuffer, lPart);
        // Only these parts are asked for a region, padding and pixel format. For the others the
        // geometry fields keep what LxMultiPartSectionInfo starts with.
        if (lInfo.mDataType != LxMultiPartChunkData && lInfo.mDataType != LxMultiPartJPEGImage &&
            lInfo.mDataType != LxMultiPartJPEG2000Image && lInfo.mDataType < 0x8000)
        {
            gint lX = 0;
            gint lY = 0;
            gint lWidth = 0;
            gint lHeight = 0;
            arv_buffer_get_part_region(aArvBuffer, lPart, &lX, &lY, &lWidth, &lHeight);
            gint lPaddingX = 0;
            gint lPaddingY = 0;
            arv_buffer_get_part_padding(aArvBuffer, lPart, &lPaddingX, &lPaddingY);
            lInfo.mWidth = static_cast<uint32_t>(std::max(lWidth, 0));
            lInfo.mHeight = static_cast<uint32_t>(std::max(lHeight, 0));
            lInfo.mOffsetX = static_cast<uint32_t>(std::max(lX, 0));
            lInfo.mOffsetY = static_cast<uint32_t>(std::max(lY, 0));
            // Limited to 16 bits rather than refused as in DescribeImage: a padding of 70000 is
            // stored as 65535.
            lInfo.mPaddingX = static_cast<uint16_t>(std::clamp(lPaddingX, 0, 0xFFFF));
            lInfo.mPixelType = static_cast<LxPixelType>(arv_buffer_get_part_pixel_format(aArvBuffer, lPart));
        }
        // The first refused part ends the loop; the parts added before it and the payload size
        // stay in the buffer.
        const LxResult lResult = aBuffer.AddPart(lInfo);
        if (lResult.IsFailure())
        {
            return lResult;
        }
    }
    return LxResult();
}

} // namespace

bool FillBuffer(ArvBuffer* aArvBuffer, LxBuffer& aBuffer, uint32_t aPayloadSize, bool aExtendedIDs)
{
    bool lLied = false;
    const ArvBufferStatus lStatus = arv_buffer_get_status(aArvBuffer);
    LxResult lResult = ResultOf(lStatus);
    const uint64_t lBlockID = arv_buffer_get_frame_id(aArvBuffer);
    aBuffer.SetBlockID(lBlockID);
    aBuffer.SetExtendedID(aExtendedIDs || lBlockID > 0xFFFF);
    (void)aBuffer.SetTimestamp(arv_buffer_get_timestamp(aArvBuffer));
    if (lStatus == ARV_BUFFER_STATUS_SIZE_MISMATCH)
    {
        // The pipeline grows the buffer to what the camera sends, up to the
        // camera's own PayloadSize and never beyond: a block larger than
        // that is the camera's fault, and growing would follow it anywhere.
        if (aPayloadSize > aBuffer.GetSize())
        {
            aBuffer.SetRequiredSize(aPayloadSize);
            aBuffer.SetOperationResult(lResult);
            return false;
        }
        aBuffer.SetRequiredSize(aBuffer.GetSize());
        aBuffer.SetOperationResult(LxResult(
            LxResult::INVALID_DATA,
            aPayloadSize == 0 ? LxString("the block is larger than the buffer, and the camera gives no PayloadSize")
                              : LxString("the block is larger than the camera's PayloadSize of " +
                                         std::to_string(aPayloadSize) + " bytes")));
        return true;
    }
    // Aravis describes the parts of complete blocks only: an incomplete
    // one keeps its bytes, without a geometry.
    const bool lHasData = lStatus == ARV_BUFFER_STATUS_SUCCESS && arv_buffer_get_n_parts(aArvBuffer) > 0;
    const uint32_t lExtent = aPayloadSize > 0 ? std::min(aPayloadSize, aBuffer.GetSize()) : aBuffer.GetSize();
    switch (arv_buffer_get_payload_type(aArvBuffer))
    {
    case ARV_BUFFER_PAYLOAD_TYPE_IMAGE:
    case ARV_BUFFER_PAYLOAD_TYPE_EXTENDED_CHUNK_DATA:
    {
        aBuffer.SetPayloadType(LxPayloadTypeImage);
        if (!lHasData || arv_buffer_get_part_data_type(aArvBuffer, 0) != ARV_BUFFER_PART_DATA_TYPE_2D_IMAGE)
        {
            break;
        }
        const LxResult lImage = DescribeImage(aArvBuffer, aBuffer, aPayloadSize);
        lLied = lImage.GetCode() == LxResult::INVALID_DATA;
        if (lImage.IsOK() && arv_buffer_has_chunks(aArvBuffer))
        {
            // The chunks follow the image, laid out as GigE Vision sends them.
            aBuffer.SetPayloadSize(lExtent);
            aBuffer.SetChunkLayout(true);
        }
        if (lResult.IsOK())
        {
            lResult = lImage;
        }
        break;
    }
    case ARV_BUFFER_PAYLOAD_TYPE_CHUNK_DATA:
        aBuffer.SetPayloadType(LxPayloadTypeChunkData);
        aBuffer.SetPayloadSize(lHasData ? lExtent : 0);
        break;
    case ARV_BUFFER_PAYLOAD_TYPE_MULTIPART:
    {
        aBuffer.SetPayloadType(LxPayloadTypeMultiPart);
        const LxResult lParts = lHasData ? DescribeParts(aArvBuffer, aBuffer) : LxResult();
        if (lResult.IsOK())
        {
            lResult = lParts;
        }
        break;
    }
    default:
        if (lResult.IsOK())
        {
            lResult = LxResult(LxResult::NOT_SUPPORTED, "the camera sent a payload type the stream does not take");
        }
        break;
    }
    aBuffer.SetAcquiredSize(aBuffer.GetPayloadSize());
    aBuffer.SetRequiredSize(aBuffer.GetPayloadSize());
    aBuffer.SetOperationResult(lResult);
    return lLied;
}

} // namespace LxAravisLib
