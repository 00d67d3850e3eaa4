#include "FrameWorker.h"

#include "OutputPath.h"

#include "ResultText.h"
#include "Window/FrameHandOver.h"

#include <LxAppUtils/LxImageAnalysisMono.h>
#include <LxAppUtils/LxRangeFilter.h>

#include <cstring>

namespace LxView
{

namespace
{

// Frames that may wait for the worker at once. Enough to ride out a slow
// encoder start; beyond it frames are dropped, never the display held up.
constexpr size_t kPoolSize = 8;

} // namespace

bool CopyFrame(LxBuffer& aSource, LxBuffer& aCopy)
{
    aCopy.ResetPayload();
    aCopy.SetReceptionTime(aSource.GetReceptionTime());
    // Setting a buffer attribute cannot fail for a buffer that exists.
    (void)aCopy.SetTimestamp(aSource.GetTimestamp());
    aCopy.SetBlockID(aSource.GetBlockID());
    if (aSource.GetPayloadType() == LxPayloadTypeH264)
    {
        const uint32_t lSize = aSource.GetPayloadSize();
        aCopy.SetPayloadType(LxPayloadTypeH264);
        if (lSize == 0 || (aCopy.GetSize() < lSize && !aCopy.Alloc(lSize).IsOK()))
        {
            return false;
        }
        std::memcpy(aCopy.GetDataPointer(), aSource.GetDataPointer(), lSize);
        aCopy.SetPayloadSize(lSize);
        return true;
    }
    const LxImage* lImage = aSource.GetImage();
    if (lImage->GetWidth() == 0 || lImage->GetHeight() == 0 || lImage->GetDataPointer() == nullptr)
    {
        return false;
    }
    aCopy.SetPayloadType(LxPayloadTypeImage);
    LxImage* lCopy = aCopy.GetImage();
    if (!lCopy->Alloc(lImage->GetWidth(), lImage->GetHeight(), lImage->GetPixelType(), lImage->GetPaddingX(),
                      lImage->GetPaddingY())
             .IsOK())
    {
        return false;
    }
    std::memcpy(lCopy->GetDataPointer(), lImage->GetDataPointer(), lImage->GetImageSize());
    return true;
}

FrameWorker::FrameWorker(const Options& aOptions, LxRangeFilter& aRangeFilter, LxImageAnalysisMono& aAnalysis,
                         bool aH264Payload)
    : mOptions(aOptions), mRangeFilter(aRangeFilter), mAnalysis(aAnalysis),
      mAnalyzing(aOptions.mAnalyze.has_value()),
      mAutoThresholds(aOptions.mRangeFilter == Options::RangeFilterMode::Auto), mDecoded(LxPayloadTypeImage)
{
    if (aH264Payload)
    {
        mDecoder = std::make_unique<LxH264Decoder>();
    }
    if (mOptions.mRecordPath)
    {
        mWriter = std::make_unique<LxMp4Writer>();
    }
    SnapshotPattern lPattern;
    std::string lError;
    // The pattern was checked when the options were read.
    if (mOptions.mSnapshotPattern && SnapshotPattern::Parse(*mOptions.mSnapshotPattern, lPattern, lError))
    {
        mSnapshots = std::make_unique<SnapshotWriter>(lPattern, mOptions.mSnapshotEvery, mOptions.mSnapshotRaw);
    }
    for (size_t lIndex = 0; lIndex < kPoolSize; ++lIndex)
    {
        mFree.push_back(std::make_unique<LxBuffer>());
    }
}

FrameWorker::~FrameWorker()
{
    Finish();
}

bool FrameWorker::IsNeeded() const
{
    return mDecoder || mWriter || mSnapshots || mRangeFilter.IsEnabled() || mOptions.mAnalyze || mOptions.mWindow ||
           mOptions.mServe;
}

bool FrameWorker::CheckAvailable(std::string& aError) const
{
    if (mWriter && !mWriter->IsAvailable())
    {
        aError = "--record: no H.264 encoder is available (the media backend is not installed)";
        return false;
    }
    if (mDecoder && !mDecoder->IsAvailable())
    {
        aError = "the camera sends H.264, and decoding needs the media backend, which is not available here";
        return false;
    }
    return true;
}

void FrameWorker::ConfigureWriter()
{
    if (mWriter && mOptions.mBitrate)
    {
        // The options parser has checked the value already.
        (void)mWriter->SetAvgBitrate(*mOptions.mBitrate);
    }
    if (mWriter)
    {
        // The options parser has checked the value already.
        (void)mWriter->SetMp4Layout(mOptions.mMp4Layout);
        (void)mWriter->SetQueueDepth(mOptions.mRecordQueue);
    }
}

void FrameWorker::Start()
{
    ConfigureWriter();
    mThread = std::thread([this] { Run(); });
}

void FrameWorker::ToggleRangeFilter()
{
    const bool lEnable = !mRangeFilter.IsEnabled();
    // Thresholds over the full range would stretch nothing.
    if (lEnable && mOptions.mRangeFilter != Options::RangeFilterMode::Fixed && mRangeFilter.GetDark() == 0 &&
        mRangeFilter.GetLight() == 255)
    {
        SetAutoThresholds(true);
    }
    mRangeFilter.SetEnabled(lEnable);
}

bool FrameWorker::SetRecording(bool aOn)
{
    if (!mOptions.mRecordPath)
    {
        return false;
    }
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mRecordWanted = aOn;
        mRecordChanged = true;
    }
    mWake.notify_one();
    return true;
}

