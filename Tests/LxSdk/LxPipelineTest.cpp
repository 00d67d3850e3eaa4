/*
 * Drives an LxPipeline against a stream made for the tests, in which payloads arrive exactly when
 * a test calls Deliver. A buffer goes from the pool to the stream, is filled, passes through the
 * output queue to the application and comes back with ReleaseBuffer. The tests follow this circle
 * through the four buffer counts, the drop counter and the sinks' notifications. The pipeline
 * moves buffers concurrently with the test, so states it reaches by itself are polled with
 * Eventually. The stream must be open on a device before Start, and a retrieved buffer stays with
 * the application until it is released.
 */
#include <LxSdk/LxDevice.h>
#include <LxSdk/LxPipeline.h>
#include <LxSdk/LxStream.h>

#include "ParameterDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// A device with a payload size and the transport layer lock.
class TestDevice : public ParameterDevice
{
public:
    // The payload size is what Start uses when no buffer size has been set; a test passes 0 to
    // leave the pipeline without one.
    explicit TestDevice(int64_t aPayloadSize)
    {
        mParameters.AddInteger("PayloadSize", "Root\\ImageFormatControl", aPayloadSize)->SetAccess(LxGenAccessReadOnly);
        mParameters.AddInteger("TLParamsLocked", "Root\\TransportLayerControl", 0, 0, 1);
    }
};

// A stream whose payloads the test delivers one by one. RetrieveBuffer tells
// the stream's sinks, as a backend's stream thread would.
class TestStream : public LxStreamGEV
{
public:
    // The default of four is below the fixture's six buffers, so a started pipeline has some
    // waiting in the pool.
    explicit TestStream(uint32_t aMaximum = 4)
        : mMaximum(aMaximum)
    {
        LxGenInteger* lDropped = mParameters.AddInteger("PipelineBlocksDropped", "Root\\Statistics", 0);
        lDropped->SetAccess(LxGenAccessReadOnly);
        // The parameter's value is computed at each read from the stream's own counter, so nothing
        // has to update it when a block is dropped. The hook may capture this because mParameters
        // is a member and ends with the stream.
        lDropped->SetReadHook([this](int64_t& aValue) {
            aValue = static_cast<int64_t>(GetPipelineBlocksDropped());
            return LxResult();
        });
    }

    LxResult Open(LxDevice* aDevice, uint32_t) override
    {
        // The device is borrowed and must outlive its use here. IsOpen is derived from this
        // pointer, so there is no separate flag to keep in step.
        mDevice = aDevice;
        return LxResult();
    }
    LxResult Close() override
    {
        mDevice = nullptr;
        return LxResult();
    }
    bool IsOpen() const override { return mDevice != nullptr; }
    LxDevice* GetDevice() const override { return mDevice; }
    LxStreamKind GetStreamKind() const override { return LxStreamKindGEV; }
    LxDataReceiverType GetDataReceiverType() const override { return LxDataReceiverTypeVirtual; }
    LxGenParameterArray* GetParameters() override { return &mParameters; }

    LxResult QueueBuffer(LxBuffer* aBuffer) override
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        // A full queue is reported as BUFFER_TOO_SMALL, whatever the size of aBuffer. The refused
        // buffer is not stored, so it stays with the caller.
        if (mQueued.size() >= mMaximum)
        {
            return LxResult(LxResult::BUFFER_TOO_SMALL);
        }
        mQueued.push_back(aBuffer);
        return LxResult();
    }

    LxResult RetrieveBuffer(LxBuffer** aBuffer, LxResult* aOperationResult, uint32_t aTimeoutMs) override
    {
        std::unique_lock<std::mutex> lLock(mMutex);
        // The predicate covers a buffer that was filled before the wait began as well as spurious
        // wake-ups. A timeout of 0 turns the call into a single look at mFilled.
        if (!mChanged.wait_for(lLock, std::chrono::milliseconds(aTimeoutMs), [&] { return !mFilled.empty(); }))
        {
            return LxResult(LxResult::TIMEOUT);
        }
        LxBuffer* lBuffer = mFilled.front();
        mFilled.pop_front();
        // mMutex is not recursive, and a sink that calls back into the stream, for example for the
        // queued count, would block for ever if the lock were still held.
        lLock.unlock();
        NotifyBufferRetrieved(lBuffer);
        *aBuffer = lBuffer;
        // The two results differ: the return value says that a buffer was handed out, this one
        // whether it was filled. An aborted buffer comes back with OK as the return value and
        // ABORTED here.
        if (aOperationResult != nullptr)
        {
            *aOperationResult = lBuffer->GetOperationResult();
        }
        return LxResult();
    }

    LxResult AbortQueuedBuffers() override
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        for (LxBuffer* lBuffer : mQueued)
        {
            // Aborted buffers go behind those already filled, so earlier payloads still come out
            // first. They are not given back here; each one has to be collected with
            // RetrieveBuffer.
            lBuffer->SetOperationResult(LxResult(LxResult::ABORTED));
            mFilled.push_back(lBuffer);
        }
        mQueued.clear();
        mChanged.notify_all();
        return LxResult();
    }

    uint32_t GetQueuedBufferCount() const override
    {
        // The pipeline and the test threads both change mQueued, which is why even this read takes
        // the lock and mMutex is mutable.
        std::lock_guard<std::mutex> lLock(mMutex);
        return static_cast<uint32_t>(mQueued.size());
    }
    uint32_t GetQueuedBufferMaximum() const override { return mMaximum; }

    // Fills the oldest queued buffer with a payload of aSize bytes; false
    // (and counted as dropped) when no buffer is queued.
    bool Deliver(uint32_t aSize, uint64_t aBlockID)
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        if (mQueued.empty())
        {
            CountPipelineBlockDropped();
            return false;
        }
        LxBuffer* lBuffer = mQueued.front();
        mQueued.pop_front();
        lBuffer->SetBlockID(aBlockID);
        // Set before the size check, so that a buffer that is too small still carries the size the
        // payload needed.
        lBuffer->SetRequiredSize(aSize);
        if (aSize > lBuffer->GetSize())
        {
            // The data is left out but the buffer still moves to mFilled and Deliver returns true:
            // the block used up a buffer and is not counted as dropped.
            lBuffer->SetOperationResult(LxResult(LxResult::BUFFER_TOO_SMALL));
        }
        else
        {
            // Fills the payload with the low byte of the block ID, so ID 3 gives bytes of 3 and ID
            // 300 would give 44. A test can tell from the data which payload a buffer holds.
            std::fill_n(lBuffer->GetDataPointer(), aSize, static_cast<uint8_t>(aBlockID));
            lBuffer->SetPayloadSize(aSize);
            lBuffer->SetAcquiredSize(aSize);
            lBuffer->SetOperationResult(LxResult());
        }
        mFilled.push_back(lBuffer);
        // Sent while the lock is held; a waiting RetrieveBuffer goes on as soon as this function
        // returns.
        mChanged.notify_all();
        return true;
    }

