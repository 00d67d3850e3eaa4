/*
 * Feeds scripted payloads through a pipeline and records what a display thread reports. A pushed
 * payload waits in ScriptedStream until a buffer is queued, or the reverse; FillWhilePossible
 * pairs the two, FillBuffer writes the content, and RetrieveBuffer hands the buffer on.
 * ScriptedPipeline opens the stream and starts a pipeline on it, RecordingDisplayThread turns its
 * callbacks into events that tests can wait for, and ManualTicks replaces the tick source of
 * QxUtilsLib::Thread. The stream and the recorder each guard their lists with a mutex of their
 * own.
 */
#include "Fixtures/ScriptedStream.h"

#include <LxSdk/LxImage.h>
#include <QxUtils/QxThread.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace LxTest
{
namespace
{

// Each chunk costs 8 bytes on top of its data, so chunks of 4 and 10 bytes need 12 + 18 = 30; an
// empty list needs 0.
uint32_t ChunksSize(const std::vector<ScriptedChunk>& aChunks)
{
    uint32_t lSize = 0;
    for (const ScriptedChunk& lChunk : aChunks)
    {
        lSize += static_cast<uint32_t>(lChunk.mData.size()) + 8;
    }
    return lSize;
}

LxResult AddChunks(LxBuffer& aBuffer, const std::vector<ScriptedChunk>& aChunks)
{
    for (const ScriptedChunk& lChunk : aChunks)
    {
        const LxResult lResult =
            aBuffer.AddChunk(lChunk.mID, lChunk.mData.data(), static_cast<uint32_t>(lChunk.mData.size()));
        if (!lResult.IsOK())
        {
            return lResult;
        }
    }
    return LxResult(LxResult::OK);
}

// Gives the buffer at least aSize bytes; its payload is forgotten, so this
// comes before anything is written.
LxResult Reserve(LxBuffer& aBuffer, uint32_t aSize)
{
    return aBuffer.GetSize() < aSize ? aBuffer.Alloc(aSize) : LxResult(LxResult::OK);
}

} // namespace

// Builds the content first and sets the attributes last, because the reported sizes default to the
// finished payload size. An error returns early, before this call has set the block ID, timestamp
// and sizes.
LxResult FillBuffer(LxBuffer& aBuffer, const ScriptedPayload& aPayload)
{
    aBuffer.ResetPayload();
    aBuffer.SetPayloadType(aPayload.mPayloadType);

    LxResult lResult;
    if (aPayload.mPayloadType == LxPayloadTypeImage && aPayload.mWidth != 0 && aPayload.mHeight != 0)
    {
        // A throwaway image works out the byte count, since the memory has to be reserved before
        // the buffer's own image is allocated and written.
        LxImage lProbe;
        lResult = lProbe.Alloc(aPayload.mWidth, aPayload.mHeight, aPayload.mPixelType, aPayload.mPaddingX,
                               aPayload.mPaddingY);
        if (!lResult.IsOK())
        {
            return lResult;
        }
        const uint32_t lImageSize = lProbe.GetImageSize();
        // The default 8 x 4 Mono8 image takes 32 bytes; one 4-byte chunk adds 8 for the image's
        // own trailer and 12 for itself, 52 in all. Without chunks no trailer is written, so
        // nothing is added.
        const uint32_t lChunksSize = aPayload.mChunks.empty() ? 0 : 8 + ChunksSize(aPayload.mChunks);
        lResult = Reserve(aBuffer, lImageSize + lChunksSize);
        if (!lResult.IsOK())
        {
            return lResult;
        }
        LxImage* lImage = aBuffer.GetImage();
        lResult = lImage->Alloc(aPayload.mWidth, aPayload.mHeight, aPayload.mPixelType, aPayload.mPaddingX,
                                aPayload.mPaddingY);
        if (!lResult.IsOK())
        {
            return lResult;
        }
        uint8_t* lData = aBuffer.GetDataPointer();
        for (uint32_t lIndex = 0; lIndex < lImageSize; lIndex++)
        {
            // The cast wraps at 256: with mFill 250, byte 10 becomes 260 - 256 = 4.
            lData[lIndex] = static_cast<uint8_t>(aPayload.mFill + lIndex);
        }
        if (aPayload.mInterlacedOdd)
        {
            lImage->SetInterlacedOdd(true);
        }
        if (aPayload.mInterlacedEven)
        {
            lImage->SetInterlacedEven(true);
        }
        if (!aPayload.mChunks.empty())
        {
            lResult = aBuffer.AddChunkTrailer(ScriptedPayload::kImageChunkID);
            if (lResult.IsOK())
            {
                lResult = AddChunks(aBuffer, aPayload.mChunks);
            }
        }
    }
    else
    {
        const uint32_t lDataSize = static_cast<uint32_t>(aPayload.mData.size());
        lResult = Reserve(aBuffer, lDataSize + ChunksSize(aPayload.mChunks));
        if (!lResult.IsOK())
        {
            return lResult;
        }
        // An empty vector may give a null data pointer, which memcpy must not receive even for
        // zero bytes.
        if (lDataSize > 0)
        {
            std::memcpy(aBuffer.GetDataPointer(), aPayload.mData.data(), lDataSize);
        }
        aBuffer.SetPayloadSize(lDataSize);
        lResult = AddChunks(aBuffer, aPayload.mChunks);
        for (size_t lIndex = 0; lResult.IsOK() && lIndex < aPayload.mParts.size(); lIndex++)
        {
            lResult = aBuffer.AddPart(aPayload.mParts[lIndex]);
        }
    }
    if (!lResult.IsOK())
    {
        return lResult;
    }

    aBuffer.SetBlockID(aPayload.mBlockID);
    aBuffer.SetExtendedID(aPayload.mExtendedID);
    // Setting a buffer attribute cannot fail for a buffer that exists.
    (void)aBuffer.SetTimestamp(aPayload.mTimestamp);
    aBuffer.SetOperationResult(LxResult(aPayload.mResult));
    aBuffer.SetAcquiredSize(aPayload.mAcquiredSize.value_or(aBuffer.GetPayloadSize()));
    aBuffer.SetRequiredSize(aPayload.mRequiredSize.value_or(aBuffer.GetPayloadSize()));
    return LxResult(LxResult::OK);
}

ScriptedStream::ScriptedStream() = default;

ScriptedStream::~ScriptedStream() = default;

LxResult ScriptedStream::Open(LxDevice* /*aDevice*/, uint32_t /*aChannel*/)
{
    std::lock_guard<std::mutex> lLock(mMutex);
    mOpen = true;
    return LxResult(LxResult::OK);
}

LxResult ScriptedStream::Close()
{
    std::lock_guard<std::mutex> lLock(mMutex);
    mOpen = false;
    return LxResult(LxResult::OK);
}

bool ScriptedStream::IsOpen() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mOpen;
}

