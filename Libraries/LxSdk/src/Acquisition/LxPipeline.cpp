#include <LxSdk/LxPipeline.h>

#include <LxSdk/LxDevice.h>
#include <LxSdk/LxStream.h>

#include "Types/SinkList.h"

#include <QxUtils/QxThread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace
{

constexpr uint32_t kDefaultBufferCount = 16;
constexpr uint32_t kWaitForever = 0xFFFFFFFF;
// How long the pipeline's thread waits for a filled buffer before it looks
// again for free buffers to queue and for a stop request.
constexpr uint32_t kThreadPollMs = 50;
// How long a stop waits for the stream to give back aborted buffers.
constexpr uint32_t kDrainWaitMs = 100;
constexpr int kDrainAttempts = 20;

enum class Place
{
    Pool,
    Stream,
    Output,
    Application,
};

struct BufferRecord
{
    std::unique_ptr<LxBuffer> mBuffer;
    Place mPlace = Place::Pool;
};

} // namespace

struct LxPipeline::Impl
{
    class SupplyThread : public QxUtilsLib::Thread
    {
    public:
        explicit SupplyThread(LxPipeline::Impl& aImpl)
            : Thread("LxPipeline", InternalPriorityNormal, true), mImpl(aImpl)
        {
        }
        ~SupplyThread() override
        {
            // A thread that never started or has ended already has nothing to stop or wait for.
            (void)StopThread();
            (void)WaitUntilSignaled();
        }

    protected:
        QxUtilsLib::Result Function() override
        {
            mImpl.Run(*this);
            return QxUtilsLib::Result();
        }

    private:
        LxPipeline::Impl& mImpl;
    };

    // Receives the stream's buffers on the stream's thread, for a stream
    // that hands them over directly.
    class DirectTarget : public LxStreamBufferTarget
    {
    public:
        explicit DirectTarget(LxPipeline::Impl& aImpl) : mImpl(aImpl) {}
        void OnBufferFilled(LxBuffer* aBuffer) override { mImpl.OnDirectBuffer(aBuffer); }

    private:
        LxPipeline::Impl& mImpl;
    };

    LxPipeline* mOwner = nullptr;
    LxStream* mStream = nullptr;
    DirectTarget mTarget{*this};
    // The stream hands its buffers to mTarget while started: the pipeline's
    // thread then only keeps the stream supplied and ends stops.
    std::atomic<bool> mDirect{false};

    // Lock order, outermost first: mControlMutex, mQueueMutex, mMutex, then
    // the stream's own locks. None of them is held while a sink is told,
    // while the stream aborts its queue (which waits for the buffer the
    // stream's thread is filling) or while a thread is waited for: a sink on
    // the stream's thread may call Stop, ReleaseBuffer or the display thread,
    // which would otherwise close a circle with the waiting thread.
    //
    // Serialises the state changes of Start and Stop (and the destructor's),
    // so that a start and a stop never interleave: the started flag, the
    // thread's stop flag and the stopping flag change together.
    std::mutex mControlMutex;
    // Serialises handing buffers to the stream (the thread's supply, a
    // release while started) with the start of a stop: once a stop has
    // cleared the started flag under it, no buffer reaches the stream any
    // more, so that the abort that follows (without the lock) finds them all.
    std::mutex mQueueMutex;
    // Guards the buffer records, the pool and output queues, the sizes and
    // counts, the started and stopping flags and the stop generation.
    mutable std::mutex mMutex;
    // Signalled when a buffer enters the output queue and when a stop ends
    // the waits of RetrieveNextBuffer.
    std::condition_variable mOutputChanged;
    // Signalled to wake the thread out of its pause after a stream failure.
    std::condition_variable mThreadWake;
    // Signalled when a stop has ended (mStopping becomes false).
    std::condition_variable mStopEnded;

