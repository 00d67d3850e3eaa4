// Control from any thread over the virtual camera: the display thread, the
// acquisition state manager and the pipeline started, stopped, reset and
// reconfigured from several threads at once, a stop from inside the
// automatic stop's notification, and a display thread destroyed while it
// runs. Every test has a watchdog and ends by checking that every buffer is
// back. scripts/storm.sh runs the same tests for longer (LX_STORM_SCALE).

#include "Fixtures/LogCapture.h"
#include "Fixtures/Watchdog.h"

#include <LxAppUtils/LxAcquisitionStateManager.h>
#include <LxAppUtils/LxDisplayThread.h>
#include <LxSdk/LxSdk.h>
#include <LxVirtualCamera/LxVirtualCamera.h>
#include <QxUtils/QxLogger.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace
{

constexpr uint32_t kBufferCount = 8;

// A display thread that counts what it is handed and stops in its own
// destructor, as every class derived from LxDisplayThread must.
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

// A small virtual camera streaming as fast as buffers are queued, with a
// pipeline on its stream. "SourceSelector" starts at Source1; the managers
// of these tests work on source 0, so the value must come back as Source1.
class ControlStorm : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDevice.Connect("virtual").IsOK());
        Set("FrameDelivery", "AsFastAsQueued");
        Set("Width", "64");
        Set("Height", "48");
        Set("SourceSelector", "Source1");
        mStream = mDevice.CreateStream();
        ASSERT_TRUE(mStream->Open(&mDevice).IsOK());
        mPipeline = std::make_unique<LxPipeline>(mStream.get());
        ASSERT_TRUE(mPipeline->SetBufferCount(kBufferCount).IsOK());
    }

    void TearDown() override
    {
        // Whatever the storm left running is stopped; some of it may be stopped already.
        (void)Features().ExecuteCommand("AcquisitionStop");
        (void)mDevice.StreamDisable();
        mPipeline.reset();
        (void)mStream->Close();
    }

    LxGenParameterArray& Features() { return *mDevice.GetParameters(); }

    void Set(const char* aName, const char* aValue)
    {
        LxGenParameter* lParameter = Features().Get(aName);
        ASSERT_NE(lParameter, nullptr) << aName;
        ASSERT_TRUE(lParameter->FromString(aValue).IsOK()) << aName << " = " << aValue;
    }

    std::string Source()
    {
        LxString lSource;
        EXPECT_TRUE(Features().GetEnumValue("SourceSelector", lSource).IsOK());
        return lSource.GetString();
    }

    // Stops everything and checks that every buffer is back in the pool.
    void ExpectEverythingBack(CountingDisplay& aDisplay, LxAcquisitionStateManager* aManager = nullptr)
    {
        ASSERT_TRUE(aDisplay.Stop(true).IsOK());
        EXPECT_FALSE(aDisplay.IsRunning());
        if (aManager != nullptr)
        {
            ASSERT_TRUE(aManager->Stop().IsOK());
            EXPECT_EQ(aManager->GetState(), LxAcquisitionStateUnlocked);
        }
        ASSERT_TRUE(mPipeline->Stop().IsOK());
        LxBuffer* lBuffer = nullptr;
        while (mPipeline->RetrieveNextBuffer(&lBuffer, 0).IsOK())
        {
            ASSERT_TRUE(mPipeline->ReleaseBuffer(lBuffer).IsOK());
        }
        const LxPipelineBufferCounts lCounts = mPipeline->GetBufferCounts();
        EXPECT_EQ(lCounts.mInPool, kBufferCount);
        EXPECT_EQ(lCounts.Total(), kBufferCount);
        EXPECT_EQ(Source(), "Source1");
    }

    static void RunThreads(int aThreads, const std::function<void(std::mt19937&)>& aBody)
    {
        std::vector<std::thread> lThreads;
        for (int lThread = 0; lThread < aThreads; ++lThread)
        {
            lThreads.emplace_back(
                [&, lThread]
                {
                    std::mt19937 lRandom(static_cast<unsigned>(lThread) * 7919u + 1u);
                    aBody(lRandom);
                });
        }
        for (std::thread& lThread : lThreads)
        {
            lThread.join();
        }
    }

    LxVirtualDevice mDevice;
    std::unique_ptr<LxStream> mStream;
    std::unique_ptr<LxPipeline> mPipeline;
};