// Stores only the pointer, so the caller must keep the buffer alive until it is retrieved. A
// payload already waiting is written before this returns.
LxResult ScriptedStream::QueueBuffer(LxBuffer* aBuffer)
{
    if (aBuffer == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER);
    }
    std::lock_guard<std::mutex> lLock(mMutex);
    mQueued.push_back(aBuffer);
    FillWhilePossible();
    return LxResult(LxResult::OK);
}

// The return value tells whether a buffer was obtained; how that buffer was filled is in
// aOperationResult. An aborted or badly filled buffer therefore still returns OK.
LxResult ScriptedStream::RetrieveBuffer(LxBuffer** aBuffer, LxResult* aOperationResult, uint32_t aTimeoutMs)
{
    if (aBuffer == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER);
    }
    *aBuffer = nullptr;
    LxBuffer* lBuffer = nullptr;
    {
        std::unique_lock<std::mutex> lLock(mMutex);
        const auto lReady = [this] { return !mFilled.empty(); };
        if (aTimeoutMs == 0xFFFFFFFF)
        {
            mFilledChanged.wait(lLock, lReady);
        }
        else if (!mFilledChanged.wait_for(lLock, std::chrono::milliseconds(aTimeoutMs), lReady))
        {
            return LxResult(LxResult::TIMEOUT);
        }
        lBuffer = mFilled.front();
        mFilled.pop_front();
    }
    // mMutex is released by now, so code run by this notification can call back into the stream
    // without deadlocking on it.
    NotifyBufferRetrieved(lBuffer);
    if (aOperationResult != nullptr)
    {
        *aOperationResult = lBuffer->GetOperationResult();
    }
    *aBuffer = lBuffer;
    return LxResult(LxResult::OK);
}

// Moves the queued buffers behind those already filled, so retrieval still sees them in queue
// order. Waiting payloads stay for buffers queued later, and mDelivered does not count the aborted
// ones.
LxResult ScriptedStream::AbortQueuedBuffers()
{
    std::lock_guard<std::mutex> lLock(mMutex);
    while (!mQueued.empty())
    {
        LxBuffer* lBuffer = mQueued.front();
        mQueued.pop_front();
        lBuffer->ResetPayload();
        lBuffer->SetOperationResult(LxResult(LxResult::ABORTED));
        mFilled.push_back(lBuffer);
    }
    mFilledChanged.notify_all();
    return LxResult(LxResult::OK);
}