    std::map<LxBuffer*, BufferRecord> mBuffers;
    std::deque<LxBuffer*> mPool;
    std::deque<LxBuffer*> mOutput;
    uint32_t mCount = kDefaultBufferCount;
    uint32_t mLeastSize = 0;
    uint32_t mSize = 0;
    bool mCreated = false;
    bool mStarted = false;
    // A stop is under way: between clearing the started flag and telling
    // the sinks, while it waits for the stream and the thread.
    bool mStopping = false;
    // The stop under way is to be ended by the pipeline's thread.
    bool mFinishOnThread = false;
    uint64_t mStopGeneration = 0;
    uint64_t mDroppedBaseline = 0;

    std::atomic<uint64_t> mReallocations{0};
    LxSdkLib::SinkList<LxPipelineEventSink> mSinks;
    std::unique_ptr<SupplyThread> mThread;

    template <typename Function>
    void Tell(Function&& aFunction)
    {
        mSinks.ForEach([&](LxPipelineEventSink* aSink) { aFunction(aSink); });
    }

    void TellCreated(const std::vector<LxBuffer*>& aBuffers)
    {
        for (LxBuffer* lBuffer : aBuffers)
        {
            Tell([&](LxPipelineEventSink* aSink) { aSink->OnBufferCreated(mOwner, lBuffer); });
        }
    }

    // Deletes the given buffers, whose records are gone already, after
    // telling the sinks.
    void DeleteBuffers(std::vector<std::unique_ptr<LxBuffer>>& aBuffers)
    {
        for (std::unique_ptr<LxBuffer>& lBuffer : aBuffers)
        {
            Tell([&](LxPipelineEventSink* aSink) { aSink->OnBufferDeleted(mOwner, lBuffer.get()); });
            lBuffer.reset();
        }
        aBuffers.clear();
    }

    // Creates buffers until there are mCount; called with mMutex held.
    LxResult CreateBuffersLocked(std::vector<LxBuffer*>& aCreated)
    {
        while (mBuffers.size() < mCount)
        {
            auto lBuffer = std::make_unique<LxBuffer>();
            LxResult lResult = lBuffer->Alloc(mSize);
            if (lResult.IsFailure())
            {
                return lResult;
            }
            LxBuffer* lPointer = lBuffer.get();
            mBuffers.emplace(lPointer, BufferRecord{std::move(lBuffer), Place::Pool});
            mPool.push_back(lPointer);
            aCreated.push_back(lPointer);
        }
        mCreated = true;
        return LxResult();
    }

    // Takes free buffers out of the pool (at most aMax); mMutex held.
    void DeletePoolBuffersLocked(size_t aMax, std::vector<std::unique_ptr<LxBuffer>>& aDeleted)
    {
        while (aMax > 0 && !mPool.empty())
        {
            LxBuffer* lBuffer = mPool.back();
            mPool.pop_back();
            auto lIt = mBuffers.find(lBuffer);
            aDeleted.push_back(std::move(lIt->second.mBuffer));
            mBuffers.erase(lIt);
            --aMax;
        }
    }

    void ToPoolLocked(LxBuffer* aBuffer)
    {
        mBuffers[aBuffer].mPlace = Place::Pool;
        mPool.push_back(aBuffer);
    }

    // Hands aBuffer (in the pool or just released, not in the pool queue) to
    // the stream when started and the stream takes more, else to the pool.
    // mQueueMutex held, mMutex not.
    void QueueOrPool(LxBuffer* aBuffer)
    {
        const bool lRoom = mStream->GetQueuedBufferCount() < mStream->GetQueuedBufferMaximum();
        uint32_t lSize = 0;
        {
            std::lock_guard<std::mutex> lLock(mMutex);
            if (!mStarted || !lRoom)
            {
                ToPoolLocked(aBuffer);
                return;
            }
            mBuffers[aBuffer].mPlace = Place::Stream;
            lSize = mSize;
        }
        aBuffer->ResetPayload();
        LxResult lResult;
        if (aBuffer->GetSize() < lSize)
        {
            lResult = aBuffer->Alloc(lSize);
        }
        if (lResult.IsOK())
        {
            lResult = mStream->QueueBuffer(aBuffer);
        }
        if (lResult.IsFailure())
        {
            std::lock_guard<std::mutex> lLock(mMutex);
            ToPoolLocked(aBuffer);
        }
    }

