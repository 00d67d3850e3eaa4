#include "Display/DisplayThread.h"

#include "Frame/LibraryFrame.h"

#include <LxAppUtils/LxBinaryFormat.h>
#include <LxAppUtils/LxFPSStabilizer.h>
#include <LxSdk/ILxMultiPartContainer.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxDeInterlacer.h>
#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxImage.h>
#include <LxSdk/LxPayloadType.h>
#include <LxSdk/LxProperty.h>
#include <QxUtils/QxLFSR.h>

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <limits>
#include <sstream>

namespace LxAppUtilsLib
{
namespace
{

// The body waits for a buffer in slices of this length instead of without
// limit, so that a stop request is noticed within one slice even while the
// pipeline delivers nothing. Between two slices nothing happens that a
// caller could see: no callback runs and no buffer changes hands except the
// ones the previous pass already left for release.
constexpr uint32_t kRetrievalSliceMs = 20;

// Woven and H.264 frames come at the camera's full rate; they are shown at up
// to this rate whatever the target.
constexpr uint32_t kFullRateFPS = 250;

constexpr size_t kChunkDumpLimit = 64;

// The chunk feature that pairs with "ChunkOffsetX" for the vertical offset of
// a chunk-data image: the standard feature name, which the virtual camera
// offers too.
const char* const kVerticalOffsetFeature = "ChunkOffsetY";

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

// Whether aCurrent is the block ID that follows aPrevious. Block ID 0 is
// never used, so the 16-bit counter wraps from 65535 to 1.
bool FollowsBlockID(uint64_t aPrevious, uint64_t aCurrent)
{
    if (aCurrent > aPrevious)
    {
        return aCurrent == aPrevious + 1;
    }
    return aPrevious - aCurrent == 65534;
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

// The texts under which the deinterlacing modes are persisted, by value.
const char* const kDeinterlacingNames[] = {
    "deinterlacingdisabled", "deinterlacingweavinghalf",  "deinterlacingweavingfull",
    "deinterlacingblending", "deinterlacinglinedoubling",
};

} // namespace

DisplayThread::DisplayThread()
    : QxUtilsLib::Thread("Display Thread", QxUtilsLib::Thread::InternalPriorityHighest, true),
      mLogger(CreateLogger()), mMutex(nullptr, nullptr), mHeldOddField(nullptr),
      mChunkAttachedBuffer(nullptr), mPreviousBuffer(nullptr), mLatestBuffer(nullptr),
      mDeinterlacingOutput(new LxBuffer(LxPayloadTypeImage)), mTapOutput(new LxBuffer(LxPayloadTypeImage)),
      mChunkDataImage(new LxBuffer(LxPayloadTypeImage)), mPipeline(nullptr), mParameters(nullptr),
      mKeepPartialImages(false), mBufferLogError(false), mBufferLogAll(false), mChunkLog(false),
      mVSync(false), mDisplayChunkData(false), mFPSStabilizer(new LxFPSStabilizer()),
      mDeInterlacer(new LxDeInterlacer()), mTapFilter(new LxTapFilter()), mTargetFPS(30), mPreviousBlockID(0),
      mDeinterlacing(LxDeinterlacingWeavingHalf), mChunkWidth(nullptr), mChunkHeight(nullptr),
      mChunkPixelFormat(nullptr), mChunkStride(nullptr), mChunkOffsetX(nullptr), mChunkOffsetY(nullptr),
      mChunkTimestamp(nullptr)
{
    {
        QxUtilsLib::LockScope lLock(mMutex);
        mPreviousBlockID.store(0);
        mFPSStabilizer->Reset();
    }
    CacheChunkParameters();
    RegisterInvalidators();
}

DisplayThread::~DisplayThread()
{
    Shutdown();
    delete mTapFilter;
    delete mDeInterlacer;
    delete mFPSStabilizer;
    delete mChunkDataImage;
    delete mTapOutput;
    delete mDeinterlacingOutput;
    FreeLogger(mLogger);
}

void DisplayThread::Shutdown()
{
    if (RequestStop().IsOK())
    {
        WaitUntilSignaled();
    }
}

QxUtilsLib::Result DisplayThread::RequestStop()
{
    QxUtilsLib::Result lResult = StopThread();
    {
        // Taking the lock orders the stop request before a body that is about
        // to wait, so the notification cannot be lost.
        std::lock_guard<std::mutex> lLock(mWakeMutex);
    }
    mWake.notify_all();
    return lResult;
}

void DisplayThread::BackOff()
{
    std::unique_lock<std::mutex> lLock(mWakeMutex);
    mWake.wait_for(lLock, std::chrono::milliseconds(kRetrievalSliceMs), [this] { return IsStopping(); });
}

QxUtilsLib::Result DisplayThread::Start(LxPipeline* aPipeline, LxGenParameterArray* aParameters)
{
    if (aPipeline == nullptr)
    {
        return LogFailure(mLogger, LxResult::INVALID_PARAMETER, __FILE__, __LINE__,
                          "LxAppUtilsLib::DisplayThread::Start", "The pipeline is null.");
    }
    // Storing a new pipeline under a running body would make it give its
    // buffers to the wrong pipeline, so a second start changes nothing.
    if (IsRunning())
    {
        return LogFailure(mLogger, LxResult::STATE_ERROR, __FILE__, __LINE__,
                          "LxAppUtilsLib::DisplayThread::Start", "The display thread is already running.");
    }
    {
        QxUtilsLib::LockScope lLock(mMutex);
        mPipeline = aPipeline;
    }
    mPipeline->RegisterEventSink(static_cast<LxPipelineEventSink*>(this));
    {
        QxUtilsLib::LockScope lLock(mMutex);
        mParameters = aParameters;
    }
    {
        QxUtilsLib::LockScope lLock(mMutex);
        mPreviousBlockID.store(0);
        mFPSStabilizer->Reset();
    }
    CacheChunkParameters();
    RegisterInvalidators();
    return StartThread();
}

QxUtilsLib::Result DisplayThread::Stop(bool aWait)
{
    QxUtilsLib::Result lResult = RequestStop();
    if (lResult.IsOK() && aWait)
    {
        lResult = WaitUntilSignaled();
    }
    return lResult;
}

QxUtilsLib::Result DisplayThread::WaitComplete()
{
    return WaitUntilSignaled();
}

unsigned int DisplayThread::GetFPS() const
{
    return mFPSStabilizer->GetAverage();
}

void DisplayThread::ResetStatistics()
{
    QxUtilsLib::LockScope lLock(mMutex);
    mPreviousBlockID.store(0);
    mFPSStabilizer->Reset();
}

LxTapGeometryEnum DisplayThread::GetTapGeometry() const
{
    // The tap filter is used one thread at a time: its geometry is read under
    // the same lock that its setter and the reconstruction take.
    QxUtilsLib::LockScope lLock(mMutex);
    return mTapFilter->GetGeometry();
}

void DisplayThread::SetTapGeometry(LxTapGeometryEnum aGeometry)
{
    QxUtilsLib::LockScope lLock(mMutex);
    mTapFilter->SetGeometry(aGeometry);
}

LxBuffer* DisplayThread::RetrieveLatestBuffer()
{
    mMutex.Wait();
    if (mLatestBuffer != nullptr)
    {
        return mLatestBuffer;
    }
    mMutex.Release();
    return nullptr;
}

void DisplayThread::ReleaseLatestBuffer()
{
    mMutex.Release();
}

QxUtilsLib::Result DisplayThread::Function()
{
    while (!IsStopping())
    {
        // Pending buffers are given back at the end of each processed buffer
        // (see ProcessBuffer), which is the top of the next pass: a pass that
        // only waited has nothing new to give back.
        LxBuffer* lBuffer = nullptr;
        const LxResult lResult = mPipeline->RetrieveNextBuffer(&lBuffer, kRetrievalSliceMs, nullptr);
        if (!lResult.IsOK() || lBuffer == nullptr)
        {
            // A time-out has already waited its slice; any other failure (a
            // pipeline that is not started, or stopped under us) returns at
            // once and would make the loop spin.
            if (lResult.GetCode() != LxResult::TIMEOUT)
            {
                BackOff();
            }
            continue;
        }

        OnBufferRetrieved(lBuffer);
        LogBuffer(lBuffer, mPreviousBlockID.load(std::memory_order_relaxed));
        mPreviousBlockID.store(lBuffer->GetBlockID(), std::memory_order_relaxed);

        if (lBuffer->GetOperationResult().IsOK() || mKeepPartialImages.load(std::memory_order_relaxed))
        {
            ProcessBuffer(lBuffer);
        }
        else
        {
            mPipeline->ReleaseBuffer(lBuffer);
        }
    }

    ResetDisplayState();
    mPipeline->UnregisterEventSink(static_cast<LxPipelineEventSink*>(this));
    {
        QxUtilsLib::LockScope lLock(mMutex);
        mPipeline = nullptr;
        mParameters = nullptr;
    }
    UnregisterInvalidators();
    mChunkWidth = nullptr;
    mChunkHeight = nullptr;
    mChunkPixelFormat = nullptr;
    mChunkStride = nullptr;
    mChunkOffsetX = nullptr;
    mChunkOffsetY = nullptr;
    mChunkTimestamp = nullptr;
    return QxUtilsLib::Result(0);
}

void DisplayThread::ProcessBuffer(LxBuffer* aBuffer)
{
    // The frame handed to the callbacks follows the stages on this thread; a
    // reset from another thread clears the latest buffer that applications
    // borrow, but cannot take the frame away from the buffer being processed.
    LxBuffer* lLatest = aBuffer;
    bool lCandidate = false;
    {
        // One hold of the mutex covers the binding of chunk data and the
        // stages: nothing between them calls the application, and a thread
        // that borrows the latest buffer meanwhile only waits a little longer.
        QxUtilsLib::LockScope lLock(mMutex);
        mOverlayText.clear();
        mLatestBuffer = aBuffer;
        if (mParameters != nullptr)
        {
            if (aBuffer->HasChunks())
            {
                AttachChunkData(aBuffer, lLatest);
            }
            else if (mChunkAttachedBuffer != nullptr)
            {
                DetachChunkData();
            }
        }

        // The payload type of the buffer as retrieved decides: chunk data is
        // never shown, even when it became an image above.
        const LxPayloadType lPayloadType = aBuffer->GetPayloadType();
        if (lPayloadType == LxPayloadTypeImage)
        {
            if (PassesImageCheck(lLatest) && ProcessDeinterlacing(lLatest))
            {
                ProcessTapGeometry(lLatest);
                lCandidate = true;
            }
        }
        else
        {
            lCandidate = lPayloadType == LxPayloadTypeH264;
        }
    }
    if (lCandidate)
    {
        DisplayIfDue(lLatest);
    }

    OnBufferDone(lLatest);

    // The buffer stays with the thread until the next one has been
    // processed; the one before it (unless a stage still holds it) goes back
    // to the pipeline now, one pass of the loop late.
    QxUtilsLib::LockScope lLock(mMutex);
    mPendingBuffers.push_back(aBuffer);
    mPreviousBuffer = aBuffer;
    ReleasePendingBuffers();
}

bool DisplayThread::PassesImageCheck(LxBuffer* aLatest) const
{
    const LxImage* lImage = aLatest->GetImage();
    if (lImage == nullptr || lImage->GetWidth() == 0 || lImage->GetHeight() == 0)
    {
        return false;
    }
    // Unsigned arithmetic on purpose: padding larger than the acquired size
    // wraps around and fails the check.
    const uint32_t lPaddingY = lImage->GetPaddingY();
    const uint32_t lSize = aLatest->GetSize();
    return aLatest->GetAcquiredSize() - lPaddingY <= lSize && aLatest->GetRequiredSize() - lPaddingY <= lSize;
}

void DisplayThread::DisplayIfDue(LxBuffer* aLatest)
{
    uint32_t lRate = mTargetFPS.load(std::memory_order_relaxed);
    if (lRate == 0)
    {
        return;
    }
    if (aLatest == mDeinterlacingOutput || aLatest->GetPayloadType() == LxPayloadTypeH264)
    {
        lRate = kFullRateFPS;
    }
    {
        QxUtilsLib::LockScope lLock(mMutex);
        if (!mFPSStabilizer->IsTimeToDisplay(lRate))
        {
            return;
        }
        OnBufferTextOverlay(mOverlayText);
    }
    OnBufferDisplay(aLatest);
}

void DisplayThread::ReleasePendingBuffers()
{
    QxUtilsLib::LockScope lLock(mMutex);
    size_t lKept = 0;
    for (LxBuffer* lBuffer : mPendingBuffers)
    {
        if (lBuffer == mDeinterlacingOutput || lBuffer == mTapOutput || lBuffer == mChunkDataImage)
        {
            continue;
        }
        if (lBuffer == mChunkAttachedBuffer || lBuffer == mHeldOddField || lBuffer == mPreviousBuffer)
        {
            mPendingBuffers[lKept++] = lBuffer;
            continue;
        }
        mPipeline->ReleaseBuffer(lBuffer);
    }
    mPendingBuffers.resize(lKept);
}

void DisplayThread::ResetDisplayState()
{
    QxUtilsLib::LockScope lLock(mMutex);
    mPreviousBlockID.store(0);
    mFPSStabilizer->Reset();
    mPreviousBuffer = nullptr;
    mHeldOddField = nullptr;
    if (mChunkAttachedBuffer != nullptr)
    {
        DetachChunkData();
    }
    mLatestBuffer = nullptr;
    ReleasePendingBuffers();
}

void DisplayThread::OnStop(LxPipeline* /*aPipeline*/)
{
    ResetDisplayState();
}

void DisplayThread::OnReset(LxPipeline* /*aPipeline*/)
{
    ResetDisplayState();
}

void DisplayThread::SetLatest(LxBuffer*& aLatest, LxBuffer* aBuffer)
{
    aLatest = aBuffer;
    mLatestBuffer = aBuffer;
}

void DisplayThread::CacheChunkParameters()
{
    mChunkWidth = nullptr;
    mChunkHeight = nullptr;
    mChunkPixelFormat = nullptr;
    mChunkStride = nullptr;
    mChunkOffsetX = nullptr;
    mChunkOffsetY = nullptr;
    mChunkTimestamp = nullptr;
    if (mParameters == nullptr)
    {
        return;
    }
    mChunkWidth = mParameters->GetInteger("ChunkWidth");
    mChunkHeight = mParameters->GetInteger("ChunkHeight");
    mChunkPixelFormat = mParameters->GetEnum("ChunkPixelFormat");
    mChunkStride = mParameters->GetInteger("ChunkStride");
    mChunkOffsetX = mParameters->GetInteger("ChunkOffsetX");
    mChunkOffsetY = mParameters->GetInteger(kVerticalOffsetFeature);
    mChunkTimestamp = mParameters->GetInteger("ChunkTimestamp");
}

bool DisplayThread::AttachChunkData(LxBuffer* aBuffer, LxBuffer*& aLatest)
{
    if (!mParameters->AttachDataChunks(aBuffer->GetDataPointer(), aBuffer->GetPayloadSize()).IsOK())
    {
        return false;
    }
    mChunkAttachedBuffer = aBuffer;
    ProcessChunkDataImage(aBuffer, aLatest);
    return true;
}

void DisplayThread::DetachChunkData()
{
    mParameters->DetachDataChunks();
    mChunkAttachedBuffer = nullptr;
}

void DisplayThread::ProcessChunkDataImage(LxBuffer* aBuffer, LxBuffer*& aLatest)
{
    if (aBuffer->GetPayloadType() != LxPayloadTypeChunkData || mParameters == nullptr ||
        mChunkWidth == nullptr || mChunkHeight == nullptr || mChunkPixelFormat == nullptr)
    {
        return;
    }
    int64_t lWidth = 0;
    int64_t lHeight = 0;
    int64_t lPixelFormat = 0;
    mChunkWidth->GetValue(lWidth);
    mChunkHeight->GetValue(lHeight);
    mChunkPixelFormat->GetValue(lPixelFormat);
    if (lWidth < 1 || lHeight < 1 || lPixelFormat == 0 || lWidth > std::numeric_limits<uint32_t>::max() ||
        lHeight > std::numeric_limits<uint32_t>::max())
    {
        return;
    }
    const auto lPixelType = static_cast<LxPixelType>(lPixelFormat);

    // The line padding is what the stride adds to the bytes of a line's
    // pixels (rounded up to whole bytes, as the image lays its lines out), so
    // that every line starts one stride after the one before.
    const uint64_t lLineSize =
        (static_cast<uint64_t>(LxImage::GetPixelSize(lPixelType)) * static_cast<uint64_t>(lWidth) + 7) / 8;
    uint16_t lLinePadding = 0;
    if (mChunkStride != nullptr)
    {
        int64_t lStride = 0;
        mChunkStride->GetValue(lStride);
        if (lLineSize != 0 && lStride > static_cast<int64_t>(lLineSize))
        {
            const int64_t lPadding = lStride - static_cast<int64_t>(lLineSize);
            if (lPadding > std::numeric_limits<uint16_t>::max())
            {
                return;
            }
            lLinePadding = static_cast<uint16_t>(lPadding);
        }
    }

    // The geometry comes from the device's chunks; an image that would reach
    // past the payload is not built, so that nobody reads outside the buffer.
    if ((lLineSize + lLinePadding) * static_cast<uint64_t>(lHeight) > aBuffer->GetPayloadSize())
    {
        return;
    }

    LxImage* lImage = mChunkDataImage->GetImage();
    if (!lImage
             ->Attach(aBuffer->GetDataPointer(), static_cast<uint32_t>(lWidth),
                      static_cast<uint32_t>(lHeight), lPixelType, lLinePadding, 0, 0)
             .IsOK())
    {
        return;
    }
    if (mChunkOffsetX != nullptr && mChunkOffsetY != nullptr)
    {
        int64_t lOffsetX = 0;
        int64_t lOffsetY = 0;
        mChunkOffsetX->GetValue(lOffsetX);
        mChunkOffsetY->GetValue(lOffsetY);
        lImage->SetOffsetX(static_cast<uint32_t>(lOffsetX));
        lImage->SetOffsetY(static_cast<uint32_t>(lOffsetY));
    }
    if (mChunkTimestamp != nullptr)
    {
        int64_t lTimestamp = 0;
        mChunkTimestamp->GetValue(lTimestamp);
        mChunkDataImage->SetTimestamp(static_cast<uint64_t>(lTimestamp));
    }
    SetLatest(aLatest, mChunkDataImage);
}

bool DisplayThread::ProcessDeinterlacing(LxBuffer*& aLatest)
{
    const LxImage* lImage = aLatest->GetImage();
    if (!lImage->IsInterlacedOdd() && !lImage->IsInterlacedEven())
    {
        return true;
    }
    switch (mDeinterlacing.load(std::memory_order_relaxed))
    {
    case LxDeinterlacingWeavingHalf:
        return ProcessDeinterlacingWeavingHalf(aLatest);
    case LxDeinterlacingWeavingFull:
        return ProcessDeinterlacingWeavingFull(aLatest);
    case LxDeinterlacingBlending:
        return ProcessDeinterlacingBlending(aLatest);
    case LxDeinterlacingLineDoubling:
        return ProcessDeinterlacingLineDoubling(aLatest);
    default:
        return true;
    }
}

bool DisplayThread::ProcessDeinterlacingWeavingHalf(LxBuffer*& aLatest)
{
    static const char* const kFunction = "LxAppUtilsLib::DisplayThread::ProcessDeinterlacingWeavingHalf";
    const LxImage* lImage = aLatest->GetImage();
    if (lImage->IsInterlacedOdd())
    {
        if (mHeldOddField != nullptr)
        {
            LogMessage(mLogger, QxUtilsLib::PriorityProgress, __FILE__, __LINE__, kFunction,
                       "DeinterlacingWeavingHalf: missing Even Buffer");
        }
        mHeldOddField = aLatest;
        return false;
    }
    if (!lImage->IsInterlacedEven())
    {
        return false;
    }
    if (mHeldOddField == nullptr)
    {
        LogMessage(mLogger, QxUtilsLib::PriorityProgress, __FILE__, __LINE__, kFunction,
                   "DeinterlacingWeavingHalf: missing Odd buffer");
        return false;
    }
    if (IsNextBlockID(mHeldOddField, aLatest))
    {
        mDeInterlacer->Apply(aLatest, mHeldOddField, mDeinterlacingOutput);
        SetLatest(aLatest, mDeinterlacingOutput);
        mHeldOddField = nullptr;
        return true;
    }
    LogMessage(mLogger, QxUtilsLib::PriorityProgress, __FILE__, __LINE__, kFunction,
               "DeinterlacingWeavingHalf: Block is not consecutive");
    mHeldOddField = nullptr;
    return false;
}

bool DisplayThread::ProcessDeinterlacingWeavingFull(LxBuffer*& aLatest)
{
    if (aLatest->GetImage()->IsInterlacedOdd())
    {
        mDeInterlacer->ApplyOdd(aLatest, mDeinterlacingOutput);
    }
    else
    {
        mDeInterlacer->ApplyEven(aLatest, mDeinterlacingOutput);
    }
    SetLatest(aLatest, mDeinterlacingOutput);
    return true;
}

bool DisplayThread::ProcessDeinterlacingBlending(LxBuffer*& aLatest)
{
    if (mPreviousBuffer == nullptr)
    {
        mPreviousBuffer = aLatest;
    }
    mDeInterlacer->ApplyBlending(aLatest, mPreviousBuffer, mDeinterlacingOutput);
    SetLatest(aLatest, mDeinterlacingOutput);
    return true;
}

bool DisplayThread::ProcessDeinterlacingLineDoubling(LxBuffer*& aLatest)
{
    mDeInterlacer->ApplyDoubling(aLatest, mDeinterlacingOutput);
    SetLatest(aLatest, mDeinterlacingOutput);
    return true;
}

void DisplayThread::ProcessTapGeometry(LxBuffer*& aLatest)
{
    if (mTapFilter->GetGeometry() == LxTapGeometryUnknown)
    {
        return;
    }
    if (LxTapFilter::GetOutputPixelTypeFor(aLatest) == 0)
    {
        return;
    }
    if (mTapFilter->Execute(aLatest, mTapOutput).IsOK())
    {
        SetLatest(aLatest, mTapOutput);
    }
}

bool DisplayThread::IsNextBlockID(const LxBuffer* aEarlier, const LxBuffer* aLater)
{
    const uint64_t lEarlier = aEarlier->GetBlockID();
    const uint64_t lLast = aEarlier->IsExtendedID() ? std::numeric_limits<uint64_t>::max() : 65535u;
    const uint64_t lNext = lEarlier == lLast ? 1 : lEarlier + 1;
    return aLater->GetBlockID() == lNext;
}

void DisplayThread::LogBuffer(LxBuffer* aBuffer, uint64_t aPrevious)
{
    if (aBuffer == nullptr)
    {
        return;
    }
    const uint64_t lCurrent = aBuffer->GetBlockID();
    const LxResult& lResult = aBuffer->GetOperationResult();
    const bool lLogAll = mBufferLogAll.load(std::memory_order_relaxed);
    if (!lLogAll && !mBufferLogError.load(std::memory_order_relaxed))
    {
        return;
    }

    if (aPrevious != 0 && lCurrent != 0 && !FollowsBlockID(aPrevious, lCurrent))
    {
        std::ostringstream lText;
        lText << std::hex << std::uppercase << "Block IDs between 0x" << aPrevious << " and 0x" << lCurrent
              << " are missing";
        OnBufferLog(lText.str());
    }

    if (lResult.IsOK() && !lLogAll)
    {
        return;
    }

    const LxPayloadType lPayloadType = aBuffer->GetPayloadType();
    std::ostringstream lText;
    lText << std::hex << std::uppercase << PayloadTypeName(lPayloadType) << " BlockID: 0x" << lCurrent
          << std::dec << " Timestamp: " << aBuffer->GetTimestamp()
          << " Result: " << lResult.GetCodeString().GetAscii();
    if (lPayloadType == LxPayloadTypeMultiPart)
    {
        lText << "\r\n";
        AppendMultiPartSection(lText, aBuffer);
    }
    if (mChunkLog.load(std::memory_order_relaxed) && aBuffer->HasChunks())
    {
        lText << "\r\n";
        AppendChunkSection(lText, aBuffer);
    }
    OnBufferLog(lText.str());
}

void DisplayThread::RegisterInvalidators()
{
    if (mParameters == nullptr)
    {
        return;
    }
    const uint32_t lCount = mParameters->GetCount();
    for (uint32_t lIndex = 0; lIndex < lCount; lIndex++)
    {
        LxGenParameter* lParameter = mParameters->Get(lIndex);
        if (lParameter == nullptr)
        {
            continue;
        }
        LxString lCategory;
        lParameter->GetCategory(lCategory);
        const std::string& lText = lCategory.GetString();
        if (lText.rfind("Root\\ChunkDataControl", 0) != 0 && lText != "Root\\ChunkData")
        {
            continue;
        }
        lParameter->RegisterEventSink(static_cast<LxGenEventSink*>(this));
        mMonitoredParameters.push_back(lParameter);
        if (mLogger != nullptr && mLogger->IsPriorityEnabled(QxUtilsLib::PriorityProgress))
        {
            mLogger->Log(QxUtilsLib::PriorityProgress, __FILE__, __LINE__,
                         "LxAppUtilsLib::DisplayThread::RegisterInvalidators",
                         "Display thread, monitoring parameter %s", lParameter->GetName().GetAscii());
        }
    }
}

void DisplayThread::UnregisterInvalidators()
{
    for (LxGenParameter* lParameter : mMonitoredParameters)
    {
        lParameter->UnregisterEventSink(static_cast<LxGenEventSink*>(this));
    }
    mMonitoredParameters.clear();
}

void DisplayThread::OnParameterChanged(LxGenParameter* aParameter)
{
    // Only the display thread's own attach describes the frame being
    // processed; an application that touches a feature must not change it.
    if (GetThreadID() != GetCurrentThreadID() || !aParameter->IsReadable() ||
        !mDisplayChunkData.load(std::memory_order_relaxed))
    {
        return;
    }
    LxString lName;
    aParameter->GetDisplayName(lName);
    const LxString lValue = aParameter->ToString();
    QxUtilsLib::LockScope lLock(mMutex);
    mOverlayText.append(lName.GetString()).append(": ").append(lValue.GetString()).append("\r\n");
}

LxResult DisplayThread::Save(LxPropertyList& aList) const
{
    aList.Clear();
    LxProperty lProperty;
    lProperty.SetName("vsyncenabled");
    lProperty.SetValue(GetVSyncEnabled() ? "1" : "0");
    aList.Add(lProperty);
    lProperty.SetName("keeppartialimagesenabled");
    lProperty.SetValue(GetKeepPartialImagesEnabled() ? "1" : "0");
    aList.Add(lProperty);
    lProperty.SetName("displaychunkdata");
    lProperty.SetValue(GetDisplayChunkDataEnabled() ? "1" : "0");
    aList.Add(lProperty);
    lProperty.SetName("targetframerate");
    lProperty.SetValue(LxString(std::to_string(GetTargetFPS())));
    aList.Add(lProperty);
    const uint32_t lMode = GetDeinterlacing();
    if (lMode < std::size(kDeinterlacingNames))
    {
        lProperty.SetName("deinterlacing");
        lProperty.SetValue(kDeinterlacingNames[lMode]);
        aList.Add(lProperty);
    }
    return LxResult(LxResult::OK);
}

LxResult DisplayThread::Load(LxPropertyList& aList)
{
    const auto lReadInteger = [&aList](const char* aName, int64_t& aValue)
    {
        const LxProperty* lProperty = aList.GetProperty(LxString(aName));
        return lProperty != nullptr && lProperty->GetValue(aValue).IsOK();
    };
    int64_t lValue = 0;
    if (lReadInteger("vsyncenabled", lValue))
    {
        SetVSyncEnabled(lValue != 0);
    }
    if (lReadInteger("keeppartialimagesenabled", lValue))
    {
        SetKeepPartialImagesEnabled(lValue != 0);
    }
    if (lReadInteger("displaychunkdata", lValue))
    {
        SetDisplayChunkDataEnabled(lValue != 0);
    }
    if (lReadInteger("targetframerate", lValue))
    {
        SetTargetFPS(static_cast<uint32_t>(lValue));
    }
    if (const LxProperty* lProperty = aList.GetProperty(LxString("deinterlacing")); lProperty != nullptr)
    {
        const std::string& lText = lProperty->GetValue().GetString();
        for (uint32_t lMode = 0; lMode < std::size(kDeinterlacingNames); lMode++)
        {
            if (lText == kDeinterlacingNames[lMode])
            {
                SetDeinterlacing(static_cast<LxDeinterlacingType>(lMode));
                break;
            }
        }
    }
    return LxResult(LxResult::OK);
}

} // namespace LxAppUtilsLib
