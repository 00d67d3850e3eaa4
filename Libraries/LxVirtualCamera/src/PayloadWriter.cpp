#include "PayloadWriter.h"

#include <QxUtils/QxLFSR.h>

#include <algorithm>
#include <cstring>

namespace LxVirtualCameraLib
{
namespace
{

// IP, UDP and GVSP headers of one data packet.
constexpr uint32_t kPacketOverhead = 36;

void PutBigEndian32(uint8_t* aOut, uint32_t aValue)
{
    aOut[0] = static_cast<uint8_t>(aValue >> 24);
    aOut[1] = static_cast<uint8_t>(aValue >> 16);
    aOut[2] = static_cast<uint8_t>(aValue >> 8);
    aOut[3] = static_cast<uint8_t>(aValue);
}

// Writes the chunk trailer (ID and length, big-endian) after aLength bytes of
// chunk data at aChunk; returns the bytes of data and trailer.
uint32_t PutTrailer(uint8_t* aChunk, uint32_t aID, uint32_t aLength)
{
    PutBigEndian32(aChunk + aLength, aID);
    PutBigEndian32(aChunk + aLength + 4, aLength);
    return aLength + 8;
}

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

bool IsChunkItemEnabled(const FrameSettings& aSettings, uint32_t aItem)
{
    return aSettings.mChunkModeActive && aItem != kChunkImage && (aSettings.mChunkEnableMask & (1u << aItem)) != 0;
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

PayloadWriter::PayloadWriter()
    : mLFSRChunk(LxVirtualLFSRChunkSize)
{
    QxUtilsLib::LFSR::Generate(mLFSRChunk.data(), mLFSRChunk.size());
}

PayloadWriter::~PayloadWriter() = default;

bool PayloadWriter::IsInterlaced(const FrameSettings& aSettings)
{
    return aSettings.mScanType == ScanType::Interlaced &&
           (aSettings.mPayloadForm == PayloadForm::Image || aSettings.mPayloadForm == PayloadForm::ChunkData);
}

uint32_t PayloadWriter::GetBlockHeight(const FrameSettings& aSettings, uint32_t aSource)
{
    const uint32_t lHeight = aSettings.mSources[aSource].mHeight;
    return IsInterlaced(aSettings) ? lHeight / 2 : lHeight;
}

uint32_t PayloadWriter::GetImageSize(const FrameSettings& aSettings, uint32_t aSource)
{
    const SourceSettings& lSource = aSettings.mSources[aSource];
    return PatternRenderer::GetLineSize(lSource.mPixelType, lSource.mWidth) * GetBlockHeight(aSettings, aSource);
}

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

uint32_t PayloadWriter::GetPayloadSize(const FrameSettings& aSettings)
{
    const uint32_t lImage = GetImageSize(aSettings, 0);
    switch (aSettings.mPayloadForm)
    {
    case PayloadForm::ChunkData:
        return lImage + 8 + GetChunksSize(aSettings);
    case PayloadForm::MultiPart:
        return lImage + GetImageSize(aSettings, 1) + GetChunksSize(aSettings);
    case PayloadForm::H264:
    {
        // An access unit of a synthetic pattern stays far below two bytes per
        // pixel; a larger one still arrives, after the buffers have grown.
        const SourceSettings& lSource = aSettings.mSources[0];
        return lSource.mWidth * lSource.mHeight * 2 + 4096;
    }
    case PayloadForm::Image:
    default:
        return lImage + (aSettings.mChunkModeActive ? 8 + GetChunksSize(aSettings) : 0);
    }
}

LxResult PayloadWriter::WriteImage(const BlockPlan& aPlan, uint32_t aSource, uint8_t* aData)
{
    const SourceSettings& lSource = aPlan.mSettings.mSources[aSource];
    PatternGeometry lGeometry;
    lGeometry.mWidth = lSource.mWidth;
    lGeometry.mHeight = GetBlockHeight(aPlan.mSettings, aSource);
    lGeometry.mPixelType = lSource.mPixelType;
    lGeometry.mLinePitch = PatternRenderer::GetLineSize(lSource.mPixelType, lSource.mWidth);
    lGeometry.mOffsetX = lSource.mOffsetX;
    lGeometry.mOffsetY = lSource.mOffsetY;
    lGeometry.mSensorWidth = aPlan.mSettings.mSensorWidth;
    lGeometry.mFirstLine = aPlan.mField == 2 ? 1 : 0;
    lGeometry.mLineStep = aPlan.mField == 0 ? 1 : 2;
    if (!PatternRenderer::Render(lSource.mPattern, aPlan.mFrameIndex, lGeometry, aData))
    {
        return LxResult(LxResult::NOT_SUPPORTED, "The pixel format cannot be generated");
    }
    return LxResult();
}

uint32_t PayloadWriter::WriteChunks(const BlockPlan& aPlan, uint8_t* aData) const
{
    const FrameSettings& lSettings = aPlan.mSettings;
    const SourceSettings& lSource = lSettings.mSources[0];
    uint32_t lOffset = 0;
    for (uint32_t lItem = 0; lItem < kChunkItemCount; ++lItem)
    {
        if (!IsChunkItemEnabled(lSettings, lItem))
        {
            continue;
        }
        uint8_t* lChunk = aData + lOffset;
        switch (lItem)
        {
        case kChunkWidth:
            PutBigEndian32(lChunk, lSource.mWidth);
            lOffset += PutTrailer(lChunk, LxVirtualChunkIDWidth, 4);
            break;
        case kChunkHeight:
            PutBigEndian32(lChunk, GetBlockHeight(lSettings, 0));
            lOffset += PutTrailer(lChunk, LxVirtualChunkIDHeight, 4);
            break;
        case kChunkOffsetX:
            PutBigEndian32(lChunk, lSource.mOffsetX);
            lOffset += PutTrailer(lChunk, LxVirtualChunkIDOffsetX, 4);
            break;
        case kChunkOffsetY:
            PutBigEndian32(lChunk, lSource.mOffsetY);
            lOffset += PutTrailer(lChunk, LxVirtualChunkIDOffsetY, 4);
            break;
        case kChunkPixelFormat:
            PutBigEndian32(lChunk, lSource.mPixelType);
            lOffset += PutTrailer(lChunk, LxVirtualChunkIDPixelFormat, 4);
            break;
        case kChunkStride:
            PutBigEndian32(lChunk, PatternRenderer::GetLineSize(lSource.mPixelType, lSource.mWidth));
            lOffset += PutTrailer(lChunk, LxVirtualChunkIDStride, 4);
            break;
        case kChunkTimestamp:
            PutBigEndian32(lChunk, static_cast<uint32_t>(aPlan.mTimestamp >> 32));
            PutBigEndian32(lChunk + 4, static_cast<uint32_t>(aPlan.mTimestamp));
            lOffset += PutTrailer(lChunk, LxVirtualChunkIDTimestamp, 8);
            break;
        case kChunkLFSR:
            std::memcpy(lChunk, mLFSRChunk.data(), LxVirtualLFSRChunkSize);
            lOffset += PutTrailer(lChunk, LxVirtualChunkIDLFSR, LxVirtualLFSRChunkSize);
            break;
        default:
            break;
        }
    }
    return lOffset;
}

void PayloadWriter::DescribeImage(const BlockPlan& aPlan, LxBuffer& aBuffer) const
{
    const SourceSettings& lSource = aPlan.mSettings.mSources[0];
    LxImage* lImage = aBuffer.GetImage();
    lImage->Attach(aBuffer.GetDataPointer(), lSource.mWidth, GetBlockHeight(aPlan.mSettings, 0), lSource.mPixelType);
    lImage->SetOffsetX(lSource.mOffsetX);
    lImage->SetOffsetY(lSource.mOffsetY);
    lImage->SetInterlacedOdd(aPlan.mField == 1);
    lImage->SetInterlacedEven(aPlan.mField == 2);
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
    LxResult lResult = mH264Frame.Alloc(lSource.mWidth, lSource.mHeight, EncoderPixelType(lSource.mPixelType));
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
    lGeometry.mSensorWidth = aPlan.mSettings.mSensorWidth;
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
    return LxResult();
}

// Packets 1 and 2 of the block never arrive (packet 0 only when the block
// has a single packet): their bytes read as zero and the lines they held are
// counted as missing, fully or in part.
void PayloadWriter::DropPackets(const BlockPlan& aPlan, LxBuffer& aBuffer, uint32_t aPayloadSize,
                                WriteReport& aReport) const
{
    const uint32_t lPacketData = std::max<uint32_t>(aPlan.mSettings.mPacketSize, kPacketOverhead + 64) - kPacketOverhead;
    const uint32_t lPackets = std::max<uint32_t>(1, (aPayloadSize + lPacketData - 1) / lPacketData);
    const uint32_t lFirst = std::min<uint32_t>(1, lPackets - 1);
    const uint32_t lCount = std::min<uint32_t>(2, lPackets - lFirst);
    const uint32_t lBegin = lFirst * lPacketData;
    const uint32_t lEnd = std::min(aPayloadSize, (lFirst + lCount) * lPacketData);
    if (lEnd > lBegin)
    {
        std::memset(aBuffer.GetDataPointer() + lBegin, 0, lEnd - lBegin);
    }
    aReport.mMissingBytes = lEnd - lBegin;
    aReport.mResendsRequested += lCount;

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
    aBuffer.SetAcquiredSize(aPayloadSize - aReport.mMissingBytes);
    aBuffer.SetOperationResult(LxResult(LxResult::MISSING_PACKETS));
}

void PayloadWriter::Write(const BlockPlan& aPlan, LxBuffer& aBuffer, WriteReport& aReport)
{
    const FrameSettings& lSettings = aPlan.mSettings;
    aReport = WriteReport();
    aBuffer.ResetPayload();
    aBuffer.SetBlockID(aPlan.mBlockID);
    aBuffer.SetExtendedID(lSettings.mExtendedIDs);
    aBuffer.SetTimestamp(aPlan.mTimestamp);

    static constexpr LxPayloadType kTypes[] = {LxPayloadTypeImage, LxPayloadTypeChunkData, LxPayloadTypeMultiPart,
                                               LxPayloadTypeH264};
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
        if (lPayloadSize > aBuffer.GetSize())
        {
            lResult = LxResult(LxResult::BUFFER_TOO_SMALL);
        }
    }
    if (lResult.GetCode() == LxResult::BUFFER_TOO_SMALL)
    {
        aBuffer.SetRequiredSize(lPayloadSize);
        aBuffer.SetOperationResult(lResult);
        return;
    }

    uint8_t* lData = aBuffer.GetDataPointer();
    const uint32_t lImageSize = GetImageSize(lSettings, 0);
    switch (lSettings.mPayloadForm)
    {
    case PayloadForm::Image:
        lResult = WriteImage(aPlan, 0, lData);
        if (lSettings.mChunkModeActive)
        {
            const uint32_t lOffset = PutTrailer(lData, LxVirtualChunkIDImage, lImageSize);
            WriteChunks(aPlan, lData + lOffset);
            aBuffer.SetChunkLayout(true);
        }
        DescribeImage(aPlan, aBuffer);
        break;
    case PayloadForm::ChunkData:
    {
        lResult = WriteImage(aPlan, 0, lData);
        const uint32_t lOffset = PutTrailer(lData, LxVirtualChunkIDImage, lImageSize);
        WriteChunks(aPlan, lData + lOffset);
        aBuffer.SetChunkLayout(true);
        break;
    }
    case PayloadForm::MultiPart:
    {
        const uint32_t lSecondSize = GetImageSize(lSettings, 1);
        lResult = WriteImage(aPlan, 0, lData);
        if (lResult.IsOK())
        {
            lResult = WriteImage(aPlan, 1, lData + lImageSize);
        }
        const uint32_t lChunksSize = WriteChunks(aPlan, lData + lImageSize + lSecondSize);
        aBuffer.SetPayloadSize(lPayloadSize);
        for (uint32_t lSource = 0; lSource < kSourceCount && lResult.IsOK(); ++lSource)
        {
            const SourceSettings& lGeometry = lSettings.mSources[lSource];
            LxMultiPartSectionInfo lInfo;
            lInfo.mDataType = LxMultiPart2DImage;
            lInfo.mOffset = lSource == 0 ? 0 : lImageSize;
            lInfo.mSize = lSource == 0 ? lImageSize : lSecondSize;
            lInfo.mSourceID = lSource;
            lInfo.mWidth = lGeometry.mWidth;
            lInfo.mHeight = lGeometry.mHeight;
            lInfo.mPixelType = lGeometry.mPixelType;
            lInfo.mOffsetX = lGeometry.mOffsetX;
            lInfo.mOffsetY = lGeometry.mOffsetY;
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
        break;
    }
    case PayloadForm::H264:
        break;
    }

    aBuffer.SetPayloadSize(lPayloadSize);
    aBuffer.SetRequiredSize(lPayloadSize);
    aBuffer.SetAcquiredSize(lPayloadSize);
    aBuffer.SetOperationResult(lResult);
    if (lResult.IsFailure())
    {
        return;
    }
    aReport.mPayloadBytes = lPayloadSize;
    if (aPlan.mMissingPackets)
    {
        DropPackets(aPlan, aBuffer, lPayloadSize, aReport);
    }
    if (aPlan.mResend)
    {
        ++aReport.mResendsRequested;
    }
}

} // namespace LxVirtualCameraLib
