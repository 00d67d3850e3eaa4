// Control from any thread over a real GigE Vision peer (Aravis's fake
// camera): the pipeline, a display thread and the acquisition state manager
// started and stopped from several threads at once while features are
// written, under a watchdog, ending with every buffer back in the pipeline.
// scripts/storm.sh runs it for longer (LX_STORM_SCALE).

#include "FakeCameraTest.h"
#include "Fixtures/LogCapture.h"
#include "Fixtures/Watchdog.h"

#include <LxAppUtils/LxAcquisitionStateManager.h>
#include <LxAppUtils/LxDisplayThread.h>
#include <LxAravis/LxAravis.h>
#include <LxSdk/LxPipeline.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace
{

using LxAravisTest::FakeCameraTest;

constexpr uint32_t kBufferCount = 8;

// Counts what it is handed and stops in its own destructor, as every class
// derived from LxDisplayThread must.
class CountingDisplay : public LxDisplayThread
{
public:
    // A destructor has nobody to tell of a failed stop.
    ~CountingDisplay() override { (void)Stop(true); }
    std::atomic<uint64_t> mDone{0};

protected:
    void OnBufferDone(LxBuffer* aBuffer) override
    {
        if (aBuffer != nullptr)
        {
            ++mDone;
        }
    }
};

class AravisControlStorm : public FakeCameraTest
{
protected:
    void SetUp() override
    {
        FakeCameraTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        ASSERT_TRUE(mDevice.Connect(LxAravisTest::FakeCamera::kAddress).IsOK());
        ASSERT_TRUE(Features().SetIntegerValue("Width", 64).IsOK());
        ASSERT_TRUE(Features().SetIntegerValue("Height", 64).IsOK());
        ASSERT_TRUE(Features().SetFloatValue("AcquisitionFrameRate", 1000.0).IsOK());
        mStream = mDevice.CreateStream();
        ASSERT_NE(mStream, nullptr);
        ASSERT_TRUE(mStream->Open(&mDevice).IsOK());
        mPipeline = std::make_unique<LxPipeline>(mStream.get());
        ASSERT_TRUE(mPipeline->SetBufferCount(kBufferCount).IsOK());
    }

    void TearDown() override
    {
        if (mPipeline)
        {
            // Whatever the storm left running is stopped; some of it may be stopped already.
            (void)Features().ExecuteCommand("AcquisitionStop");
            (void)mDevice.StreamDisable();
            mPipeline.reset();
        }
        if (mStream)
        {
            (void)mStream->Close();
        }
    }

    LxGenParameterArray& Features() { return *mDevice.GetParameters(); }

    LxAravisDevice mDevice;
    std::unique_ptr<LxStream> mStream;
    std::unique_ptr<LxPipeline> mPipeline;
};

// Start and Stop of the pipeline, of the display thread and of the state
// manager, with writes of features the lock does and does not guard, from
// four threads over the camera's control and stream channels.
TEST_F(AravisControlStorm, RandomControlFromFourThreads)
{
    LxTest::Watchdog lWatchdog("the control storm over the fake GigE Vision camera", LxTest::StormLimit());
    // Refusals (a Width written while the stream is locked, a Start of what
    // runs) are logged; they are expected here and kept off the terminal.
    LxTest::LogCapture lLog;
    CountingDisplay lDisplay;
    LxAcquisitionStateManager lManager(&mDevice, mStream.get(), 0);
    const int kCalls = 150 * LxTest::StormScale();
    std::atomic<int> lManagerStarts{0};
    std::vector<std::thread> lThreads;
    for (unsigned lThread = 0; lThread < 4; ++lThread)
    {
        lThreads.emplace_back(
            [&, lThread]
            {
                std::mt19937 lRandom(lThread * 7919u + 1u);
                for (int i = 0; i < kCalls; ++i)
                {
                    // Starts come twice as often as stops, so that buffers flow
                    // for much of the storm and stops meet them in flight. Any
                    // call may fail against the other threads; the test checks
                    // that nothing breaks or is lost.
                    switch (lRandom() % 11)
                    {
                    case 0:
                    case 1:
                        (void)mPipeline->Start();
                        break;
                    case 2:
                        (void)mPipeline->Stop();
                        break;
                    case 3:
                    case 4:
                        (void)lDisplay.Start(mPipeline.get(), mDevice.GetParameters());
                        break;
                    case 5:
                        (void)lDisplay.Stop((lRandom() & 1) != 0);
                        break;
                    case 6:
                    case 7:
                        lManagerStarts += lManager.Start().IsOK() ? 1 : 0;
                        break;
                    case 8:
                        (void)lManager.Stop();
                        break;
                    case 9:
                        // Refused while the stream is locked; that is an answer too.
                        (void)Features().SetIntegerValue("Width", (lRandom() & 1) != 0 ? 64 : 48);
                        break;
                    default:
                        (void)Features().SetFloatValue("ExposureTimeAbs", 1000.0 + lRandom() % 1000);
                        (void)Features().SetFloatValue("AcquisitionFrameRate", 500.0 + lRandom() % 500);
                        break;
                    }
                }
            });
    }
    for (std::thread& lThread : lThreads)
    {
        lThread.join();
    }
    // The storm reached the camera: the manager did start it now and then.
    EXPECT_GT(lManagerStarts.load(), 0);

    // Nothing hangs on the way down, and every buffer is back.
    ASSERT_TRUE(lDisplay.Stop(true).IsOK());
    EXPECT_FALSE(lDisplay.IsRunning());
    ASSERT_TRUE(lManager.Stop().IsOK());
    EXPECT_EQ(lManager.GetState(), LxAcquisitionStateUnlocked);
    ASSERT_TRUE(mPipeline->Stop().IsOK());
    LxBuffer* lBuffer = nullptr;
    while (mPipeline->RetrieveNextBuffer(&lBuffer, 0).IsOK())
    {
        ASSERT_TRUE(mPipeline->ReleaseBuffer(lBuffer).IsOK());
    }
    const LxPipelineBufferCounts lCounts = mPipeline->GetBufferCounts();
    EXPECT_EQ(lCounts.mInPool, kBufferCount);
    EXPECT_EQ(lCounts.Total(), kBufferCount);
    EXPECT_EQ(mStream->GetQueuedBufferCount(), 0u);

    // And the pipeline still streams: a clean start after the storm delivers.
    ASSERT_TRUE(Features().SetIntegerValue("Width", 64).IsOK());
    ASSERT_TRUE(mPipeline->Start().IsOK());
    ASSERT_TRUE(lManager.Start().IsOK());
    ASSERT_TRUE(mPipeline->RetrieveNextBuffer(&lBuffer, 10000).IsOK());
    EXPECT_NE(lBuffer->GetDataPointer(), nullptr);
    ASSERT_TRUE(mPipeline->ReleaseBuffer(lBuffer).IsOK());
    ASSERT_TRUE(lManager.Stop().IsOK());
    ASSERT_TRUE(mPipeline->Stop().IsOK());
}

} // namespace