uint32_t ScriptedStream::GetQueuedBufferCount() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return static_cast<uint32_t>(mQueued.size());
}

void ScriptedStream::Push(const ScriptedPayload& aPayload)
{
    std::lock_guard<std::mutex> lLock(mMutex);
    mWaiting.push_back(aPayload);
    FillWhilePossible();
}

void ScriptedStream::Push(const std::vector<ScriptedPayload>& aPayloads)
{
    std::lock_guard<std::mutex> lLock(mMutex);
    mWaiting.insert(mWaiting.end(), aPayloads.begin(), aPayloads.end());
    FillWhilePossible();
}

size_t ScriptedStream::GetWaitingCount() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mWaiting.size();
}

// Counts payloads at the time they are written, failed fills included, whether or not the buffer
// has been retrieved.
uint64_t ScriptedStream::GetDeliveredCount() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mDelivered;
}

// Pairs oldest with oldest until one list runs out, so at least one of mQueued and mWaiting is
// empty whenever mMutex is released. QueueBuffer and both Push overloads call it, because either
// side can complete a pair. Three buffers and two payloads leave one buffer queued.
void ScriptedStream::FillWhilePossible()
{
    bool lFilled = false;
    while (!mQueued.empty() && !mWaiting.empty())
    {
        LxBuffer* lBuffer = mQueued.front();
        mQueued.pop_front();
        const LxResult lResult = FillBuffer(*lBuffer, mWaiting.front());
        mWaiting.pop_front();
        if (!lResult.IsOK())
        {
            // A script the buffer cannot carry is a broken test; the buffer
            // still comes back, marked, so that nothing is lost.
            lBuffer->SetOperationResult(lResult);
        }
        mFilled.push_back(lBuffer);
        mDelivered++;
        lFilled = true;
    }
    if (lFilled)
    {
        mFilledChanged.notify_all();
    }
}

// The stream is declared before the pipeline, so it exists when its address is passed on. Buffer
// size and count are set before Start.
ScriptedPipeline::ScriptedPipeline(uint32_t aBufferCount, uint32_t aBufferSize)
    : mPipeline(std::make_unique<LxPipeline>(&mStream)), mBufferCount(aBufferCount)
{
    // The fixture drives a fake of its own; the tests check what it leads to.
    (void)mStream.Open(nullptr, 0);
    (void)mPipeline->SetBufferSize(aBufferSize);
    (void)mPipeline->SetBufferCount(aBufferCount);
    (void)mPipeline->Start();
}

ScriptedPipeline::~ScriptedPipeline()
{
    // Best effort on the way out: nobody is left to hear a failure.
    (void)mPipeline->Stop();
    // The pipeline was built on mStream, so it goes before the stream is closed.
    mPipeline.reset();
    // Best effort on the way out: nobody is left to hear a failure.
    (void)mStream.Close();
}

RecordingDisplayThread::RecordingDisplayThread() = default;

RecordingDisplayThread::~RecordingDisplayThread()
{
    // The callbacks below record into members of this class: the thread must
    // end before they go.
    // Best effort on the way out: nobody is left to hear a failure.
    (void)Stop(true);
}

std::vector<DisplayEvent> RecordingDisplayThread::GetEvents() const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return mEvents;
}

std::vector<DisplayEvent> RecordingDisplayThread::GetEvents(DisplayEvent::Kind aKind) const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    std::vector<DisplayEvent> lEvents;
    std::copy_if(mEvents.begin(), mEvents.end(), std::back_inserter(lEvents),
                 [aKind](const DisplayEvent& aEvent) { return aEvent.mKind == aKind; });
    return lEvents;
}

size_t RecordingDisplayThread::Count(DisplayEvent::Kind aKind) const
{
    std::lock_guard<std::mutex> lLock(mMutex);
    return static_cast<size_t>(std::count_if(mEvents.begin(), mEvents.end(),
                                             [aKind](const DisplayEvent& aEvent)
                                             { return aEvent.mKind == aKind; }));
}

// Counts afresh on each wake-up, so only events since the last Clear matter, and a count already
// reached returns at once.
bool RecordingDisplayThread::WaitFor(DisplayEvent::Kind aKind, size_t aCount,
                                     std::chrono::milliseconds aTimeout) const
{
    std::unique_lock<std::mutex> lLock(mMutex);
    return mChanged.wait_for(lLock, aTimeout,
                             [&]
                             {
                                 return static_cast<size_t>(
                                            std::count_if(mEvents.begin(), mEvents.end(),
                                                          [aKind](const DisplayEvent& aEvent)
                                                          { return aEvent.mKind == aKind; })) >= aCount;
                             });
}