    // Queues free buffers while the stream takes them.
    void Supply()
    {
        std::lock_guard<std::mutex> lQueue(mQueueMutex);
        for (;;)
        {
            if (mStream->GetQueuedBufferCount() >= mStream->GetQueuedBufferMaximum())
            {
                return;
            }
            LxBuffer* lBuffer = nullptr;
            {
                std::lock_guard<std::mutex> lLock(mMutex);
                if (!mStarted || mPool.empty())
                {
                    return;
                }
                lBuffer = mPool.front();
                mPool.pop_front();
            }
            QueueOrPool(lBuffer);
            std::lock_guard<std::mutex> lLock(mMutex);
            if (mBuffers[lBuffer].mPlace == Place::Pool)
            {
                return; // the stream refused it; try again later
            }
        }
    }

    // A buffer the stream handed over on its own thread.
    void OnDirectBuffer(LxBuffer* aBuffer)
    {
        if (!Owns(aBuffer))
        {
            return;
        }
        if (!Sort(aBuffer, aBuffer->GetOperationResult()))
        {
            // A grown buffer went to the pool: back to the stream at once.
            Supply();
        }
    }

    // Sorts a buffer the stream gave back: grown and back to the pool when
    // too small, to the pool when aborted, else to the output queue. True
    // when it went to the output queue.
    bool Sort(LxBuffer* aBuffer, const LxResult& aOperationResult)
    {
        const bool lTooSmall = aOperationResult.GetCode() == LxResult::BUFFER_TOO_SMALL ||
                               aBuffer->GetRequiredSize() > aBuffer->GetSize();
        if (lTooSmall)
        {
            Grow(aBuffer);
            return false;
        }
        if (aOperationResult.GetCode() == LxResult::ABORTED)
        {
            std::lock_guard<std::mutex> lLock(mMutex);
            ToPoolLocked(aBuffer);
            return false;
        }
        {
            std::lock_guard<std::mutex> lLock(mMutex);
            mBuffers[aBuffer].mPlace = Place::Output;
            mOutput.push_back(aBuffer);
        }
        mOutputChanged.notify_all();
        Tell([&](LxPipelineEventSink* aSink) { aSink->OnBufferReady(mOwner); });
        return true;
    }

    void Grow(LxBuffer* aBuffer)
    {
        bool lReallocAll = true;
        bool lResetStats = false;
        Tell([&](LxPipelineEventSink* aSink) { aSink->OnBufferTooSmall(mOwner, &lReallocAll, &lResetStats); });
        if (lResetStats)
        {
            ResetStatistics();
        }
        std::lock_guard<std::mutex> lLock(mMutex);
        uint32_t lNeeded = aBuffer->GetRequiredSize();
        if (lNeeded <= aBuffer->GetSize())
        {
            // The stream did not say how much it needed: double.
            const uint64_t lDoubled = std::max<uint64_t>(uint64_t(aBuffer->GetSize()) * 2, 1);
            lNeeded = static_cast<uint32_t>(std::min<uint64_t>(lDoubled, UINT32_MAX));
        }
        mSize = std::max(mSize, lNeeded);
        // A failed allocation leaves a buffer as it was; it is grown again
        // when it next goes to the stream.
        // A failed allocation leaves the image empty, which the next step that uses it reports.
        (void)aBuffer->Alloc(mSize);
        if (lReallocAll)
        {
            for (LxBuffer* lFree : mPool)
            {
                // A failed allocation leaves the image empty, which the next step that uses it reports.
                (void)lFree->Alloc(mSize);
            }
        }
        ToPoolLocked(aBuffer);
        // Counted once the new size is in force, so that whoever sees the
        // count also sees the grown size.
        mReallocations.fetch_add(1);
    }

    void Run(SupplyThread& aThread)
    {
        RunUntilStopped(aThread);
        bool lFinishHere = false;
        {
            std::lock_guard<std::mutex> lLock(mMutex);
            lFinishHere = mFinishOnThread;
            mFinishOnThread = false;
        }
        if (lFinishHere)
        {
            // Asked to stop by a sink of the stream (or of this thread), which
            // could not wait for the stream's buffers: the stop ends here.
            FinishStop(false);
        }
    }