private:
    // Constant after construction, so GetQueuedBufferMaximum can read it without the lock.
    const uint32_t mMaximum;
    LxGenParameterArray mParameters;
    LxDevice* mDevice = nullptr;
    // Guards the queued and filled buffers.
    mutable std::mutex mMutex;
    // Signalled when mFilled grows, which is the one change RetrieveBuffer waits for.
    std::condition_variable mChanged;
    // Both lists hold borrowed pointers, oldest first. A buffer is moved from mQueued to mFilled
    // under the lock and taken out of mFilled when retrieved.
    std::deque<LxBuffer*> mQueued;
    std::deque<LxBuffer*> mFilled;
};

// Counts the pipeline's notifications. The counters are atomic because a notification can arrive
// on another thread while the test polls them; the plain members are read after the event that
// sets them is known to have happened.
struct CountingSink : LxPipelineEventSink
{
    void OnBufferCreated(LxPipeline*, LxBuffer*) override { ++mCreated; }
    void OnBufferDeleted(LxPipeline*, LxBuffer*) override { ++mDeleted; }
    void OnStart(LxPipeline*) override { ++mStarts; }
    void OnStop(LxPipeline* aPipeline) override
    {
        ++mStops;
        // Asks the pipeline from inside its own notification, to record where the buffers are at
        // the moment of OnStop and not some time after Stop has returned.
        mCountsAtStop = aPipeline->GetBufferCounts();
    }
    void OnReset(LxPipeline*) override { ++mResets; }
    void OnBufferTooSmall(LxPipeline*, bool* aReallocAll, bool* aResetStats) override
    {
        ++mTooSmall;
        // Keeps the flags as the pipeline preset them and does not write to them, so the pipeline
        // goes on with its default choice.
        mReallocAllOnEntry = *aReallocAll;
        mResetStatsOnEntry = *aResetStats;
    }
    void OnBufferReady(LxPipeline*) override { ++mReady; }

    std::atomic<int> mCreated{0}, mDeleted{0}, mStarts{0}, mStops{0}, mResets{0}, mTooSmall{0}, mReady{0};
    // These two start with the opposite of what the growth test expects, so that test cannot pass
    // on untouched initial values.
    bool mReallocAllOnEntry = false;
    bool mResetStatsOnEntry = true;
    LxPipelineBufferCounts mCountsAtStop;
};

