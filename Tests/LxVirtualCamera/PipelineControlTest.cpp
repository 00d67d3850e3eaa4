// Control of a pipeline over the virtual camera from several threads at once,
// and a stop from inside the stream's notification: no hang, no race, every
// buffer back in the pool.

#include "VirtualCameraFixture.h"

#include <Fixtures/Watchdog.h>
#include <LxSdk/LxPipeline.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace
{

constexpr uint32_t kBufferCount = 8;

class CountingPipelineSink : public LxPipelineEventSink
{
public:
    void OnStart(LxPipeline*) override { ++mStarts; }
    void OnStop(LxPipeline*) override { ++mStops; }
    std::atomic<int> mStarts{0};
    std::atomic<int> mStops{0};
};

class PipelineControl : public VirtualCameraFixture
{
protected:
    void SetUp() override
    {
        VirtualCameraFixture::SetUp();
        UseSmallFastCamera();
        mStream = mDevice.CreateStream();
        ASSERT_TRUE(mStream->Open(&mDevice).IsOK());
        mPipeline = std::make_unique<LxPipeline>(mStream.get());
        ASSERT_TRUE(mPipeline->SetBufferCount(kBufferCount).IsOK());
        ASSERT_TRUE(mPipeline->RegisterEventSink(&mSink).IsOK());
        Start();
    }
    void TearDown() override
    {
        EXPECT_TRUE(mPipeline->Stop().IsOK());
        EXPECT_TRUE(mPipeline->UnregisterEventSink(&mSink).IsOK());
        VirtualCameraFixture::TearDown();
        mPipeline.reset();
    }

    CountingPipelineSink mSink;
    std::unique_ptr<LxPipeline> mPipeline;
};

TEST_F(PipelineControl, FourThreadsStartingAndStoppingWhileAConsumerTakesBuffers)
{
    LxTest::Watchdog lWatchdog("four threads starting and stopping a pipeline", LxTest::StormLimit());
    const int kCallsPerThread = 1000 * LxTest::StormScale();
    std::atomic<bool> lDone{false};
    std::atomic<int> lTaken{0};
    std::thread lConsumer(
        [&]
        {
            while (!lDone.load())
            {
                LxBuffer* lBuffer = nullptr;
                if (mPipeline->RetrieveNextBuffer(&lBuffer, 5).IsOK())
                {
                    ++lTaken;
                    EXPECT_TRUE(mPipeline->ReleaseBuffer(lBuffer).IsOK());
                }
                else
                {
                    std::this_thread::yield();
                }
            }
        });
    std::vector<std::thread> lThreads;
    lThreads.reserve(4);
    for (int lThread = 0; lThread < 4; ++lThread)
    {
        lThreads.emplace_back(
            [&, lThread]
            {
                std::mt19937 lRandom(static_cast<unsigned>(lThread) + 1);
                for (int i = 0; i < kCallsPerThread; ++i)
                {
                    const LxResult lResult = (lRandom() & 1) != 0 ? mPipeline->Start() : mPipeline->Stop();
                    // A start may find the pipeline started (or being stopped
                    // where it cannot wait); nothing else fails.
                    EXPECT_TRUE(lResult.IsOK() || lResult.GetCode() == LxResult::STATE_ERROR)
                        << lResult.GetDescription().GetAscii();
                }
            });
    }
    for (std::thread& lThread : lThreads)
    {
        lThread.join();
    }
    lDone.store(true);
    lConsumer.join();
    ExpectStoppedWithEveryBufferInThePool(*mPipeline, kBufferCount);
    // Every stop that found the pipeline started was told once, after its start.
    EXPECT_EQ(mSink.mStops.load(), mSink.mStarts.load());
}

// A sink of the stream that stops the pipeline from inside the notification
// of the fifth buffer, as the acquisition state manager's automatic stop does,
// while another thread stops the same pipeline.
class StoppingStreamSink : public LxStreamEventSink
{
public:
    explicit StoppingStreamSink(LxPipeline& aPipeline) : mPipeline(aPipeline) {}
    void OnBufferRetrieved(LxBuffer*) override
    {
        if (++mSeen == 5)
        {
            mResult = mPipeline.Stop();
            mStopped.store(true);
        }
    }
    LxPipeline& mPipeline;
    std::atomic<int> mSeen{0};
    std::atomic<bool> mStopped{false};
    LxResult mResult;
};

TEST_F(PipelineControl, AStopFromInsideTheStreamsNotificationEndsWithEveryBufferBack)
{
    for (int lRound = 0; lRound < 20; ++lRound)
    {
        SCOPED_TRACE(lRound);
        LxTest::Watchdog lWatchdog("a stop from the stream's notification", std::chrono::seconds(60));
        StoppingStreamSink lStreamSink(*mPipeline);
        ASSERT_TRUE(mStream->RegisterEventSink(&lStreamSink).IsOK());
        const int lStopsBefore = mSink.mStops.load();
        ASSERT_TRUE(mPipeline->Start().IsOK());
        // The other thread stops the pipeline at about the same moment as the
        // sink; in some rounds first, in others second.
        while (lStreamSink.mSeen.load() < 4 + lRound % 2)
        {
            std::this_thread::yield();
        }
        EXPECT_TRUE(mPipeline->Stop().IsOK());
        ASSERT_TRUE(WaitFor([&] { return lStreamSink.mStopped.load() || mSink.mStops.load() > lStopsBefore; }));
        ASSERT_TRUE(mStream->UnregisterEventSink(&lStreamSink).IsOK());
        // Stop from outside the notification returns once the stop is done,
        // whoever began it.
        ASSERT_TRUE(mPipeline->Stop().IsOK());
        EXPECT_TRUE(lStreamSink.mResult.IsOK());
        EXPECT_EQ(mSink.mStops.load(), lStopsBefore + 1);
        ExpectStoppedWithEveryBufferInThePool(*mPipeline, kBufferCount);
    }
}

} // namespace

namespace
{

class StreamControl : public VirtualCameraFixture
{
};

TEST_F(StreamControl, FourThreadsOpeningAndClosingOneStream)
{
    LxTest::Watchdog lWatchdog("four threads opening and closing a stream", LxTest::StormLimit());
    UseSmallFastCamera();
    mStream = mDevice.CreateStream();
    const int kCallsPerThread = 500 * LxTest::StormScale();
    std::vector<std::thread> lThreads;
    for (int lThread = 0; lThread < 4; ++lThread)
    {
        lThreads.emplace_back(
            [&, lThread]
            {
                std::mt19937 lRandom(static_cast<unsigned>(lThread) + 11);
                for (int i = 0; i < kCallsPerThread; ++i)
                {
                    if ((lRandom() & 1) != 0)
                    {
                        const LxResult lResult = mStream->Open(&mDevice);
                        EXPECT_TRUE(lResult.IsOK() || lResult.GetCode() == LxResult::ALREADY_OPEN)
                            << lResult.GetDescription().GetAscii();
                    }
                    else
                    {
                        EXPECT_TRUE(mStream->Close().IsOK());
                    }
                }
            });
    }
    for (std::thread& lThread : lThreads)
    {
        lThread.join();
    }
    // Whatever the last call was, the stream closes and opens again cleanly.
    ASSERT_TRUE(mStream->Close().IsOK());
    EXPECT_FALSE(mStream->IsOpen());
    Open(4);
    Start();
    EXPECT_NE(Next(), nullptr);
}

} // namespace