    void RunUntilStopped(SupplyThread& aThread)
    {
        while (!aThread.IsStopping())
        {
            Supply();
            if (mDirect.load())
            {
                // The stream's thread sorts the buffers; this one only
                // looks again, now and then, for free buffers the stream
                // refused before.
                std::unique_lock<std::mutex> lLock(mMutex);
                mThreadWake.wait_for(lLock, std::chrono::milliseconds(kThreadPollMs),
                                     [&] { return aThread.IsStopping(); });
                continue;
            }
            LxBuffer* lBuffer = nullptr;
            LxResult lOperationResult;
            const LxResult lResult = mStream->RetrieveBuffer(&lBuffer, &lOperationResult, kThreadPollMs);
            if (lResult.IsOK() && lBuffer != nullptr && Owns(lBuffer))
            {
                Sort(lBuffer, lOperationResult);
            }
            else if (lResult.GetCode() != LxResult::TIMEOUT)
            {
                // A stream that fails at once (closed under the pipeline)
                // must not make this thread spin.
                std::unique_lock<std::mutex> lLock(mMutex);
                mThreadWake.wait_for(lLock, std::chrono::milliseconds(kThreadPollMs),
                                     [&] { return aThread.IsStopping(); });
            }
        }
    }

    // Whether the calling thread may wait for the stream's buffers and for
    // the pipeline's thread: not from inside the stream's notification (the
    // buffer told about arrives only once the sink returns), nor on the
    // pipeline's thread itself.
    bool MayWaitForStop() const
    {
        return (mStream == nullptr || !mStream->IsNotifyingOnCallingThread()) &&
               mThread->GetThreadID() != QxUtilsLib::Thread::GetCurrentThreadID();
    }

    // Waits, when the caller may, for a stop under way on another thread to
    // end; lLock (on mMutex) is released while waiting. False when a stop is
    // still under way.
    bool WaitForStopToEnd(std::unique_lock<std::mutex>& aLock)
    {
        if (mStopping && MayWaitForStop())
        {
            mStopEnded.wait(aLock, [&] { return !mStopping; });
        }
        return !mStopping;
    }

    // The first half of a stop, with mControlMutex held: clears the started
    // flag and asks the thread to end (which ends the stop itself when
    // aFinishOnThread). False when the pipeline is not started.
    bool BeginStop(bool aFinishOnThread)
    {
        {
            std::lock_guard<std::mutex> lQueue(mQueueMutex);
            std::lock_guard<std::mutex> lLock(mMutex);
            if (!mStarted)
            {
                return false;
            }
            mStarted = false;
            mStopping = true;
            mFinishOnThread = aFinishOnThread;
            ++mStopGeneration;
        }
        mOutputChanged.notify_all();
        // A thread that never started or has ended already has nothing to stop or wait for.
        (void)mThread->StopThread();
        mThreadWake.notify_all();
        return true;
    }

    // The second half, without any lock: the waits for the stream (and, on
    // the caller's thread, for the pipeline's thread), the aborted buffers
    // back to the pool, and OnStop. The stop counts as under way until the
    // sinks have been told, so that a Start waits for (or, where it may not
    // wait, refuses) the rest of it.
    void FinishStop(bool aWaitForThread)
    {
        // Best effort on the way out: nobody is left to hear a failure.
        (void)mStream->AbortQueuedBuffers();
        if (mDirect.exchange(false))
        {
            // What the stream completes from now on waits in its queue.
            (void)mStream->SetBufferTarget(nullptr);
        }
        if (aWaitForThread)
        {
            // A thread that never started or has ended already has nothing to stop or wait for.
            (void)mThread->WaitUntilSignaled();
        }
        Drain();
        Tell([&](LxPipelineEventSink* aSink) { aSink->OnStop(mOwner); });
        {
            std::lock_guard<std::mutex> lLock(mMutex);
            mStopping = false;
        }
        mStopEnded.notify_all();
    }

