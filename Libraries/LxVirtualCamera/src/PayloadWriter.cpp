#include "PayloadWriter.h"

#include <LxSdk/LxTapFilter.h>
#include <QxUtils/QxLFSR.h>

#include <algorithm>
#include <cstring>

namespace LxVirtualCameraLib
{
namespace
{

// IP, UDP and GVSP headers of one data packet.
constexpr uint32_t kPacketOverhead = 36;

// Shifting makes the result independent of the host's byte order: 0x01020304 is stored as 01 02 03
// 04. aOut must have room for four bytes.
void PutBigEndian32(uint8_t* aOut, uint32_t aValue)
{
    aOut[0] = static_cast<uint8_t>(aValue >> 24);
    aOut[1] = static_cast<uint8_t>(aValue >> 16);
    aOut[2] = static_cast<uint8_t>(aValue >> 8);
    aOut[3] = static_cast<uint8_t>(aValue);
}

// Value bytes of one item, without its trailer. These must equal the lengths AddChunks passes for
// the same items, or the planned payload size no longer matches the written one.
uint32_t ChunkItemSize(uint32_t aItem)
{
    switch (aItem)
    {
    case kChunkTimestamp:
        return 8;
    case kChunkLFSR:
        return LxVirtualLFSRChunkSize;
    default:
        return 4;
    }
}

// GetChunksSize and AddChunks both ask this function, which keeps the planned and the written set
// of chunks the same. The image item is excluded whatever the mask says, since its trailer is
// added and counted separately.
bool IsChunkItemEnabled(const FrameSettings& aSettings, uint32_t aItem)
{
    return aSettings.mChunkModeActive && aItem != kChunkImage &&
           (aSettings.mChunkEnableMask & (1u << aItem)) != 0;
}

// The pixel types the H.264 encoder takes; other patterns are encoded as Mono8.
LxPixelType EncoderPixelType(LxPixelType aPixelType)
{
    switch (aPixelType)
    {
    case LxPixelMono8:
    case LxPixelRGB8:
    case LxPixelBGR8:
    case LxPixelBGRa8:
    case LxPixelYCbCr422_8:
        return aPixelType;
    default:
        return LxPixelMono8;
    }
}

} // namespace

// The LFSR data is generated once here and sent unchanged in each block that has the item enabled.
PayloadWriter::PayloadWriter() : mLFSRChunk(LxVirtualLFSRChunkSize)
{
    QxUtilsLib::LFSR::Generate(mLFSRChunk.data(), mLFSRChunk.size());
}

PayloadWriter::~PayloadWriter() = default;

// Multi-part and H.264 blocks carry whole frames even when the scan type is interlaced.
bool PayloadWriter::IsInterlaced(const FrameSettings& aSettings)
{
    return aSettings.mScanType == ScanType::Interlaced &&
           (aSettings.mPayloadForm == PayloadForm::Image || aSettings.mPayloadForm == PayloadForm::ChunkData);
}

// Lines in one block, which is half the frame for a field. The division rounds down, so a height
// of 481 gives fields of 240 lines.
uint32_t PayloadWriter::GetBlockHeight(const FrameSettings& aSettings, uint32_t aSource)
{
    const uint32_t lHeight = aSettings.mSources[aSource].mHeight;
    return IsInterlaced(aSettings) ? lHeight / 2 : lHeight;
}

// Image bytes with lines packed back to back and no padding. A Mono8 source of 640 x 480 gives
// 307200 bytes, or 153600 per block when interlaced.
uint32_t PayloadWriter::GetImageSize(const FrameSettings& aSettings, uint32_t aSource)
{
    const SourceSettings& lSource = aSettings.mSources[aSource];
    return PatternRenderer::GetLineSize(lSource.mPixelType, lSource.mWidth) *
           GetBlockHeight(aSettings, aSource);
}

// Each chunk costs its value plus an 8-byte trailer. Width and timestamp together take (4 + 8) +
// (8 + 8) = 28 bytes; with chunk mode off the sum is 0.
uint32_t PayloadWriter::GetChunksSize(const FrameSettings& aSettings)
{
    uint32_t lSize = 0;
    for (uint32_t lItem = 0; lItem < kChunkItemCount; ++lItem)
    {
        if (IsChunkItemEnabled(aSettings, lItem))
        {
            lSize += ChunkItemSize(lItem) + 8;
        }
    }
    return lSize;
}

// Exact for the image, chunk and multi-part forms, where Write compares it with the result. For
// H.264 it is an estimate for sizing buffers, and Write takes the real size from the encoder.
uint32_t PayloadWriter::GetPayloadSize(const FrameSettings& aSettings)
{
    const uint32_t lImage = GetImageSize(aSettings, 0);
    switch (aSettings.mPayloadForm)
    {
    // The 8 bytes are the image chunk's own trailer, present here even when chunk mode is off and
    // no other item follows.
    case PayloadForm::ChunkData:
        return lImage + 8 + GetChunksSize(aSettings);
    // No image trailer is counted: the images are described as parts, and just the optional items
    // bring trailers.
    case PayloadForm::MultiPart:
        return lImage + GetImageSize(aSettings, 1) + GetChunksSize(aSettings);
    case PayloadForm::H264:
    {
        // An access unit of a synthetic pattern stays far below two bytes per
        // pixel; a larger one still arrives, after the buffers have grown.
        const SourceSettings& lSource = aSettings.mSources[0];
        return lSource.mWidth * lSource.mHeight * 2 + 4096;
    }
    // A plain image grows by the image trailer as soon as chunk mode is active, even if no item is
    // enabled.
    case PayloadForm::Image:
    default:
        return lImage + (aSettings.mChunkModeActive ? 8 + GetChunksSize(aSettings) : 0);
    }
}

LxResult PayloadWriter::RenderImage(const BlockPlan& aPlan, uint32_t aSource, LxImage& aImage,
                                    uint32_t aField)
{
    const SourceSettings& lSource = aPlan.mSettings.mSources[aSource];
    PatternGeometry lGeometry;
    lGeometry.mWidth = aImage.GetWidth();
    lGeometry.mHeight = aImage.GetHeight();
    lGeometry.mPixelType = aImage.GetPixelType();
    lGeometry.mLinePitch = aImage.GetLinePitch();
    lGeometry.mOffsetX = lSource.mOffsetX;
    lGeometry.mOffsetY = lSource.mOffsetY;
    lGeometry.mFirstLine = aField == 2 ? 1 : 0;
    lGeometry.mLineStep = aField == 0 ? 1 : 2;
    if (!PatternRenderer::Render(lSource.mPattern, aPlan.mFrameIndex, lGeometry, aImage.GetDataPointer()))
    {
        return LxResult(LxResult::NOT_SUPPORTED, "The camera cannot generate this pixel format");
    }
    return LxResult();
}

// The sensor is read out through taps: the untouched image is rendered aside
// and leaves the camera in the delivered order of the geometry, the exact
// inverse of what the tap filter undoes. A field is cut from the scrambled
// frame, so that weaving the two fields and then undoing the taps gives the
// untouched frame back.
LxResult PayloadWriter::RenderScrambled(const BlockPlan& aPlan, LxBuffer& aBuffer)
{
    // The target must already be allocated with the block's size, since its height decides below
    // how tall the full frame is.
    LxImage& lTarget = *aBuffer.GetImage();
    const auto lGeometry = static_cast<LxTapGeometryEnum>(aPlan.mSettings.mTapGeometry);
    // The tap order applies to the full frame, so a field's target is doubled to get the frame to
    // render.
    const uint32_t lFrameHeight = aPlan.mField == 0 ? lTarget.GetHeight() : 2 * lTarget.GetHeight();
    LxResult lResult = mUntouched.GetImage()->Alloc(lTarget.GetWidth(), lFrameHeight, lTarget.GetPixelType());
    if (lResult.IsOK())
    {
        // Field 0 on purpose: the lines of a field are picked after scrambling, not while
        // rendering.
        lResult = RenderImage(aPlan, 0, *mUntouched.GetImage(), 0);
    }
    if (lResult.IsFailure())
    {
        return lResult;
    }
    if (aPlan.mField == 0)
    {
        // A whole frame needs no line selection and is scrambled straight into the outgoing
        // buffer.
        return LxTapFilter::Scramble(&mUntouched, &aBuffer, lGeometry);
    }
    lResult = LxTapFilter::Scramble(&mUntouched, &mScrambledFrame, lGeometry);
    if (lResult.IsFailure())
    {
        return lResult;
    }
    const LxImage& lFrame = *mScrambledFrame.GetImage();
    const uint32_t lLineSize = PatternRenderer::GetLineSize(lTarget.GetPixelType(), lTarget.GetWidth());
    for (uint32_t lLine = 0; lLine < lTarget.GetHeight(); ++lLine)
    {
        const uint32_t lFrameLine = 2 * lLine + (aPlan.mField == 2 ? 1 : 0);
        // Each side advances by its own pitch while just the pixel bytes are copied, so the two
        // pitches may differ.
        std::memcpy(lTarget.GetDataPointer() + size_t(lLine) * lTarget.GetLinePitch(),
                    lFrame.GetDataPointer() + size_t(lFrameLine) * lFrame.GetLinePitch(), lLineSize);
    }
    return lResult;
}

// Appends the enabled items in ascending item number behind what the payload already holds, and
// stops at the first failure. The caller must therefore have set the payload size, and added the
// image trailer where the form has one.
LxResult PayloadWriter::AddChunks(const BlockPlan& aPlan, LxBuffer& aBuffer) const
{
    const FrameSettings& lSettings = aPlan.mSettings;
    const SourceSettings& lSource = lSettings.mSources[0];
    LxResult lResult;
    for (uint32_t lItem = 0; lItem < kChunkItemCount && lResult.IsOK(); ++lItem)
    {
        if (!IsChunkItemEnabled(lSettings, lItem))
        {
            continue;
        }
        // Eight bytes fit the largest value built here, the timestamp; the LFSR data is passed
        // directly from its member.
        uint8_t lValue[8] = {};
        switch (lItem)
        {
        case kChunkWidth:
            PutBigEndian32(lValue, lSource.mWidth);
            lResult = aBuffer.AddChunk(LxVirtualChunkIDWidth, lValue, 4);
            break;
        case kChunkHeight:
            // The height of this block, so a field reports half the frame's height.
            PutBigEndian32(lValue, GetBlockHeight(lSettings, 0));
            lResult = aBuffer.AddChunk(LxVirtualChunkIDHeight, lValue, 4);
            break;
        case kChunkOffsetX:
            PutBigEndian32(lValue, lSource.mOffsetX);
            lResult = aBuffer.AddChunk(LxVirtualChunkIDOffsetX, lValue, 4);
            break;
        case kChunkOffsetY:
            PutBigEndian32(lValue, lSource.mOffsetY);
            lResult = aBuffer.AddChunk(LxVirtualChunkIDOffsetY, lValue, 4);
            break;
        case kChunkPixelFormat:
            PutBigEndian32(lValue, lSource.mPixelType);
            lResult = aBuffer.AddChunk(LxVirtualChunkIDPixelFormat, lValue, 4);
            break;
        case kChunkStride:
            PutBigEndian32(lValue, PatternRenderer::GetLineSize(lSource.mPixelType, lSource.mWidth));
            lResult = aBuffer.AddChunk(LxVirtualChunkIDStride, lValue, 4);
            break;
        case kChunkTimestamp:
            // High word first makes the pair one 64-bit big-endian number.
            PutBigEndian32(lValue, static_cast<uint32_t>(aPlan.mTimestamp >> 32));
            PutBigEndian32(lValue + 4, static_cast<uint32_t>(aPlan.mTimestamp));
            lResult = aBuffer.AddChunk(LxVirtualChunkIDTimestamp, lValue, 8);
            break;
        case kChunkLFSR:
            lResult = aBuffer.AddChunk(LxVirtualChunkIDLFSR, mLFSRChunk.data(), LxVirtualLFSRChunkSize);
            break;
        // An item without a case adds nothing, though GetChunksSize counts it if enabled. A new
        // item needs a case here and its size in ChunkItemSize.
        default:
            break;
        }
    }
    return lResult;
}

LxResult PayloadWriter::WriteH264(const BlockPlan& aPlan, LxBuffer& aBuffer, uint32_t& aSize)
{
    const SourceSettings& lSource = aPlan.mSettings.mSources[0];
    if (!mEncoder || mEncoderWidth != lSource.mWidth || mEncoderHeight != lSource.mHeight ||
        mEncoderRate != aPlan.mSettings.mFrameRate)
    {
        mEncoder = CreateVirtualH264Encoder(lSource.mWidth, lSource.mHeight, aPlan.mSettings.mFrameRate);
        mEncoderWidth = lSource.mWidth;
        mEncoderHeight = lSource.mHeight;
        mEncoderRate = aPlan.mSettings.mFrameRate;
    }
    if (!mEncoder)
    {
        return LxResult(LxResult::NOT_SUPPORTED, "No H.264 encoder is available");
    }
    LxResult lResult =
        mH264Frame.Alloc(lSource.mWidth, lSource.mHeight, EncoderPixelType(lSource.mPixelType));
    if (lResult.IsFailure())
    {
        return lResult;
    }
    PatternGeometry lGeometry;
    lGeometry.mWidth = lSource.mWidth;
    lGeometry.mHeight = lSource.mHeight;
    lGeometry.mPixelType = mH264Frame.GetPixelType();
    lGeometry.mLinePitch = mH264Frame.GetLinePitch();
    lGeometry.mOffsetX = lSource.mOffsetX;
    lGeometry.mOffsetY = lSource.mOffsetY;
    PatternRenderer::Render(lSource.mPattern, aPlan.mFrameIndex, lGeometry, mH264Frame.GetDataPointer());
    lResult = mEncoder->Encode(mH264Frame, mAccessUnit);
    if (lResult.IsFailure())
    {
        return lResult;
    }
    aSize = static_cast<uint32_t>(mAccessUnit.size());
    if (aSize > aBuffer.GetSize())
    {
        return LxResult(LxResult::BUFFER_TOO_SMALL);
    }
    std::memcpy(aBuffer.GetDataPointer(), mAccessUnit.data(), aSize);
    aBuffer.SetPayloadSize(aSize);
    return LxResult();
}

// Packets 1 and 2 of the block never arrive (packet 0 only when the block
// has a single packet): their bytes read as zero and the lines they held are
// counted as missing, fully or in part.
void PayloadWriter::DropPackets(const BlockPlan& aPlan, LxBuffer& aBuffer, uint32_t aPayloadSize,
                                WriteReport& aReport) const
{
    // Image data per packet, 1464 bytes for a packet size of 1500. Raising small sizes to 100
    // first leaves at least 64 bytes and keeps the unsigned subtraction from wrapping and the
    // divisor from being zero.
    const uint32_t lPacketData =
        std::max<uint32_t>(aPlan.mSettings.mPacketSize, kPacketOverhead + 64) - kPacketOverhead;
    // Rounded up, and at least one packet for an empty payload. With 1464 bytes per packet, 10000
    // bytes need 7 packets.
    const uint32_t lPackets = std::max<uint32_t>(1, (aPayloadSize + lPacketData - 1) / lPacketData);
    const uint32_t lFirst = std::min<uint32_t>(1, lPackets - 1);
    const uint32_t lCount = std::min<uint32_t>(2, lPackets - lFirst);
    const uint32_t lBegin = lFirst * lPacketData;
    // Clipped because the last packet may be short. For 10000 bytes the gap runs from 1464 to
    // 4392; for 2000 bytes, which take two packets, it runs from 1464 to 2000.
    const uint32_t lEnd = std::min(aPayloadSize, (lFirst + lCount) * lPacketData);
    if (lEnd > lBegin)
    {
        std::memset(aBuffer.GetDataPointer() + lBegin, 0, lEnd - lBegin);
    }
    aReport.mMissingBytes = lEnd - lBegin;
    aReport.mResendsRequested += lCount;

    // Compressed data has no lines to count. For the other forms just the first source's image is
    // examined; a gap in chunks or in the second image adds to the missing bytes alone.
    if (aPlan.mSettings.mPayloadForm != PayloadForm::H264)
    {
        const SourceSettings& lSource = aPlan.mSettings.mSources[0];
        const uint32_t lLineSize = PatternRenderer::GetLineSize(lSource.mPixelType, lSource.mWidth);
        const uint32_t lLines = GetBlockHeight(aPlan.mSettings, 0);
        const uint32_t lImageEnd = lLineSize * lLines;
        if (lLineSize > 0 && lBegin < lImageEnd && lEnd > lBegin)
        {
            const uint32_t lLast = (std::min(lEnd, lImageEnd) - 1) / lLineSize;
            for (uint32_t lLine = lBegin / lLineSize; lLine <= lLast; ++lLine)
            {
                const uint32_t lStart = lLine * lLineSize;
                if (lStart >= lBegin && lStart + lLineSize <= lEnd)
                {
                    ++aReport.mFullLinesMissing;
                }
                else
                {
                    ++aReport.mPartialLinesMissing;
                }
            }
        }
    }
    // Replaces the full size and the OK result set by Write, so this must run after them.
    aBuffer.SetAcquiredSize(aPayloadSize - aReport.mMissingBytes);
    aBuffer.SetOperationResult(LxResult(LxResult::MISSING_PACKETS));
}

// Fills aBuffer with the planned block and reports through the buffer's operation result and
// aReport. Both are reset first, so nothing from the buffer's previous block remains in the
// report.
void PayloadWriter::Write(const BlockPlan& aPlan, LxBuffer& aBuffer, WriteReport& aReport)
{
    const FrameSettings& lSettings = aPlan.mSettings;
    aReport = WriteReport();
    aBuffer.ResetPayload();
    // Indexed by the value of PayloadForm, so the entries must stay in the order of that
    // enumeration.
    static constexpr LxPayloadType kTypes[] = {LxPayloadTypeImage, LxPayloadTypeChunkData,
                                               LxPayloadTypeMultiPart, LxPayloadTypeH264};
    aBuffer.SetPayloadType(kTypes[static_cast<size_t>(lSettings.mPayloadForm)]);

    uint32_t lPayloadSize = 0;
    LxResult lResult;
    if (lSettings.mPayloadForm == PayloadForm::H264)
    {
        lResult = WriteH264(aPlan, aBuffer, lPayloadSize);
    }
    else
    {
        lPayloadSize = GetPayloadSize(lSettings);
        // Checked before rendering, since the image, the second source and the chunks are all
        // written into this one buffer.
        if (lPayloadSize > aBuffer.GetSize())
        {
            lResult = LxResult(LxResult::BUFFER_TOO_SMALL);
        }
        else
        {
            lResult = WriteImagePayload(aPlan, aBuffer);
        }
        // Catches a size function and its writing counterpart drifting apart, for instance when a
        // chunk is counted with another length than it is added with.
        if (lResult.IsOK() && aBuffer.GetPayloadSize() != lPayloadSize)
        {
            lResult = LxResult(LxResult::GENERIC_ERROR, "The payload came out at another size than planned");
        }
    }
    aBuffer.SetBlockID(aPlan.mBlockID);
    aBuffer.SetExtendedID(lSettings.mExtendedIDs);
    // Setting a buffer attribute cannot fail for a buffer that exists.
    (void)aBuffer.SetTimestamp(aPlan.mTimestamp);
    // Set on failure too, so a BUFFER_TOO_SMALL result comes with the size that would have been
    // enough.
    aBuffer.SetRequiredSize(lPayloadSize);
    aBuffer.SetOperationResult(lResult);
    // A failed block still carries its ID and timestamp, but its report stays empty and no packet
    // loss is simulated on it.
    if (lResult.IsFailure())
    {
        return;
    }
    aBuffer.SetAcquiredSize(lPayloadSize);
    aReport.mPayloadBytes = lPayloadSize;
    if (aPlan.mMissingPackets)
    {
        DropPackets(aPlan, aBuffer, lPayloadSize, aReport);
    }
    // A resend that succeeds leaves the data whole; it shows up in the count alone.
    if (aPlan.mResend)
    {
        ++aReport.mResendsRequested;
    }
}

// Renders the first source at the start of the buffer, then describes the bytes as the payload
// form requires. Write has already made sure that the planned size fits.
LxResult PayloadWriter::WriteImagePayload(const BlockPlan& aPlan, LxBuffer& aBuffer)
{
    const FrameSettings& lSettings = aPlan.mSettings;
    const SourceSettings& lSource = lSettings.mSources[0];
    // The first image becomes the buffer's image payload; the other forms
    // keep its bytes and describe them their own way.
    LxImage* lImage = aBuffer.GetImage();
    LxResult lResult = lImage->Alloc(lSource.mWidth, GetBlockHeight(lSettings, 0), lSource.mPixelType);
    if (lResult.IsOK())
    {
        // 1X_1Y is the plain line-by-line order and can be rendered in place; other geometries go
        // through the scratch frames.
        lResult = lSettings.mTapGeometry == LxTapGeometry_1X_1Y ? RenderImage(aPlan, 0, *lImage, aPlan.mField)
                                                                : RenderScrambled(aPlan, aBuffer);
    }
    if (lResult.IsFailure())
    {
        return lResult;
    }
    const uint32_t lImageSize = GetImageSize(lSettings, 0);
    switch (lSettings.mPayloadForm)
    {
    case PayloadForm::Image:
        lImage->SetOffsetX(lSource.mOffsetX);
        lImage->SetOffsetY(lSource.mOffsetY);
        // Both flags are false for field 0, a whole frame.
        lImage->SetInterlacedOdd(aPlan.mField == 1);
        lImage->SetInterlacedEven(aPlan.mField == 2);
        if (lSettings.mChunkModeActive)
        {
            // A chunk's trailer follows its data, so the image must be closed before AddChunks
            // appends the next item.
            lResult = aBuffer.AddChunkTrailer(LxVirtualChunkIDImage);
            if (lResult.IsOK())
            {
                lResult = AddChunks(aPlan, aBuffer);
            }
        }
        return lResult;
    case PayloadForm::ChunkData:
        // Drops the image description; setting the size again then marks the rendered bytes as
        // used, so the trailer lands directly behind them.
        aBuffer.ResetPayload();
        aBuffer.SetPayloadSize(lImageSize);
        lResult = aBuffer.AddChunkTrailer(LxVirtualChunkIDImage);
        if (lResult.IsOK())
        {
            lResult = AddChunks(aPlan, aBuffer);
        }
        return lResult;
    case PayloadForm::MultiPart:
    {
        aBuffer.ResetPayload();
        const SourceSettings& lSecond = lSettings.mSources[1];
        const uint32_t lSecondSize = GetImageSize(lSettings, 1);
        LxImage lSecondImage;
        // The second image is a view of the buffer right behind the first, so rendering it writes
        // straight into the payload without a copy.
        lResult = lSecondImage.Attach(aBuffer.GetDataPointer() + lImageSize, lSecond.mWidth, lSecond.mHeight,
                                      lSecond.mPixelType);
        if (lResult.IsOK())
        {
            lResult = RenderImage(aPlan, 1, lSecondImage, 0);
        }
        // Covers both images before AddChunks runs, or the chunks would be appended over the
        // second one.
        aBuffer.SetPayloadSize(lImageSize + lSecondSize);
        if (lResult.IsOK())
        {
            lResult = AddChunks(aPlan, aBuffer);
        }
        // The chunks are a part of their own here, not the payload's layout.
        aBuffer.SetChunkLayout(false);
        // Whatever lies beyond the two images was appended by AddChunks; zero means no item was
        // enabled, and then no chunk part is added.
        const uint32_t lChunksSize = aBuffer.GetPayloadSize() - lImageSize - lSecondSize;
        for (uint32_t lIndex = 0; lIndex < kSourceCount && lResult.IsOK(); ++lIndex)
        {
            const SourceSettings& lPart = lSettings.mSources[lIndex];
            LxMultiPartSectionInfo lInfo;
            lInfo.mDataType = LxMultiPart2DImage;
            // These offsets and sizes fit exactly two sources; a further one would need a running
            // offset.
            lInfo.mOffset = lIndex == 0 ? 0 : lImageSize;
            lInfo.mSize = lIndex == 0 ? lImageSize : lSecondSize;
            lInfo.mSourceID = lIndex;
            lInfo.mWidth = lPart.mWidth;
            lInfo.mHeight = lPart.mHeight;
            lInfo.mPixelType = lPart.mPixelType;
            lInfo.mOffsetX = lPart.mOffsetX;
            lInfo.mOffsetY = lPart.mOffsetY;
            lResult = aBuffer.AddPart(lInfo);
        }
        if (lResult.IsOK() && lChunksSize > 0)
        {
            LxMultiPartSectionInfo lInfo;
            lInfo.mDataType = LxMultiPartChunkData;
            lInfo.mOffset = lImageSize + lSecondSize;
            lInfo.mSize = lChunksSize;
            lResult = aBuffer.AddPart(lInfo);
        }
        return lResult;
    }
    // Write handles H.264 in WriteH264 and does not come here with it.
    case PayloadForm::H264:
        break;
    }
    return lResult;
}

} // namespace LxVirtualCameraLib