void FrameWorker::EndRecording()
{
    if (!mRecording)
    {
        return;
    }
    // The writer completes the file when it goes (see Finish); a new one
    // takes the next recording.
    mWriter = std::make_unique<LxMp4Writer>();
    ConfigureWriter();
    mRecording = false;
}

std::string FrameWorker::RecordingName() const
{
    const std::string& lPath = *mOptions.mRecordPath;
    if (mRecordings == 0)
    {
        return lPath;
    }
    // --record's name ends in .mp4 (checked when the options were read).
    const size_t lDot = lPath.rfind('.');
    return lPath.substr(0, lDot) + "-" + std::to_string(mRecordings + 1) + lPath.substr(lDot);
}

void FrameWorker::Finish()
{
    if (!mThread.joinable())
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mStopping = true;
    }
    mWake.notify_one();
    mThread.join();
    if (mRecording)
    {
        // The writer completes the file when it goes; closing it here first
        // would make its destructor complain about a writer that is not open.
        mWriter.reset();
        mRecording = false;
    }
}

std::unique_ptr<LxBuffer> FrameWorker::TakeFreeBuffer()
{
    std::lock_guard<std::mutex> lLock(mMutex);
    if (mFree.empty())
    {
        ++mStatus.mDropped;
        return nullptr;
    }
    std::unique_ptr<LxBuffer> lBuffer = std::move(mFree.back());
    mFree.pop_back();
    return lBuffer;
}

bool FrameWorker::Wants(const LxBuffer& aBuffer, uint64_t aShownNumber) const
{
    if ((mDecoder && aBuffer.GetPayloadType() == LxPayloadTypeH264) || (mWriter && mOptions.mRecordAll))
    {
        return true;
    }
    return aShownNumber > 0 && (mRangeFilter.IsEnabled() || mAnalyzing.load() || mWriter ||
                                (mSnapshots && mSnapshots->IsDue(aShownNumber)));
}

bool FrameWorker::FeedsWindow(const LxBuffer& aBuffer) const
{
    return (mDecoder && aBuffer.GetPayloadType() == LxPayloadTypeH264) || mRangeFilter.IsEnabled();
}

void FrameWorker::Submit(LxBuffer* aBuffer, uint64_t aShownNumber)
{
    std::unique_ptr<LxBuffer> lCopy = TakeFreeBuffer();
    if (!lCopy)
    {
        return;
    }
    const bool lCopied = CopyFrame(*aBuffer, *lCopy);
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        if (!lCopied)
        {
            mFree.push_back(std::move(lCopy));
            return;
        }
        mQueue.push_back(Job{std::move(lCopy), aShownNumber});
    }
    mWake.notify_one();
}