    bool Owns(LxBuffer* aBuffer) const
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        auto lIt = mBuffers.find(aBuffer);
        return lIt != mBuffers.end() && lIt->second.mPlace == Place::Stream;
    }

    // After a stop: takes back every buffer the stream still has.
    void Drain()
    {
        int lAttemptsLeft = kDrainAttempts;
        for (;;)
        {
            LxBuffer* lBuffer = nullptr;
            LxResult lOperationResult;
            const LxResult lResult = mStream->RetrieveBuffer(&lBuffer, &lOperationResult, 0);
            if (lResult.IsOK() && lBuffer != nullptr)
            {
                if (Owns(lBuffer))
                {
                    Sort(lBuffer, lOperationResult);
                }
                continue;
            }
            if (CountIn(Place::Stream) == 0 || lAttemptsLeft-- == 0)
            {
                return;
            }
            // Buffers still being filled when the abort came arrive a little later.
            lBuffer = nullptr;
            if (mStream->RetrieveBuffer(&lBuffer, &lOperationResult, kDrainWaitMs).IsOK() && lBuffer != nullptr &&
                Owns(lBuffer))
            {
                Sort(lBuffer, lOperationResult);
            }
        }
    }

    uint32_t CountIn(Place aPlace) const
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        uint32_t lCount = 0;
        for (const auto& lEntry : mBuffers)
        {
            lCount += lEntry.second.mPlace == aPlace ? 1 : 0;
        }
        return lCount;
    }

    void ResetStatistics()
    {
        mReallocations.store(0);
        const uint64_t lDropped = mStream != nullptr ? mStream->GetPipelineBlocksDropped() : 0;
        std::lock_guard<std::mutex> lLock(mMutex);
        mDroppedBaseline = lDropped;
    }
};

LxPipelineEventSink::~LxPipelineEventSink() = default;

void LxPipelineEventSink::OnBufferCreated(LxPipeline*, LxBuffer*)
{
}

void LxPipelineEventSink::OnBufferDeleted(LxPipeline*, LxBuffer*)
{
}

void LxPipelineEventSink::OnStart(LxPipeline*)
{
}

void LxPipelineEventSink::OnStop(LxPipeline*)
{
}

void LxPipelineEventSink::OnReset(LxPipeline*)
{
}

void LxPipelineEventSink::OnBufferTooSmall(LxPipeline*, bool*, bool*)
{
}

void LxPipelineEventSink::OnBufferReady(LxPipeline*)
{
}

LxPipeline::LxPipeline(LxStream* aStream)
    : mImpl(std::make_unique<Impl>())
{
    mImpl->mOwner = this;
    mImpl->mStream = aStream;
    mImpl->mThread = std::make_unique<Impl::SupplyThread>(*mImpl);
    mImpl->ResetStatistics();
}

LxPipeline::~LxPipeline()
{
    // Best effort on the way out: nobody is left to hear a failure.
    (void)Stop();
    {
        // A stop that another thread began (or that the pipeline's thread
        // ends) may still be waiting for the stream; the buffers are not
        // deleted under it.
        std::unique_lock<std::mutex> lLock(mImpl->mMutex);
        mImpl->mStopEnded.wait(lLock, [&] { return !mImpl->mStopping; });
    }
    mImpl->mThread.reset();
    if (mImpl->mStream != nullptr)
    {
        // Best effort on the way out: nobody is left to hear a failure.
        (void)mImpl->mStream->ForgetBufferMemory();
    }
    std::vector<std::unique_ptr<LxBuffer>> lDeleted;
    {
        std::lock_guard<std::mutex> lLock(mImpl->mMutex);
        for (auto& lEntry : mImpl->mBuffers)
        {
            lDeleted.push_back(std::move(lEntry.second.mBuffer));
        }
        mImpl->mBuffers.clear();
        mImpl->mPool.clear();
        mImpl->mOutput.clear();
    }
    mImpl->DeleteBuffers(lDeleted);
}

LxStream* LxPipeline::GetStream() const
{
    return mImpl->mStream;
}