TEST_F(ControlStorm, FourThreadsStartAndStopOneDisplayThread)
{
    LxTest::Watchdog lWatchdog("four threads starting and stopping a display thread", LxTest::StormLimit());
    CountingDisplay lDisplay;
    ASSERT_TRUE(mPipeline->Start().IsOK());
    ASSERT_TRUE(mDevice.StreamEnable().IsOK());
    ASSERT_TRUE(Features().ExecuteCommand("AcquisitionStart").IsOK());
    const int kCalls = 1000 * LxTest::StormScale();
    RunThreads(4,
               [&](std::mt19937& aRandom)
               {
                   for (int i = 0; i < kCalls; ++i)
                   {
                       LxResult lResult;
                       // WaitComplete is left out: it waits for whichever
                       // run is current, which another thread may just have
                       // started and nobody is bound to stop.
                       switch (aRandom() % 3)
                       {
                       case 0:
                           lResult = lDisplay.Start(mPipeline.get(), mDevice.GetParameters());
                           EXPECT_TRUE(lResult.IsOK() || lResult.GetCode() == LxResult::STATE_ERROR);
                           break;
                       case 1:
                           EXPECT_TRUE(lDisplay.Stop(false).IsOK());
                           break;
                       default:
                           EXPECT_TRUE(lDisplay.Stop(true).IsOK());
                           break;
                       }
                   }
               });
    ExpectEverythingBack(lDisplay);
}

// The automatic stop of a MultiFrame acquisition tells a sink that stops the
// pipeline and the display thread, while the application's thread stops the
// pipeline too: nobody waits for anybody for ever.
class StoppingSink : public LxAcquisitionStateEventSink
{
public:
    StoppingSink(LxPipeline& aPipeline, LxDisplayThread& aDisplay) : mPipeline(aPipeline), mDisplay(aDisplay) {}
    void OnAcquisitionStateChanged(LxDevice*, LxStream*, unsigned int, LxAcquisitionState aState) override
    {
        if (aState == LxAcquisitionStateUnlocked)
        {
            // The storm's other threads may have stopped them already.
            (void)mPipeline.Stop();
            (void)mDisplay.Stop(true);
            ++mStops;
        }
    }
    LxPipeline& mPipeline;
    LxDisplayThread& mDisplay;
    std::atomic<int> mStops{0};
};

TEST_F(ControlStorm, AStopFromTheAutomaticStopsSinkMeetsTheApplicationsStop)
{
    Set("AcquisitionMode", "MultiFrame");
    Set("AcquisitionFrameCount", "5");
    CountingDisplay lDisplay;
    LxAcquisitionStateManager lManager(&mDevice, mStream.get(), 0);
    StoppingSink lSink(*mPipeline, lDisplay);
    ASSERT_TRUE(lManager.RegisterEventSink(&lSink).IsOK());
    for (int lRound = 0; lRound < 10 * LxTest::StormScale(); ++lRound)
    {
        SCOPED_TRACE(lRound);
        LxTest::Watchdog lWatchdog("a stop from the automatic stop's sink", std::chrono::seconds(60));
        lDisplay.mDone.store(0);
        ASSERT_TRUE(mPipeline->Start().IsOK());
        ASSERT_TRUE(lDisplay.Start(mPipeline.get(), mDevice.GetParameters()).IsOK());
        const int lStopsBefore = lSink.mStops.load();
        ASSERT_TRUE(lManager.Start().IsOK());
        // The application stops the pipeline at about the fifth frame: in
        // some rounds before the automatic stop, in others after it.
        while (lDisplay.mDone.load() < static_cast<uint64_t>(3 + lRound % 3) && lSink.mStops.load() == lStopsBefore)
        {
            std::this_thread::yield();
        }
        EXPECT_TRUE(mPipeline->Stop().IsOK());
        // A Stop of the manager waits for the automatic one under way.
        EXPECT_TRUE(lManager.Stop().IsOK());
        EXPECT_EQ(lManager.GetState(), LxAcquisitionStateUnlocked);
        ExpectEverythingBack(lDisplay);
    }
    ASSERT_TRUE(lManager.UnregisterEventSink(&lSink).IsOK());
}

// A class that does not stop the thread in its own destructor: the fault is
// logged and the thread stopped. It overrides no callback, and its pipeline
// delivers nothing, so nothing of the destroyed part is reached meanwhile.
class CarelessDisplay : public LxDisplayThread
{
};

// Destroyed with its thread running, a derived class has lost its members
// to a thread that may still call it: the process ends at once, naming the
// class and the fix, in every build.
TEST_F(ControlStorm, ADerivedDisplayThreadDestroyedWhileRunningEndsTheProcessNamingItsClass)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CarelessDisplay lDisplay;
            if (lDisplay.Start(mPipeline.get(), nullptr).IsOK() && lDisplay.IsRunning())
            {
                std::fputs("started\n", stderr);
            }
        },
        "started\n.*a \\(anonymous namespace\\)::CarelessDisplay was destroyed while its display thread ran; "
        "~\\(anonymous namespace\\)::CarelessDisplay\\(\\) must call Stop\\(true\\)");

    // A class that stops its thread itself goes quietly.
    LxTest::LogCapture lLog;
    {
        CountingDisplay lDisplay;
        ASSERT_TRUE(lDisplay.Start(mPipeline.get(), nullptr).IsOK());
    }
    for (const QxUtilsLib::LogRecord& lRecord : lLog.GetRecords())
    {
        EXPECT_NE(lRecord.mPriority, QxUtilsLib::PriorityError) << lRecord.mMessage;
    }
}