FrameWorker::Status FrameWorker::GetStatus() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    Status lStatus = mStatus;
    lStatus.mRecordingOn = mOptions.mRecordPath.has_value() && mRecordWanted && !mStatus.mStopRequested;
    return lStatus;
}

void FrameWorker::Fail(const std::string& aError)
{
    std::lock_guard<std::mutex> lLock(mMutex);
    if (mStatus.mError.empty())
    {
        mStatus.mError = aError;
    }
}

bool FrameWorker::IsStopRequested() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mStatus.mStopRequested;
}

void FrameWorker::FailAndStop(const std::string& aError)
{
    std::lock_guard<std::mutex> lLock(mMutex);
    if (mStatus.mError.empty())
    {
        mStatus.mError = aError;
    }
    mStatus.mStopRequested = true;
}

void FrameWorker::Run()
{
    std::unique_lock<std::mutex> lLock(mMutex);
    while (true)
    {
        mWake.wait(lLock, [this] { return mStopping || !mQueue.empty() || mRecordChanged; });
        if (mRecordChanged)
        {
            mRecordChanged = false;
            const bool lWanted = mRecordWanted;
            lLock.unlock();
            if (!lWanted)
            {
                EndRecording();
            }
            lLock.lock();
            continue;
        }
        if (mQueue.empty())
        {
            return;
        }
        Job lJob = std::move(mQueue.front());
        mQueue.pop_front();
        lLock.unlock();
        Handle(lJob);
        lLock.lock();
        mFree.push_back(std::move(lJob.mBuffer));
        ++mStatus.mProcessed;
    }
}

void FrameWorker::Handle(Job& aJob)
{
    LxBuffer& lBuffer = *aJob.mBuffer;
    if (lBuffer.GetPayloadType() != LxPayloadTypeH264)
    {
        HandleFrame(lBuffer, aJob.mShownNumber);
        return;
    }
    const ILxH264AccessUnit* lAccessUnit = lBuffer.GetH264AccessUnit();
    if (!mDecoder || lAccessUnit == nullptr)
    {
        return;
    }
    const LxResult lProcess = mDecoder->Process(lAccessUnit);
    // Until the first sequence parameter set the decoder cannot start; the
    // access units before it carry nothing to show.
    if (lProcess.GetCode() == LxResult::NOT_INITIALIZED)
    {
        return;
    }
    if (!lProcess.IsOK())
    {
        Fail("decoding: " + ResultText(lProcess));
        return;
    }
    LxResult lRetrieve;
    do
    {
        lRetrieve = mDecoder->Retrieve(mDecoded.GetImage());
        if (!lRetrieve.IsOK() && lRetrieve.GetCode() != LxResult::OUTPUT_INCOMPLETE)
        {
            break;
        }
        mDecoded.SetReceptionTime(lBuffer.GetReceptionTime());
        {
            std::lock_guard<std::mutex> lLock(mMutex);
            ++mStatus.mDecoded;
        }
        HandleFrame(mDecoded, aJob.mShownNumber);
    } while (lRetrieve.GetCode() == LxResult::OUTPUT_INCOMPLETE);
}