LxResult LxPipeline::SetBufferCount(uint32_t aCount)
{
    if (aCount == 0)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "A pipeline needs at least one buffer.");
    }
    std::vector<LxBuffer*> lCreated;
    std::vector<std::unique_ptr<LxBuffer>> lDeleted;
    LxResult lResult;
    if (mImpl->mStream != nullptr && aCount < GetBufferCount() && !IsStarted())
    {
        // Buffers are deleted below. Best effort: a stream that cannot let
        // go says so when it is next used.
        (void)mImpl->mStream->ForgetBufferMemory();
    }
    {
        std::lock_guard<std::mutex> lLock(mImpl->mMutex);
        if (mImpl->mStarted)
        {
            return LxResult(LxResult::STATE_ERROR, "The buffer count cannot change while the pipeline is started.");
        }
        mImpl->mCount = aCount;
        if (mImpl->mCreated)
        {
            if (mImpl->mBuffers.size() < aCount)
            {
                lResult = mImpl->CreateBuffersLocked(lCreated);
            }
            else
            {
                mImpl->DeletePoolBuffersLocked(mImpl->mBuffers.size() - aCount, lDeleted);
            }
        }
    }
    mImpl->TellCreated(lCreated);
    mImpl->DeleteBuffers(lDeleted);
    return lResult;
}

uint32_t LxPipeline::BufferCountFor(double aFrameRate, uint32_t aPayloadSize)
{
    constexpr double kMaximum = 1024.0;
    double lCount = aFrameRate > 0.0 ? std::ceil(aFrameRate * kBufferSeconds) : 0.0;
    lCount = std::clamp(lCount, double(kDefaultBufferCount), kMaximum);
    if (aPayloadSize > 0)
    {
        lCount = std::min(lCount, std::max(2.0, std::floor(double(kBufferBytesMaximum) / double(aPayloadSize))));
    }
    return static_cast<uint32_t>(lCount);
}

uint32_t LxPipeline::GetBufferCount() const
{
    std::lock_guard<std::mutex> lLock(mImpl->mMutex);
    return mImpl->mCount;
}

LxResult LxPipeline::SetBufferSize(uint32_t aSize)
{
    std::lock_guard<std::mutex> lLock(mImpl->mMutex);
    if (mImpl->mStarted)
    {
        return LxResult(LxResult::STATE_ERROR, "The buffer size cannot change while the pipeline is started.");
    }
    mImpl->mLeastSize = aSize;
    return LxResult();
}

uint32_t LxPipeline::GetBufferSize() const
{
    std::lock_guard<std::mutex> lLock(mImpl->mMutex);
    return mImpl->mSize;
}