// Callbacks handed over as an object cannot outlive the display thread: it
// may be destroyed while it runs, and every buffer still goes back.
TEST_F(ControlStorm, ADisplayThreadWithCallbacksMayBeDestroyedWhileRunning)
{
    LxTest::Watchdog lWatchdog("a display thread with callbacks, destroyed while running");
    LxTest::LogCapture lLog;
    ASSERT_TRUE(mPipeline->Start().IsOK());
    ASSERT_TRUE(mDevice.StreamEnable().IsOK());
    ASSERT_TRUE(Features().ExecuteCommand("AcquisitionStart").IsOK());
    std::atomic<uint64_t> lRetrieved{0};
    std::atomic<uint64_t> lDone{0};
    {
        LxDisplayThreadCallbacks lCallbacks;
        lCallbacks.mOnBufferRetrieved = [&lRetrieved](LxBuffer*) { ++lRetrieved; };
        lCallbacks.mOnBufferDone = [&lDone](LxBuffer* aBuffer) { lDone += aBuffer != nullptr ? 1 : 0; };
        LxDisplayThread lDisplay(std::move(lCallbacks));
        ASSERT_TRUE(lDisplay.Start(mPipeline.get(), nullptr).IsOK());
        while (lDone.load() < 20)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(lDisplay.IsRunning());
    }
    const uint64_t lAfter = lDone.load();
    EXPECT_GE(lRetrieved.load(), lAfter);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(lDone.load(), lAfter) << "no callback after the destructor";
    EXPECT_TRUE(Features().ExecuteCommand("AcquisitionStop").IsOK());
    EXPECT_TRUE(mDevice.StreamDisable().IsOK());
    EXPECT_TRUE(mPipeline->Stop().IsOK());
    EXPECT_EQ(mPipeline->GetBufferCounts().mInApplication, 0u);
    for (const QxUtilsLib::LogRecord& lRecord : lLog.GetRecords())
    {
        EXPECT_NE(lRecord.mPriority, QxUtilsLib::PriorityError) << lRecord.mMessage;
    }
}

// Everything at once: Start, Stop and Reset of the pipeline (which sends the
// display thread OnStop and OnReset), Start and Stop of the display thread
// and of the state manager, settings of the display thread, feature writes
// and fault switches of the camera, from four threads.
TEST_F(ControlStorm, RandomControlFromFourThreads)
{
    LxTest::Watchdog lWatchdog("the control storm", LxTest::StormLimit());
    // Refusals are logged; they are expected here and kept off the terminal.
    LxTest::LogCapture lLog;
    CountingDisplay lDisplay;
    lDisplay.SetBufferLogErrorEnabled(true);
    lDisplay.SetDisplayChunkDataEnabled(true);
    LxAcquisitionStateManager lManager(&mDevice, mStream.get(), 0);
    const char* const kPatterns[] = {"Off", "GreyHorizontalRamp", "ColorBar"};
    const char* const kModes[] = {"Continuous", "MultiFrame", "SingleFrame"};
    const int kCalls = 1500 * LxTest::StormScale();
    RunThreads(4,
               [&](std::mt19937& aRandom)
               {
                   // Any call may fail against what the other threads do at
                   // the same time; the test checks that nothing breaks or is lost.
                   for (int i = 0; i < kCalls; ++i)
                   {
                       switch (aRandom() % 12)
                       {
                       case 0:
                           (void)mPipeline->Start();
                           break;
                       case 1:
                           (void)mPipeline->Stop();
                           break;
                       case 2:
                           (void)mPipeline->Reset();
                           break;
                       case 3:
                           (void)lDisplay.Start(mPipeline.get(), mDevice.GetParameters());
                           break;
                       case 4:
                           (void)lDisplay.Stop((aRandom() & 1) != 0);
                           break;
                       case 5:
                           (void)lManager.Start();
                           break;
                       case 6:
                           (void)lManager.Stop();
                           break;
                       case 7:
                           lDisplay.SetTargetFPS(aRandom() % 100);
                           lDisplay.SetKeepPartialImagesEnabled((aRandom() & 1) != 0);
                           lDisplay.ResetStatistics();
                           break;
                       case 8:
                           // Refused while the device is locked; that is an answer too.
                           (void)Features().SetEnumValue("AcquisitionMode", kModes[aRandom() % 3]);
                           (void)Features().SetIntegerValue("AcquisitionFrameCount", 1 + aRandom() % 5);
                           break;
                       case 9:
                           (void)Features().SetEnumValue("TestPattern", kPatterns[aRandom() % 3]);
                           break;
                       case 10:
                           (void)Features().SetIntegerValue("FaultMissingPacketsInterval", aRandom() % 4);
                           (void)Features().SetIntegerValue("FaultSkippedBlockIDInterval", aRandom() % 4);
                           break;
                       default:
                           if (LxBuffer* lLatest = lDisplay.RetrieveLatestBuffer())
                           {
                               EXPECT_NE(lLatest->GetDataPointer(), nullptr);
                               lDisplay.ReleaseLatestBuffer();
                           }
                           break;
                       }
                   }
               });
    ExpectEverythingBack(lDisplay, &lManager);
}

} // namespace