void FrameWorker::HandleFrame(LxBuffer& aFrame, uint64_t aShownNumber)
{
    const bool lShown = aShownNumber > 0;
    if (lShown && mAnalyzing.load())
    {
        // The analyser refuses a region that does not fit the image and keeps
        // its earlier figures; counting both keeps the status line honest.
        const bool lMeasured = mAnalysis.Process(&aFrame).IsOK();
        std::lock_guard<std::mutex> lLock(mMutex);
        ++(lMeasured ? mStatus.mAnalysed : mStatus.mAnalysisRefused);
    }
    // What the display shows: the stretched frame while the range filter is on.
    const LxBuffer* lDisplayed = &aFrame;
    if (lShown && mRangeFilter.IsEnabled())
    {
        const LxBuffer* lStretched = mRangeFilter.Process(&aFrame);
        lDisplayed = lStretched != nullptr ? lStretched : &aFrame;
        if (mAutoThresholds.load())
        {
            mRangeFilter.AutoConfigure();
        }
    }
    // The display thread shows the frames the worker leaves as they are.
    if (lShown && (lDisplayed != &aFrame || mDecoder))
    {
        for (FrameHandOver* lHandOver : mHandOvers)
        {
            lHandOver->Publish(*lDisplayed, aShownNumber, mWindowConverter);
        }
    }
    // After a failure that ends the run, no further file is written while
    // the run comes to its stop.
    if (IsStopRequested())
    {
        return;
    }
    if (lShown && mSnapshots && mSnapshots->IsDue(aShownNumber))
    {
        WriteSnapshot(mSnapshots->IsRaw() ? aFrame : *lDisplayed, aShownNumber);
    }
    if (!mWriter || mRecordingFailed || (!lShown && !mOptions.mRecordAll))
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        if (!mRecordWanted)
        {
            return;
        }
    }
    if (!mRecording)
    {
        const std::string lName = RecordingName();
        mRecordingFile = lName;
        const LxResult lOpen = mWriter->Open(LxString(lName), aFrame.GetImage());
        if (!lOpen.IsOK())
        {
            mRecordingFailed = true;
            FailAndStop("cannot record to '" + lName + "': " + RecordingCause(aFrame.GetImage()));
            return;
        }
        mRecording = true;
        ++mRecordings;
        std::lock_guard<std::mutex> lLock(mMutex);
        mStatus.mRecordingFile = lName;
    }
    unsigned int lDelta = 0;
    const LxResult lWrite = mWriter->WriteFrame(aFrame.GetImage(), &lDelta);
    // A frame of another size (a single field, say) is skipped, not fatal.
    if (lWrite.GetCode() == LxResult::NOT_SUPPORTED)
    {
        return;
    }
    if (!lWrite.IsOK())
    {
        // The run ends at the first frame that cannot be written; what the
        // file holds up to it stays readable.
        mRecordingFailed = true;
        uint64_t lRecorded = 0;
        {
            std::lock_guard<std::mutex> lLock(mMutex);
            lRecorded = mStatus.mRecorded;
        }
        FailAndStop("recording to '" + mRecordingFile + "' failed after " + std::to_string(lRecorded) +
                    " frames: " + RecordingCause(nullptr));
        return;
    }
    std::lock_guard<std::mutex> lLock(mMutex);
    ++mStatus.mRecorded;
    mStatus.mRecordedBytes += lDelta;
}

std::string FrameWorker::RecordingCause(const LxImage* aOpeningFrame) const
{
    LxString lError;
    mWriter->GetLastError(lError);
    std::string lText = lError.GetString();
    for (size_t lAt = lText.find("\r\n"); lAt != std::string::npos; lAt = lText.find("\r\n"))
    {
        lText.replace(lAt, 2, " ");
    }
    const std::string lCause = OutputFailureCause(mRecordingFile, lText);
    if (!lCause.empty())
    {
        return lCause;
    }
    // The encoder takes 4:2:0 pictures: even sides up to its largest size.
    constexpr uint32_t kLargestSide = 16384;
    const uint32_t lWidth = aOpeningFrame != nullptr ? aOpeningFrame->GetWidth() : 0;
    const uint32_t lHeight = aOpeningFrame != nullptr ? aOpeningFrame->GetHeight() : 0;
    if (lWidth % 2 != 0 || lHeight % 2 != 0 || lWidth > kLargestSide || lHeight > kLargestSide)
    {
        return "the H.264 encoder does not take " + std::to_string(lWidth) + "x" + std::to_string(lHeight) +
               " frames (it takes even widths and heights up to " + std::to_string(kLargestSide) + ")";
    }
    return lText.empty() ? "the writer gave no reason" : lText;
}

void FrameWorker::WriteSnapshot(const LxBuffer& aFrame, uint64_t aShownNumber)
{
    std::string lError;
    if (mSnapshots->Write(aFrame, aShownNumber, lError))
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        ++mStatus.mSnapshots;
        mStatus.mLastSnapshot = mSnapshots->GetLastName();
        return;
    }
    // A snapshot that cannot be written ends the run: the user asked for
    // the files, and every later one would fail alike.
    FailAndStop(lError);
}

} // namespace LxView