LxResult LxPipeline::Start()
{
    LxStream* lStream = mImpl->mStream;
    if (lStream == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "The pipeline has no stream.");
    }
    if (!lStream->IsOpen())
    {
        return LxResult(LxResult::NOT_CONNECTED, "The pipeline's stream is not open.");
    }
    uint32_t lPayloadSize = 0;
    if (LxDevice* lDevice = lStream->GetDevice())
    {
        // On failure the value keeps its default, which the checks that follow treat as absent.
        (void)lDevice->GetPayloadSize(lPayloadSize);
    }
    std::vector<LxBuffer*> lCreated;
    bool lGrows = false;
    bool lThreadFailed = false;
    QxUtilsLib::Result lThreadResult;
    {
        // A stop under way ends first (its OnStop may call the pipeline, so
        // this waits without the control lock).
        std::unique_lock<std::mutex> lLock(mImpl->mMutex);
        mImpl->WaitForStopToEnd(lLock);
    }
    {
        std::lock_guard<std::mutex> lControl(mImpl->mControlMutex);
        {
            std::lock_guard<std::mutex> lLock(mImpl->mMutex);
            if (mImpl->mStarted)
            {
                return LxResult(LxResult::STATE_ERROR, "The pipeline is started already.");
            }
            if (mImpl->mStopping)
            {
                // Where the caller may not wait (inside the stream's
                // notification, or on the pipeline's thread), or when another
                // thread's stop began meanwhile.
                return LxResult(LxResult::STATE_ERROR, "The pipeline is being stopped.");
            }
            mImpl->mSize = std::max({mImpl->mSize, mImpl->mLeastSize, lPayloadSize});
            if (mImpl->mSize == 0)
            {
                return LxResult(LxResult::INVALID_IMAGE_SIZE,
                                "The pipeline knows no buffer size: the stream has no device with a payload size, "
                                "and no size was set.");
            }
            for (const auto& lEntry : mImpl->mBuffers)
            {
                lGrows = lGrows || lEntry.first->GetSize() < mImpl->mSize;
            }
            LxResult lResult = mImpl->CreateBuffersLocked(lCreated);
            if (lResult.IsFailure())
            {
                return lResult;
            }
            mImpl->mStarted = true;
        }
        if (lGrows)
        {
            // Buffers of the last run grow as they are queued below: the
            // stream lets go of their old memory first (a stream may keep
            // referring to the memory of buffers it handed back, as Aravis
            // does). Nothing is queued on the stream while the pipeline was
            // stopped, so nothing comes back from this. Best effort: a
            // stream that cannot let go says so when it is next used.
            (void)lStream->ForgetBufferMemory();
        }
        mImpl->mDirect.store(lStream->SetBufferTarget(&mImpl->mTarget));
        if (mImpl->mDirect.load())
        {
            // Buffers completed while no target was set (late ones of an
            // earlier run) are sorted now.
            mImpl->Drain();
        }
        mImpl->Supply();
        // A body that ended a stop itself may still be returning.
        // A thread that never started or has ended already has nothing to stop or wait for.
        (void)mImpl->mThread->WaitUntilSignaled();
        lThreadResult = mImpl->mThread->StartThread();
        lThreadFailed = !lThreadResult.IsOK() && mImpl->BeginStop(false);
    }
    mImpl->TellCreated(lCreated);
    if (lThreadFailed)
    {
        mImpl->FinishStop(false);
        return LxResult(lThreadResult.GetCode(), LxString("The pipeline's thread could not start."));
    }
    mImpl->Tell([&](LxPipelineEventSink* aSink) { aSink->OnStart(this); });
    return LxResult();
}

LxResult LxPipeline::Stop()
{
    const bool lMayWait = mImpl->MayWaitForStop();
    bool lBegun = false;
    {
        std::lock_guard<std::mutex> lControl(mImpl->mControlMutex);
        lBegun = mImpl->BeginStop(!lMayWait);
    }
    if (lBegun && lMayWait)
    {
        mImpl->FinishStop(true);
    }
    else if (!lBegun)
    {
        // Not started, or another thread's stop under way: that one ends first.
        std::unique_lock<std::mutex> lLock(mImpl->mMutex);
        mImpl->WaitForStopToEnd(lLock);
    }
    return LxResult();
}

LxResult LxPipeline::Reset()
{
    std::vector<LxBuffer*> lFlushed;
    {
        std::lock_guard<std::mutex> lLock(mImpl->mMutex);
        lFlushed.assign(mImpl->mOutput.begin(), mImpl->mOutput.end());
        mImpl->mOutput.clear();
        for (LxBuffer* lBuffer : lFlushed)
        {
            mImpl->mBuffers[lBuffer].mPlace = Place::Pool;
        }
    }
    {
        std::lock_guard<std::mutex> lQueue(mImpl->mQueueMutex);
        for (LxBuffer* lBuffer : lFlushed)
        {
            mImpl->QueueOrPool(lBuffer);
        }
    }
    mImpl->Tell([&](LxPipelineEventSink* aSink) { aSink->OnReset(this); });
    return LxResult();
}

bool LxPipeline::IsStarted() const
{
    std::lock_guard<std::mutex> lLock(mImpl->mMutex);
    return mImpl->mStarted;
}