void RecordingDisplayThread::Clear()
{
    std::lock_guard<std::mutex> lLock(mMutex);
    mEvents.clear();
}

// Copies the details out of the buffer now, because the buffer can be refilled for a later frame
// after the callback. mMutex is taken only for the append, so copying an image does not hold up
// readers. Events without a buffer keep the default values.
void RecordingDisplayThread::Record(DisplayEvent aEvent)
{
    if (aEvent.mBuffer != nullptr)
    {
        aEvent.mBlockID = aEvent.mBuffer->GetBlockID();
        aEvent.mPayloadType = aEvent.mBuffer->GetPayloadType();
        const LxImage* lImage = aEvent.mBuffer->GetImage();
        if (mCaptureImages && lImage != nullptr && lImage->GetDataPointer() != nullptr &&
            (aEvent.mKind == DisplayEvent::Display || aEvent.mKind == DisplayEvent::Done))
        {
            aEvent.mWidth = lImage->GetWidth();
            aEvent.mHeight = lImage->GetHeight();
            aEvent.mImage.assign(lImage->GetDataPointer(), lImage->GetDataPointer() + lImage->GetImageSize());
        }
    }
    std::lock_guard<std::mutex> lLock(mMutex);
    mEvents.push_back(std::move(aEvent));
    mChanged.notify_all();
}

void RecordingDisplayThread::OnBufferRetrieved(LxBuffer* aBuffer)
{
    Record(DisplayEvent(DisplayEvent::Retrieved, aBuffer));
}

void RecordingDisplayThread::OnBufferDisplay(LxBuffer* aBuffer)
{
    DisplayEvent lEvent{DisplayEvent::Display, aBuffer};
    // Each successful borrow is paired with ReleaseLatestBuffer; with no latest buffer the flag
    // stays false.
    if (LxBuffer* lLatest = RetrieveLatestBuffer(); lLatest != nullptr)
    {
        lEvent.mLatestMatches = lLatest == aBuffer;
        ReleaseLatestBuffer();
    }
    // Recorded before the hook runs and with mMutex free again, so mOnDisplay can find this event
    // through GetEvents.
    Record(std::move(lEvent));
    if (mOnDisplay)
    {
        mOnDisplay(aBuffer);
    }
}

void RecordingDisplayThread::OnBufferDone(LxBuffer* aBuffer)
{
    DisplayEvent lEvent{DisplayEvent::Done, aBuffer};
    if (LxBuffer* lLatest = RetrieveLatestBuffer(); lLatest != nullptr)
    {
        lEvent.mLatestMatches = lLatest == aBuffer;
        ReleaseLatestBuffer();
    }
    Record(std::move(lEvent));
}

void RecordingDisplayThread::OnBufferLog(const LxString& aLog)
{
    DisplayEvent lEvent{DisplayEvent::Log};
    lEvent.mText = aLog.GetString();
    Record(std::move(lEvent));
}

void RecordingDisplayThread::OnBufferTextOverlay(const LxString& aOverlay)
{
    // The display mutex is held here; borrowing the latest buffer takes it again.
    LxBuffer* lLatest = RetrieveLatestBuffer();
    if (lLatest != nullptr)
    {
        ReleaseLatestBuffer();
    }
    DisplayEvent lEvent(DisplayEvent::Overlay, lLatest);
    lEvent.mText = aOverlay.GetString();
    Record(std::move(lEvent));
}

// The condition is tested before the clock, so even a zero time-out tests it once, and a state
// reached during the last sleep still counts.
bool WaitUntil(const std::function<bool()>& aCondition, std::chrono::milliseconds aTimeout)
{
    const auto lEnd = std::chrono::steady_clock::now() + aTimeout;
    while (!aCondition())
    {
        if (std::chrono::steady_clock::now() >= lEnd)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

ManualTicks::ManualTicks(int64_t aStart, int64_t aStepPerRead) : mNow(aStart), mStep(aStepPerRead)
{
    // fetch_add returns the value before the step: a start of 1000 with a step of 5 reads 1000,
    // 1005, 1010. The atomics let other threads read while the test calls Advance or SetStep.
    QxUtilsLib::Thread::SetTickSource([this] { return mNow.fetch_add(mStep.load()); });
}

ManualTicks::~ManualTicks()
{
    // The source captures this, so it is replaced before mNow and mStep are destroyed.
    QxUtilsLib::Thread::SetTickSource({});
}

} // namespace LxTest