// Waits for a condition that another thread brings about; the limit only
// keeps a broken pipeline from hanging the test.
bool Eventually(const std::function<bool()>& aCondition)
{
    // The steady clock keeps the limit at 20 seconds even if the system time is changed meanwhile.
    const auto lLimit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tried before the limit, so one that already holds returns true without any
    // wait.
    while (!aCondition())
    {
        if (std::chrono::steady_clock::now() > lLimit)
        {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Common setup of six buffers and a stream that takes four unless a derived fixture says
// otherwise. Members are destroyed in reverse order of declaration: the sink first, then the
// pipeline, then the stream and the device it refers to.
class PipelineTest : public ::testing::Test
{
protected:
    explicit PipelineTest(uint32_t aStreamMaximum = 4)
        : mStream(aStreamMaximum)
    {
    }

    void SetUp() override
    {
        // Opened before any test calls Start, which answers NOT_CONNECTED for a closed stream.
        EXPECT_TRUE(mStream.Open(&mDevice, 0).IsOK());
        EXPECT_TRUE(mPipeline.RegisterEventSink(&mSink).IsOK());
        ASSERT_TRUE(mPipeline.SetBufferCount(kCount).IsOK());
    }

    // The sink is destroyed before the pipeline, whose destructor still sends notifications, so it
    // has to be unregistered here.
    void TearDown() override { EXPECT_TRUE(mPipeline.UnregisterEventSink(&mSink).IsOK()); }

    LxBuffer* Retrieve()
    {
        LxBuffer* lBuffer = nullptr;
        // Starts as an error so that a pipeline that returns OK without writing the operation
        // result fails the check below.
        LxResult lOperationResult(LxResult::GENERIC_ERROR);
        // Bounded only so that a broken pipeline fails the test instead of hanging it.
        EXPECT_TRUE(mPipeline.RetrieveNextBuffer(&lBuffer, 20000, &lOperationResult).IsOK());
        EXPECT_NE(lBuffer, nullptr);
        EXPECT_TRUE(lOperationResult.IsOK());
        // The caller now holds the buffer and has to give it back with ReleaseBuffer.
        return lBuffer;
    }

    // Delivers once the pipeline has queued a buffer again.
    void DeliverWhenQueued(uint32_t aSize, uint64_t aBlockID)
    {
        // Right after a retrieval the stream may be empty for a moment, and Deliver would then
        // count a drop instead of filling a buffer. An ASSERT that fails here leaves this helper
        // but not the calling test.
        ASSERT_TRUE(Eventually([&] { return mStream.GetQueuedBufferCount() > 0; }));
        ASSERT_TRUE(mStream.Deliver(aSize, aBlockID));
    }

    bool CountsAre(uint32_t aPool, uint32_t aStream, uint32_t aOutput, uint32_t aApplication) const
    {
        // One call fetches all four numbers, so they belong to the same moment; separate calls
        // could see a buffer twice or not at all while it moves.
        const LxPipelineBufferCounts lCounts = mPipeline.GetBufferCounts();
        return lCounts.mInPool == aPool && lCounts.mInStream == aStream && lCounts.mInOutput == aOutput &&
               lCounts.mInApplication == aApplication;
    }

    // Two more than the stream takes, so the pool, the stream and the application can all have
    // buffers at once.
    static constexpr uint32_t kCount = 6;
    static constexpr uint32_t kPayload = 1000;
    TestDevice mDevice{kPayload};
    TestStream mStream;
    LxPipeline mPipeline{&mStream};
    CountingSink mSink;
};

TEST_F(PipelineTest, StartSizesBuffersFromTheDeviceAndFillsTheStream)
{
    EXPECT_EQ(mPipeline.GetBufferCount(), kCount);
    ASSERT_TRUE(mPipeline.Start().IsOK());
    EXPECT_TRUE(mPipeline.IsStarted());
    EXPECT_EQ(mSink.mCreated, 6);
    EXPECT_EQ(mSink.mStarts, 1);
    EXPECT_EQ(mPipeline.GetBufferSize(), kPayload);
    // The stream takes four; the other two wait in the pool.
    EXPECT_TRUE(CountsAre(2, 4, 0, 0));
    // A second Start is an error and not a no-op, and the buffer count and size can be changed
    // only while the pipeline is stopped.
    EXPECT_EQ(mPipeline.Start().GetCode(), LxResult::STATE_ERROR);
    EXPECT_EQ(mPipeline.SetBufferCount(3).GetCode(), LxResult::STATE_ERROR);
    EXPECT_EQ(mPipeline.SetBufferSize(3).GetCode(), LxResult::STATE_ERROR);
}

TEST_F(PipelineTest, BuffersComeOutInOrderAndReturnToTheStream)
{
    ASSERT_TRUE(mPipeline.Start().IsOK());
    for (uint64_t lID = 1; lID <= 3; ++lID)
    {
        // Three payloads fit in the four buffers queued by Start, so there is no need to wait for
        // the pipeline between them.
        ASSERT_TRUE(mStream.Deliver(kPayload, lID));
    }
    std::vector<LxBuffer*> lHeld;
    for (uint64_t lID = 1; lID <= 3; ++lID)
    {
        LxBuffer* lBuffer = Retrieve();
        ASSERT_NE(lBuffer, nullptr);
        EXPECT_EQ(lBuffer->GetBlockID(), lID);
        EXPECT_EQ(lBuffer->GetPayloadSize(), kPayload);
        // The last byte carries the block ID only if the payload was filled to its full length.
        EXPECT_EQ(lBuffer->GetDataPointer()[kPayload - 1], lID);
        lHeld.push_back(lBuffer);
    }
    // OnBufferReady follows the buffer into the queue, so it may trail the retrieval.
    EXPECT_TRUE(Eventually([&] { return mSink.mReady == 3; }));
    // The pool's two buffers have gone to the stream in their place.
    EXPECT_TRUE(Eventually([&] { return CountsAre(0, 3, 0, 3); }));
    // The stream holds three buffers at this point. One of the three released takes its fourth
    // place and the other two go to the pool.
    for (LxBuffer* lBuffer : lHeld)
    {
        EXPECT_TRUE(mPipeline.ReleaseBuffer(lBuffer).IsOK());
    }
    // The buffer is known to the pipeline but no longer with the application, so a second release
    // is refused just like null or a buffer the pipeline never created.
    EXPECT_EQ(mPipeline.ReleaseBuffer(lHeld[0]).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(mPipeline.ReleaseBuffer(nullptr).GetCode(), LxResult::INVALID_PARAMETER);
    LxBuffer lStranger;
    EXPECT_EQ(mPipeline.ReleaseBuffer(&lStranger).GetCode(), LxResult::INVALID_PARAMETER);
    // Released buffers fill the stream up to its maximum; the rest wait.
    EXPECT_TRUE(CountsAre(2, 4, 0, 0));
}

TEST_F(PipelineTest, RetrievalErrors)
{
    LxBuffer* lBuffer = nullptr;
    // The pipeline has not been started yet, so this also shows that the null argument is checked
    // before the state.
    EXPECT_EQ(mPipeline.RetrieveNextBuffer(nullptr, 0).GetCode(), LxResult::INVALID_PARAMETER);
    // A stopped pipeline with nothing left answers STATE_ERROR, a running one without a payload
    // TIMEOUT. A consumer loop relies on the difference to know when to end.
    EXPECT_EQ(mPipeline.RetrieveNextBuffer(&lBuffer, 0).GetCode(), LxResult::STATE_ERROR);
    ASSERT_TRUE(mPipeline.Start().IsOK());
    EXPECT_EQ(mPipeline.RetrieveNextBuffer(&lBuffer, 0).GetCode(), LxResult::TIMEOUT);
    EXPECT_EQ(mPipeline.RetrieveNextBuffer(&lBuffer, 5).GetCode(), LxResult::TIMEOUT);
    EXPECT_EQ(lBuffer, nullptr);
}

TEST(PipelineStartTest, RefusesWithoutStreamOpenStreamOrSize)
{
    // A null stream is accepted by the constructor and refused when Start needs it.
    EXPECT_EQ(LxPipeline(nullptr).Start().GetCode(), LxResult::INVALID_PARAMETER);
    TestStream lStream;
    LxPipeline lPipeline(&lStream);
    EXPECT_EQ(lPipeline.Start().GetCode(), LxResult::NOT_CONNECTED);
    EXPECT_EQ(lPipeline.SetBufferCount(0).GetCode(), LxResult::INVALID_PARAMETER);

    // A device without "PayloadSize" gives no size; a set size does.
    struct BareDevice : TestDevice
    {
        // The parameter exists with the value 0, which Start treats as no size at all.
        BareDevice() : TestDevice(0) {}
    } lDevice;
    EXPECT_TRUE(lStream.Open(&lDevice, 0).IsOK());
    EXPECT_EQ(lPipeline.Start().GetCode(), LxResult::INVALID_IMAGE_SIZE);
    // The failed Start leaves the pipeline stopped, which is why SetBufferSize and another Start
    // are accepted next.
    EXPECT_FALSE(lPipeline.IsStarted());
    ASSERT_TRUE(lPipeline.SetBufferSize(256).IsOK());
    ASSERT_TRUE(lPipeline.Start().IsOK());
    // The size set by hand is used; the device's 0 no longer matters.
    EXPECT_EQ(lPipeline.GetBufferSize(), 256u);
}

TEST_F(PipelineTest, ApplicationHoldingEveryBufferCountsDroppedBlocks)
{
    ASSERT_TRUE(mPipeline.Start().IsOK());
    std::vector<LxBuffer*> lHeld;
    for (uint64_t lID = 1; lID <= kCount; ++lID)
    {
        // The test keeps every buffer it retrieves, so the stream runs down from four to none and
        // each delivery has to wait for a queued buffer.
        DeliverWhenQueued(kPayload, lID);
        lHeld.push_back(Retrieve());
    }
    ASSERT_TRUE(CountsAre(0, 0, 0, kCount));
    for (uint64_t lID = 7; lID <= 9; ++lID)
    {
        // All six buffers are with the application. Blocks 7, 8 and 9 find no queued buffer and
        // are counted, which gives the 3 below.
        EXPECT_FALSE(mStream.Deliver(kPayload, lID));
    }
    EXPECT_EQ(mPipeline.GetBlocksDropped(), 3u);
    int64_t lDropped = 0;
    // The same count read through the stream's parameter, where the read hook fetches it on
    // demand.
    EXPECT_TRUE(mStream.GetParameters()->GetIntegerValue("PipelineBlocksDropped", lDropped).IsOK());
    EXPECT_EQ(lDropped, 3);

    // A released buffer goes straight back to the stream and takes the next payload.
    EXPECT_TRUE(mPipeline.ReleaseBuffer(lHeld.front()).IsOK());
    // Checked without polling: ReleaseBuffer itself puts the buffer back into the stream before it
    // returns.
    EXPECT_TRUE(CountsAre(0, 1, 0, kCount - 1));
    EXPECT_TRUE(mStream.Deliver(kPayload, 10));
    LxBuffer* lNext = Retrieve();
    EXPECT_EQ(lNext->GetBlockID(), 10u);
    // The first entry was released above. Its place goes to the buffer just retrieved, so the loop
    // at the end releases each held buffer exactly once.
    lHeld.front() = lNext;

    mPipeline.ResetStatistics();
    EXPECT_EQ(mPipeline.GetBlocksDropped(), 0u);
    for (LxBuffer* lBuffer : lHeld)
    {
        EXPECT_TRUE(mPipeline.ReleaseBuffer(lBuffer).IsOK());
    }
}

TEST_F(PipelineTest, UnretrievedBuffersFillTheOutputQueueThenPayloadsDrop)
{
    ASSERT_TRUE(mPipeline.Start().IsOK());
    uint32_t lDelivered = 0;
    // The count waited for is the smaller of the stream's maximum and the buffers not yet filled:
    // 4 up to the third payload, then 3, 2 and 1, and 0 from the seventh on. Without this wait a
    // payload could be dropped merely because the pipeline had not refilled the stream yet.
    for (uint64_t lID = 1; lID <= 20; ++lID)
    {
        // Let the pipeline queue all it can before each payload.
        ASSERT_TRUE(Eventually([&] { return mStream.GetQueuedBufferCount() == std::min(4u, kCount - lDelivered); }));
        lDelivered += mStream.Deliver(kPayload, lID) ? 1 : 0;
    }
    EXPECT_EQ(lDelivered, kCount);
    // Twenty payloads for six buffers leave 14 dropped.
    EXPECT_EQ(mPipeline.GetBlocksDropped(), 20u - kCount);
    EXPECT_TRUE(Eventually([&] { return CountsAre(0, 0, kCount, 0); }));
    EXPECT_EQ(mPipeline.GetOutputQueueSize(), kCount);
    // Nothing was overwritten: the oldest payloads are still there, in order.
    for (uint64_t lID = 1; lID <= kCount; ++lID)
    {
        LxBuffer* lBuffer = Retrieve();
        EXPECT_EQ(lBuffer->GetBlockID(), lID);
        EXPECT_TRUE(mPipeline.ReleaseBuffer(lBuffer).IsOK());
    }
}

TEST_F(PipelineTest, StopAbortsTheStreamAndKeepsTheOutput)
{
    ASSERT_TRUE(mPipeline.Start().IsOK());
    for (uint64_t lID = 1; lID <= 3; ++lID)
    {
        ASSERT_TRUE(mStream.Deliver(kPayload, lID));
    }
    LxBuffer* lHeld = Retrieve();
    // Both remaining payloads must be in the output queue before the stop, or the counts checked
    // afterwards would depend on timing.
    ASSERT_TRUE(Eventually([&] { return mPipeline.GetOutputQueueSize() == 2; }));
    ASSERT_TRUE(mPipeline.Stop().IsOK());
    EXPECT_FALSE(mPipeline.IsStarted());
    EXPECT_EQ(mSink.mStops, 1);
    // Every queued buffer came back from the stream before OnStop.
    EXPECT_EQ(mStream.GetQueuedBufferCount(), 0u);
    // Taken inside OnStop, so it proves the order: the stream is emptied first and the sinks are
    // told after that.
    EXPECT_EQ(mSink.mCountsAtStop.mInStream, 0u);
    // Of six buffers two wait in the output queue and one is held, so the other three are back in
    // the pool.
    EXPECT_TRUE(CountsAre(kCount - 3, 0, 2, 1));

    // What was filled before the stop can still be taken, then nothing.
    for (uint64_t lID = 2; lID <= 3; ++lID)
    {
        LxBuffer* lBuffer = Retrieve();
        EXPECT_EQ(lBuffer->GetBlockID(), lID);
        EXPECT_TRUE(mPipeline.ReleaseBuffer(lBuffer).IsOK());
    }
    LxBuffer* lNone = nullptr;
    // Returns at once and does not wait for the default timeout, because a stopped pipeline cannot
    // receive anything more.
    EXPECT_EQ(mPipeline.RetrieveNextBuffer(&lNone).GetCode(), LxResult::STATE_ERROR);
    // A buffer held across the stop can still be released and goes to the pool, as no stream is
    // being fed.
    EXPECT_TRUE(mPipeline.ReleaseBuffer(lHeld).IsOK());
    EXPECT_TRUE(CountsAre(kCount, 0, 0, 0));
    // Stopping twice is allowed and the second call does not notify the sinks again.
    EXPECT_TRUE(mPipeline.Stop().IsOK());
    EXPECT_EQ(mSink.mStops, 1);

    // A restart uses the same buffers.
    ASSERT_TRUE(mPipeline.Start().IsOK());
    EXPECT_EQ(mSink.mCreated, static_cast<int>(kCount));
    EXPECT_EQ(mSink.mStarts, 2);
    EXPECT_TRUE(CountsAre(kCount - 4, 4, 0, 0));
}

TEST_F(PipelineTest, StopEndsAWaitWithoutLimit)
{
    ASSERT_TRUE(mPipeline.Start().IsOK());
    std::atomic<bool> lWaiting{false};
    LxResult lResult;
    std::thread lConsumer([&] {
        LxBuffer* lBuffer = nullptr;
        // Set just before the call, so the main thread may run Stop either during the wait or
        // slightly before it begins. That is why two results are accepted at the end.
        lWaiting = true;
        // Written by the consumer and read after the join, which makes a plain variable enough.
        // Taken as milliseconds this timeout is about 49 days, so it is the stop that has to end
        // the wait.
        lResult = mPipeline.RetrieveNextBuffer(&lBuffer, 0xFFFFFFFF);
    });
    ASSERT_TRUE(Eventually([&] { return lWaiting.load(); }));
    EXPECT_TRUE(mPipeline.Stop().IsOK());
    lConsumer.join();
    EXPECT_TRUE(lResult.GetCode() == LxResult::ABORTED || lResult.GetCode() == LxResult::STATE_ERROR);
}

TEST_F(PipelineTest, ResetReturnsUnretrievedBuffersButNotHeldOnes)
{
    ASSERT_TRUE(mPipeline.Start().IsOK());
    for (uint64_t lID = 1; lID <= 4; ++lID)
    {
        // Four payloads match the four buffers queued by Start, so none can be dropped here.
        ASSERT_TRUE(mStream.Deliver(kPayload, lID));
    }
    LxBuffer* lHeld = Retrieve();
    ASSERT_TRUE(Eventually([&] { return mPipeline.GetOutputQueueSize() == 3; }));
    // The three unretrieved buffers go back into circulation without reaching the application. The
    // stream fills up to four again, one buffer waits in the pool and the held one is not touched:
    // 1 + 4 + 0 + 1 = 6.
    ASSERT_TRUE(mPipeline.Reset().IsOK());
    EXPECT_EQ(mSink.mResets, 1);
    EXPECT_EQ(mPipeline.GetOutputQueueSize(), 0u);
    EXPECT_TRUE(Eventually([&] { return CountsAre(1, 4, 0, 1); }));
    // The next payload is a new one, not one of those dropped.
    ASSERT_TRUE(mStream.Deliver(kPayload, 5));
    LxBuffer* lNext = Retrieve();
    EXPECT_EQ(lNext->GetBlockID(), 5u);
    EXPECT_TRUE(mPipeline.ReleaseBuffer(lNext).IsOK());
    EXPECT_TRUE(mPipeline.ReleaseBuffer(lHeld).IsOK());

    // While stopped, Reset brings the output queue to the pool.
    ASSERT_TRUE(mStream.Deliver(kPayload, 6));
    ASSERT_TRUE(Eventually([&] { return mPipeline.GetOutputQueueSize() == 1; }));
    EXPECT_TRUE(mPipeline.Stop().IsOK());
    EXPECT_TRUE(mPipeline.Reset().IsOK());
    EXPECT_TRUE(CountsAre(kCount, 0, 0, 0));
}

// Limits the stream to one queued buffer, so that at most one buffer of the old size can be out of
// the pipeline's reach when the size grows.
class PipelineGrowthTest : public PipelineTest
{
protected:
    PipelineGrowthTest()
        : PipelineTest(1)
    {
    }
};

TEST_F(PipelineGrowthTest, PayloadTooLargeGrowsBuffersAndIsCounted)
{
    ASSERT_TRUE(mPipeline.Start().IsOK());
    DeliverWhenQueued(kPayload, 1);
    // Held through the growth to show later that a buffer which was with the application at the
    // time is enlarged too.
    LxBuffer* lSmall = Retrieve();
    EXPECT_EQ(lSmall->GetSize(), kPayload);

    // 3000 bytes do not fit in a buffer of 1000. The stream hands it back as too small with the
    // required size, and the pipeline takes its new buffer size from that.
    DeliverWhenQueued(3 * kPayload, 2);
    ASSERT_TRUE(Eventually([&] { return mPipeline.GetBufferReallocations() >= 1; }));
    EXPECT_GE(mSink.mTooSmall, 1);
    EXPECT_TRUE(mSink.mReallocAllOnEntry);
    EXPECT_FALSE(mSink.mResetStatsOnEntry);
    EXPECT_EQ(mPipeline.GetBufferSize(), 3 * kPayload);
    // The emptied buffer never reaches the application.
    LxBuffer* lNone = nullptr;
    EXPECT_EQ(mPipeline.RetrieveNextBuffer(&lNone, 0).GetCode(), LxResult::TIMEOUT);

    // The next large payloads fit, the buffer held meanwhile included. A
    // buffer the stream had queued before the growth may come back too
    // small once more; the stream holds one at a time, so at most one does.
    EXPECT_TRUE(mPipeline.ReleaseBuffer(lSmall).IsOK());
    uint64_t lDelivered = 0;
    // Runs until 12 payloads have arrived, twice the number of buffers, so that the whole set is
    // likely to pass through. The ID advances for failed payloads too and stays unique for each
    // delivery.
    for (uint64_t lID = 3; lDelivered < 2 * kCount; ++lID)
    {
        // Read before the delivery; read afterwards, it could already include the growth that the
        // wait below looks for.
        const uint64_t lBefore = mPipeline.GetBufferReallocations();
        DeliverWhenQueued(3 * kPayload, lID);
        ASSERT_TRUE(Eventually(
            [&] { return mPipeline.GetOutputQueueSize() > 0 || mPipeline.GetBufferReallocations() > lBefore; }));
        // An empty output queue after the wait means that the payload ended in a reallocation, so
        // it is not counted and the next ID is tried.
        if (mPipeline.GetOutputQueueSize() == 0)
        {
            continue;
        }
        LxBuffer* lBuffer = Retrieve();
        ASSERT_NE(lBuffer, nullptr);
        EXPECT_EQ(lBuffer->GetBlockID(), lID);
        EXPECT_GE(lBuffer->GetSize(), 3 * kPayload);
        EXPECT_TRUE(mPipeline.ReleaseBuffer(lBuffer).IsOK());
        ++lDelivered;
    }
    // One growth for payload 2 and at most one more for the buffer the stream had queued by then.
    EXPECT_LE(mPipeline.GetBufferReallocations(), 2u);
    // Each reallocation is announced by exactly one OnBufferTooSmall.
    EXPECT_EQ(mPipeline.GetBufferReallocations(), static_cast<uint64_t>(mSink.mTooSmall.load()));
    EXPECT_EQ(mPipeline.GetBufferCounts().Total(), kCount);
}

TEST_F(PipelineTest, BufferCountChangesCreateAndDeleteBuffers)
{
    ASSERT_TRUE(mPipeline.Start().IsOK());
    ASSERT_TRUE(mStream.Deliver(kPayload, 1));
    LxBuffer* lHeld = Retrieve();
    EXPECT_TRUE(mPipeline.Stop().IsOK());
    // The six buffers from Start are kept and two are added at once, although the pipeline is
    // stopped. The held one still counts toward the eight.
    ASSERT_TRUE(mPipeline.SetBufferCount(8).IsOK());
    EXPECT_EQ(mSink.mCreated, 8);
    EXPECT_TRUE(CountsAre(7, 0, 0, 1));
    // Lowering to one deletes the free buffers now and the held one on release.
    ASSERT_TRUE(mPipeline.SetBufferCount(1).IsOK());
    EXPECT_EQ(mSink.mDeleted, 7);
    EXPECT_TRUE(CountsAre(0, 0, 0, 1));
    // With a count of one, the held buffer is the one that remains after seven deletions. Its
    // release moves it to the pool and the number of deletions stays at 7.
    EXPECT_TRUE(mPipeline.ReleaseBuffer(lHeld).IsOK());
    EXPECT_TRUE(CountsAre(1, 0, 0, 0));
    EXPECT_EQ(mSink.mDeleted, 7);
}

TEST(PipelineLifeTest, DestructorDeletesEveryBufferAndTellsSinks)
{
    // Device, stream and sink are declared outside the inner block because the pipeline still uses
    // the stream and notifies the sink while it is being destroyed.
    TestDevice lDevice(64);
    TestStream lStream;
    EXPECT_TRUE(lStream.Open(&lDevice, 0).IsOK());
    CountingSink lSink;
    {
        LxPipeline lPipeline(&lStream);
        EXPECT_TRUE(lPipeline.RegisterEventSink(&lSink).IsOK());
        ASSERT_TRUE(lPipeline.Start().IsOK());
        ASSERT_TRUE(lStream.Deliver(64, 1));
        LxBuffer* lBuffer = nullptr;
        ASSERT_TRUE(lPipeline.RetrieveNextBuffer(&lBuffer).IsOK());
        EXPECT_TRUE(lPipeline.ReleaseBuffer(lBuffer).IsOK());
    }
    // No count was set, so this is the pipeline's default of 16 buffers. As many deletions show
    // that those still queued in the stream were taken back and deleted as well.
    EXPECT_EQ(lSink.mCreated, 16);
    EXPECT_EQ(lSink.mDeleted, 16);
    // The pipeline was never stopped by hand; its destructor does it and tells the sinks.
    EXPECT_EQ(lSink.mStops, 1);
    EXPECT_EQ(lStream.GetQueuedBufferCount(), 0u);
}

// A sink that gives buffers back from inside OnStop, as a display thread does.
TEST_F(PipelineTest, SinksMayCallThePipelineFromTheirNotifications)
{
    struct ReleasingSink : LxPipelineEventSink
    {
        void OnStop(LxPipeline* aPipeline) override
        {
            for (LxBuffer* lBuffer : mHeld)
            {
                // The codes are stored and compared after Stop. The release would block or fail if
                // the pipeline kept its lock while it notifies.
                mResults.push_back(aPipeline->ReleaseBuffer(lBuffer).GetCode());
            }
            // Removes the sink from the list the pipeline is just working through, which the
            // notification loop has to tolerate.
            EXPECT_TRUE(aPipeline->UnregisterEventSink(this).IsOK());
        }
        std::vector<LxBuffer*> mHeld;
        std::vector<uint32_t> mResults;
    } lSink;
    EXPECT_TRUE(mPipeline.RegisterEventSink(&lSink).IsOK());
    // A sink can be registered once; a second registration is an error, so it cannot be told
    // twice.
    EXPECT_EQ(mPipeline.RegisterEventSink(&lSink).GetCode(), LxResult::GENERIC_ERROR);
    ASSERT_TRUE(mPipeline.Start().IsOK());
    ASSERT_TRUE(mStream.Deliver(kPayload, 1));
    ASSERT_TRUE(mStream.Deliver(kPayload, 2));
    lSink.mHeld.push_back(Retrieve());
    lSink.mHeld.push_back(Retrieve());
    EXPECT_TRUE(mPipeline.Stop().IsOK());
    EXPECT_EQ(lSink.mResults, (std::vector<uint32_t>{LxResult::OK, LxResult::OK}));
    EXPECT_TRUE(CountsAre(kCount, 0, 0, 0));
    // The sink has already removed itself in OnStop. This also confirms that the pipeline keeps no
    // pointer to the local object when the test ends.
    EXPECT_EQ(mPipeline.UnregisterEventSink(&lSink).GetCode(), LxResult::NOT_FOUND);
}

// Records the operation result of each buffer at the moment of its retrieval. The codes are copied
// because a buffer's result is overwritten when it is used again.
struct RetrievedSink : LxStreamEventSink
{
    void OnBufferRetrieved(LxBuffer* aBuffer) override { mCodes.push_back(aBuffer->GetOperationResult().GetCode()); }
    std::vector<uint32_t> mCodes;
};

TEST_F(PipelineTest, StreamSinksSeeEveryBufferHandedOutIncludingAborted)
{
    RetrievedSink lFirst;
    RetrievedSink lSecond;
    EXPECT_EQ(mStream.RegisterEventSink(nullptr).GetCode(), LxResult::INVALID_PARAMETER);
    ASSERT_TRUE(mStream.RegisterEventSink(&lFirst).IsOK());
    ASSERT_TRUE(mStream.RegisterEventSink(&lSecond).IsOK());
    EXPECT_EQ(mStream.RegisterEventSink(&lFirst).GetCode(), LxResult::GENERIC_ERROR);
    ASSERT_TRUE(mPipeline.Start().IsOK());
    ASSERT_TRUE(mStream.Deliver(kPayload, 1));
    EXPECT_TRUE(mPipeline.ReleaseBuffer(Retrieve()).IsOK());
    EXPECT_TRUE(mPipeline.Stop().IsOK());
    // One filled buffer, then the four the stop aborted.
    const std::vector<uint32_t> lExpected{LxResult::OK, LxResult::ABORTED, LxResult::ABORTED, LxResult::ABORTED,
                                          LxResult::ABORTED};
    // The order holds because aborted buffers are appended behind filled ones and RetrieveBuffer
    // takes from the front. Both sinks see the same sequence.
    EXPECT_EQ(lFirst.mCodes, lExpected);
    EXPECT_EQ(lSecond.mCodes, lExpected);
    // The stream belongs to the fixture and outlives these local sinks, so they have to be
    // unregistered before the test returns.
    EXPECT_TRUE(mStream.UnregisterEventSink(&lFirst).IsOK());
    EXPECT_EQ(mStream.UnregisterEventSink(&lFirst).GetCode(), LxResult::NOT_FOUND);
    EXPECT_TRUE(mStream.UnregisterEventSink(&lSecond).IsOK());
}

// A producer and a slow consumer at once: every payload is either delivered
// in order or counted as dropped, and every buffer is accounted for.
TEST_F(PipelineTest, SlowConsumerUnderLoadLosesNoBuffer)
{
    ASSERT_TRUE(mPipeline.Start().IsOK());
    constexpr uint64_t kPayloads = 3000;
    std::atomic<bool> lProducing{true};
    // Changed by the producer alone and read here after the join, so it needs no atomic.
    uint64_t lDelivered = 0;
    std::thread lProducer([&] {
        for (uint64_t lID = 1; lID <= kPayloads; ++lID)
        {
            // Does not wait for a free buffer, so drops are expected whenever the consumer falls
            // behind.
            lDelivered += mStream.Deliver(kPayload, lID) ? 1 : 0;
            if (lID % 7 == 0)
            {
                std::this_thread::yield();
            }
        }
        lProducing = false;
    });
    uint64_t lReceived = 0;
    uint64_t lLastID = 0;
    bool lInOrder = true;
    std::deque<LxBuffer*> lHeld;
    // After the producer has finished, the stop makes the pipeline take back
    // the last payloads, which stay retrievable until STATE_ERROR says none
    // is left.
    for (bool lStopped = false;;)
    {
        // The flag is set after the last payload. The join then makes lDelivered readable, and
        // lStopped keeps join and Stop from running twice.
        if (!lProducing && !lStopped)
        {
            lProducer.join();
            EXPECT_TRUE(mPipeline.Stop().IsOK());
            lStopped = true;
        }
        LxBuffer* lBuffer = nullptr;
        // The short timeout brings the loop back to check lProducing even when no payload arrives.
        const LxResult lResult = mPipeline.RetrieveNextBuffer(&lBuffer, 20);
        if (lResult.GetCode() == LxResult::STATE_ERROR)
        {
            break;
        }
        if (lResult.IsOK())
        {
            ++lReceived;
            // IDs have to rise but may skip: a dropped block leaves a gap, as in 4, 5, 9.
            lInOrder = lInOrder && lBuffer->GetBlockID() > lLastID;
            lLastID = lBuffer->GetBlockID();
            // Hold a few buffers, as a display would.
            lHeld.push_back(lBuffer);
            // Up to three buffers stay held. A fourth makes the oldest go back, so at least two of
            // the six are always left for the stream and the queue.
            if (lHeld.size() > 3)
            {
                EXPECT_TRUE(mPipeline.ReleaseBuffer(lHeld.front()).IsOK());
                lHeld.pop_front();
            }
            // Checked while the producer is running too: a buffer on its way between two places
            // must still be counted in exactly one of them.
            EXPECT_EQ(mPipeline.GetBufferCounts().Total(), kCount);
        }
    }
    for (LxBuffer* lBuffer : lHeld)
    {
        EXPECT_TRUE(mPipeline.ReleaseBuffer(lBuffer).IsOK());
    }
    EXPECT_TRUE(lInOrder);
    EXPECT_EQ(lReceived, lDelivered);
    // Each of the 3000 payloads was either accepted or counted as dropped, and the line above
    // shows that the accepted ones all came out.
    EXPECT_EQ(lDelivered + mPipeline.GetBlocksDropped(), kPayloads);
    EXPECT_TRUE(CountsAre(kCount, 0, 0, 0));
}

} // namespace