LxResult LxPipeline::RetrieveNextBuffer(LxBuffer** aBuffer, uint32_t aTimeoutMs, LxResult* aOperationResult)
{
    if (aBuffer == nullptr)
    {
        return LxResult(LxResult::INVALID_PARAMETER, "No place for the buffer given.");
    }
    *aBuffer = nullptr;
    std::unique_lock<std::mutex> lLock(mImpl->mMutex);
    const uint64_t lGeneration = mImpl->mStopGeneration;
    if (mImpl->mOutput.empty() && !mImpl->mStarted)
    {
        return LxResult(LxResult::STATE_ERROR, "The pipeline is not started.");
    }
    auto lReady = [&] { return !mImpl->mOutput.empty() || mImpl->mStopGeneration != lGeneration; };
    if (aTimeoutMs == kWaitForever)
    {
        mImpl->mOutputChanged.wait(lLock, lReady);
    }
    else
    {
        mImpl->mOutputChanged.wait_for(lLock, std::chrono::milliseconds(aTimeoutMs), lReady);
    }
    if (mImpl->mOutput.empty())
    {
        return mImpl->mStopGeneration != lGeneration
                   ? LxResult(LxResult::ABORTED, "The pipeline was stopped.")
                   : LxResult(LxResult::TIMEOUT);
    }
    LxBuffer* lBuffer = mImpl->mOutput.front();
    mImpl->mOutput.pop_front();
    mImpl->mBuffers[lBuffer].mPlace = Place::Application;
    *aBuffer = lBuffer;
    if (aOperationResult != nullptr)
    {
        *aOperationResult = lBuffer->GetOperationResult();
    }
    return LxResult();
}

LxResult LxPipeline::ReleaseBuffer(LxBuffer* aBuffer)
{
    std::vector<std::unique_ptr<LxBuffer>> lDeleted;
    {
        std::lock_guard<std::mutex> lLock(mImpl->mMutex);
        auto lIt = mImpl->mBuffers.find(aBuffer);
        if (lIt == mImpl->mBuffers.end() || lIt->second.mPlace != Place::Application)
        {
            return LxResult(LxResult::INVALID_PARAMETER, "The buffer is not held from this pipeline.");
        }
        if (mImpl->mBuffers.size() > mImpl->mCount)
        {
            // The count was lowered while the buffer was out.
            lDeleted.push_back(std::move(lIt->second.mBuffer));
            mImpl->mBuffers.erase(lIt);
        }
        else
        {
            lIt->second.mPlace = Place::Pool;
        }
    }
    if (!lDeleted.empty())
    {
        mImpl->DeleteBuffers(lDeleted);
        return LxResult();
    }
    std::lock_guard<std::mutex> lQueue(mImpl->mQueueMutex);
    mImpl->QueueOrPool(aBuffer);
    return LxResult();
}

uint32_t LxPipeline::GetOutputQueueSize() const
{
    std::lock_guard<std::mutex> lLock(mImpl->mMutex);
    return static_cast<uint32_t>(mImpl->mOutput.size());
}

LxResult LxPipeline::RegisterEventSink(LxPipelineEventSink* aEventSink)
{
    return mImpl->mSinks.Add(aEventSink);
}

LxResult LxPipeline::UnregisterEventSink(LxPipelineEventSink* aEventSink)
{
    return mImpl->mSinks.Remove(aEventSink);
}

LxPipelineBufferCounts LxPipeline::GetBufferCounts() const
{
    LxPipelineBufferCounts lCounts;
    std::lock_guard<std::mutex> lLock(mImpl->mMutex);
    for (const auto& lEntry : mImpl->mBuffers)
    {
        switch (lEntry.second.mPlace)
        {
        case Place::Pool:
            ++lCounts.mInPool;
            break;
        case Place::Stream:
            ++lCounts.mInStream;
            break;
        case Place::Output:
            ++lCounts.mInOutput;
            break;
        case Place::Application:
            ++lCounts.mInApplication;
            break;
        }
    }
    return lCounts;
}

uint64_t LxPipeline::GetBlocksDropped() const
{
    if (mImpl->mStream == nullptr)
    {
        return 0;
    }
    const uint64_t lDropped = mImpl->mStream->GetPipelineBlocksDropped();
    std::lock_guard<std::mutex> lLock(mImpl->mMutex);
    // A stream that cleared its own count starts the pipeline's afresh.
    return lDropped >= mImpl->mDroppedBaseline ? lDropped - mImpl->mDroppedBaseline : lDropped;
}

uint64_t LxPipeline::GetBufferReallocations() const
{
    return mImpl->mReallocations.load();
}

void LxPipeline::ResetStatistics()
{
    mImpl->ResetStatistics();
}
