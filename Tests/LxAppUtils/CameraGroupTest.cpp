// The camera group: how frames of several cameras are matched into sets (the
// matcher on its own, with the times given), and the group itself on
// virtual cameras triggered in step, one of which may die.

#include "Fixtures/Watchdog.h"
#include "Group/SetMatcher.h"

#include <LxAppUtils/LxAcquisitionStateManager.h>
#include <LxAppUtils/LxCameraGroup.h>
#include <LxAppUtils/LxDisplayThread.h>
#include <LxSdk/LxSdk.h>
#include <LxVirtualCamera/LxVirtualCamera.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using LxAppUtilsLib::SetMatcher;

constexpr uint64_t kWindowUs = 10000;

LxCameraGroupFrame Frame(uint64_t aBlockID, uint64_t aReceptionUs, bool aComplete = true)
{
    LxCameraGroupFrame lFrame;
    lFrame.mBlockID = aBlockID;
    lFrame.mReceptionUs = aReceptionUs;
    lFrame.mComplete = aComplete;
    return lFrame;
}

// One step of a matcher script: a trigger, a camera's frame, a camera's end,
// or the time passing.
struct Step
{
    enum Kind
    {
        Trigger,
        Arrive,
        End,
        Expire,
    } mKind;
    uint64_t mTimeUs = 0;
    uint32_t mCamera = 0;
    uint64_t mBlockID = 0;
    bool mComplete = true;
};

struct MatchCase
{
    const char* mName;
    bool mTriggered;
    std::vector<Step> mSteps;
    // Per closed set, in closing order: its index and whether it is complete.
    std::vector<std::pair<uint64_t, bool>> mClosed;
    uint64_t mUnmatched;
};

std::vector<LxCameraGroupSet> RunScript(SetMatcher& aMatcher, const std::vector<Step>& aSteps)
{
    std::vector<LxCameraGroupSet> lClosed;
    for (const Step& lStep : aSteps)
    {
        switch (lStep.mKind)
        {
        case Step::Trigger:
            aMatcher.OnTrigger(lStep.mTimeUs, lClosed);
            break;
        case Step::Arrive:
            aMatcher.OnFrame(lStep.mCamera, Frame(lStep.mBlockID, lStep.mTimeUs, lStep.mComplete), false, lClosed);
            break;
        case Step::End:
            aMatcher.OnCameraEnded(lStep.mCamera, lClosed);
            break;
        case Step::Expire:
            aMatcher.Expire(lStep.mTimeUs, lClosed);
            break;
        }
    }
    return lClosed;
}

Step T(uint64_t aTimeUs)
{
    return {Step::Trigger, aTimeUs};
}
Step F(uint32_t aCamera, uint64_t aBlockID, uint64_t aTimeUs, bool aComplete = true)
{
    return {Step::Arrive, aTimeUs, aCamera, aBlockID, aComplete};
}
Step E(uint32_t aCamera)
{
    return {Step::End, 0, aCamera};
}
Step X(uint64_t aTimeUs)
{
    return {Step::Expire, aTimeUs};
}

TEST(SetMatcher, MatchesFramesToTheirTriggers)
{
    const std::vector<MatchCase> lCases = {
        {"two triggers answered in any order", true,
         {T(1000), F(0, 1, 1500), F(1, 7, 1800), T(50000), F(1, 8, 50300), F(0, 2, 50100)},
         {{1, true}, {2, true}},
         0},
        // Camera 1's frame of the second trigger is lost on the way (its
        // block ID 2 never comes): block 3 counts on to the third trigger
        // though the second set still waits, and the second closes
        // incomplete when its window passes.
        {"a lost frame's block ID is counted over", true,
         {T(1000), F(0, 1, 1100), F(1, 1, 1200), T(3000), T(5000), F(0, 2, 3100), F(1, 3, 5200), F(0, 3, 5300),
          X(3000 + kWindowUs + 1)},
         {{1, true}, {3, true}, {2, false}},
         0},
        // Camera 1 never answered the second trigger (no block ID used):
        // once that set has passed, its next frame goes to the oldest set
        // waiting for it.
        {"a trigger the camera missed", true,
         {T(1000), F(0, 1, 1100), F(1, 1, 1200), T(20000), F(0, 2, 20100), T(40000), F(0, 3, 40100),
          F(1, 2, 40200)},
         {{1, true}, {2, false}, {3, true}},
         0},
        // Camera 1 ignores the second trigger while its set still waits:
        // counting on would land there, the camera's delay says the third.
        {"a trigger the camera ignored while its set waits", true,
         {T(1000), F(0, 1, 1100), F(1, 1, 1200), T(3000), F(0, 2, 3100), T(5000), F(0, 3, 5100), F(1, 2, 5200),
          X(3000 + kWindowUs + 1)},
         {{1, true}, {3, true}, {2, false}},
         0},
        // The first frames answer the last trigger before them; the next
        // ones count on from there.
        {"first frames go to the last trigger before them", true,
         {T(1000), T(3000), F(0, 1, 3500), F(1, 1, 3600), T(5000), F(0, 2, 5500), F(1, 2, 5600)},
         {{2, true}, {3, true}},
         0},
        {"a frame after its window fits no set", true,
         {T(1000), F(0, 1, 1100), F(1, 1, 1000 + kWindowUs + 5)},
         {{1, false}},
         1},
        {"a frame before any trigger fits no set", true, {F(0, 1, 500), T(1000)}, {}, 1},
        {"a failed frame makes its set incomplete", true,
         {T(1000), F(0, 1, 1100), F(1, 1, 1200, false)},
         {{1, false}},
         0},
        // The end closes the set that waited for the camera, incomplete; the
        // sets after it expect the other camera alone.
        {"a camera that ends", true,
         {T(1000), F(0, 1, 1100), E(1), T(3000), F(0, 2, 3100), F(1, 2, 3200)},
         {{1, false}, {2, true}},
         0},
        {"free-running frames within the window", false,
         {F(0, 5, 1000), F(1, 9, 3000), F(1, 10, 40000), F(0, 6, 40000 + kWindowUs / 2)},
         {{1, true}, {2, true}},
         0},
        // Stream threads may reach the matcher in another order than their
        // frames arrived.
        {"free-running frames told out of order", false, {F(1, 9, 3000), F(0, 5, 2500)}, {{1, true}}, 0},
        {"free-running frames too far apart", false,
         {F(0, 5, 1000), F(1, 9, 1000 + kWindowUs + 1)},
         {{1, false}},
         0},
    };
    for (const MatchCase& lCase : lCases)
    {
        SCOPED_TRACE(lCase.mName);
        SetMatcher lMatcher(2, lCase.mTriggered, kWindowUs);
        const std::vector<LxCameraGroupSet> lClosed = RunScript(lMatcher, lCase.mSteps);
        ASSERT_EQ(lClosed.size(), lCase.mClosed.size());
        uint64_t lComplete = 0;
        for (size_t lIndex = 0; lIndex < lClosed.size(); ++lIndex)
        {
            EXPECT_EQ(lClosed[lIndex].mIndex, lCase.mClosed[lIndex].first) << "closed set " << lIndex;
            EXPECT_EQ(lClosed[lIndex].mComplete, lCase.mClosed[lIndex].second) << "closed set " << lIndex;
            lComplete += lClosed[lIndex].mComplete ? 1 : 0;
        }
        EXPECT_EQ(lMatcher.GetStatistics().mCompleteSets, lComplete);
        EXPECT_EQ(lMatcher.GetStatistics().mIncompleteSets, lClosed.size() - lComplete);
        EXPECT_EQ(lMatcher.GetStatistics().mUnmatchedFrames, lCase.mUnmatched);
    }
}

TEST(SetMatcher, SpreadIsTheRangeOfReceptionTimes)
{
    SetMatcher lMatcher(3, true, kWindowUs);
    const std::vector<LxCameraGroupSet> lClosed =
        RunScript(lMatcher, {T(1000), F(2, 1, 1400), F(0, 1, 1100), F(1, 1, 1250), T(5000), F(0, 2, 5010),
                             F(1, 2, 5900), F(2, 2, 5020)});
    ASSERT_EQ(lClosed.size(), 2u);
    EXPECT_EQ(lClosed[0].mSpreadUs, 300u);
    EXPECT_EQ(lClosed[0].mOpenedUs, 1000u);
    EXPECT_EQ(lClosed[0].mFrames[2].mReceptionUs, 1400u);
    EXPECT_EQ(lClosed[1].mSpreadUs, 890u);
    const LxCameraGroupStatistics& lStatistics = lMatcher.GetStatistics();
    EXPECT_EQ(lStatistics.mTriggers, 2u);
    EXPECT_EQ(lStatistics.mLastSpreadUs, 890u);
    EXPECT_EQ(lStatistics.mMaxSpreadUs, 890u);
    EXPECT_DOUBLE_EQ(lStatistics.mMeanSpreadUs, 595.0);
}

TEST(SetMatcher, FlushClosesWhatIsOpenAndCountingOnSurvivesTheBlockIDWrap)
{
    SetMatcher lMatcher(2, true, 1000000);
    std::vector<Step> lSteps = {T(1000), F(0, 65535, 1100), F(1, 100, 1200), T(2000), T(3000),
                                // Camera 0's block 1 follows 65535 (0 is skipped) and was
                                // lost with the second trigger's frame.
                                F(0, 2, 3100), F(1, 102, 3200)};
    std::vector<LxCameraGroupSet> lClosed = RunScript(lMatcher, lSteps);
    ASSERT_EQ(lClosed.size(), 2u);
    EXPECT_EQ(lClosed[1].mIndex, 3u);
    EXPECT_TRUE(lClosed[1].mComplete);
    lMatcher.Flush(lClosed);
    ASSERT_EQ(lClosed.size(), 3u);
    EXPECT_EQ(lClosed[2].mIndex, 2u);
    EXPECT_FALSE(lClosed[2].mComplete);
}

// Records what the group tells; lets a test wait for a count of sets.
class GroupRecorder : public LxCameraGroupEventSink
{
public:
    void OnSetClosed(const LxCameraGroupSet& aSet) override
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mSets.push_back(aSet);
        mChanged.notify_all();
    }
    void OnCameraEnded(uint32_t aCamera, const LxString& aName) override
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mEnded.emplace_back(aCamera, aName.GetString());
        mChanged.notify_all();
    }
    bool WaitForSets(size_t aCount)
    {
        std::unique_lock<std::mutex> lLock(mMutex);
        return mChanged.wait_for(lLock, std::chrono::seconds(60), [&] { return mSets.size() >= aCount; });
    }
    // A camera opened again: its device is open, nothing of it runs. The
    // settings it lost are put back here; the first aFailures calls refuse.
    LxResult OnCameraReopened(uint32_t aCamera, const LxString&, uint64_t aGapUs) override
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        ++mReopened;
        mGapUs = aGapUs;
        mChanged.notify_all();
        if (mReopenFailures > 0)
        {
            --mReopenFailures;
            return LxResult(LxResult::GENERIC_ERROR, "not yet");
        }
        EXPECT_FALSE(mGroup->IsCameraStreaming(aCamera));
        return mGroup->GetPipeline(aCamera)->GetStream()->GetDevice()->GetParameters()->SetIntegerValue("Width", 32);
    }
    bool WaitForEnd()
    {
        std::unique_lock<std::mutex> lLock(mMutex);
        return mChanged.wait_for(lLock, std::chrono::seconds(60), [&] { return !mEnded.empty(); });
    }
    void ExpectReopen(LxCameraGroup* aGroup, uint32_t aFailures)
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mGroup = aGroup;
        mReopenFailures = aFailures;
    }
    uint32_t GetReopened()
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        return mReopened;
    }
    uint64_t GetGapUs()
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        return mGapUs;
    }
    std::vector<LxCameraGroupSet> GetSets()
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        return mSets;
    }
    std::vector<std::pair<uint32_t, std::string>> GetEnded()
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        return mEnded;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<LxCameraGroupSet> mSets;
    std::vector<std::pair<uint32_t, std::string>> mEnded;
    LxCameraGroup* mGroup = nullptr;
    uint32_t mReopenFailures = 0;
    uint32_t mReopened = 0;
    uint64_t mGapUs = 0;
};

// Counts the frames a camera's display thread was handed.
class CountingDisplay : public LxDisplayThread
{
public:
    ~CountingDisplay() override { (void)Stop(true); }
    uint64_t GetDone() const { return mDone.load(); }
    uint32_t GetLastWidth() const { return mLastWidth.load(); }

protected:
    void OnBufferDone(LxBuffer* aBuffer) override
    {
        mLastWidth = aBuffer->GetImage()->GetWidth();
        ++mDone;
    }

private:
    std::atomic<uint64_t> mDone{0};
    std::atomic<uint32_t> mLastWidth{0};
};

class CameraGroupVirtual : public ::testing::Test
{
protected:
    static constexpr uint32_t kCameras = 2;

    void SetUp() override
    {
        for (uint32_t lIndex = 0; lIndex < kCameras; ++lIndex)
        {
            LxVirtualDevice& lDevice = mDevices[lIndex];
            ASSERT_TRUE(lDevice.Connect("virtual").IsOK());
            ASSERT_TRUE(lDevice.GetParameters()->SetIntegerValue("Width", 64).IsOK());
            ASSERT_TRUE(lDevice.GetParameters()->SetIntegerValue("Height", 48).IsOK());
            mStreams[lIndex] = lDevice.CreateStream();
            ASSERT_TRUE(mStreams[lIndex]->Open(&lDevice).IsOK());
            ASSERT_TRUE(mGroup.AddCamera(LxString("cam" + std::to_string(lIndex)), &lDevice,
                                         mStreams[lIndex].get(), &mDisplays[lIndex])
                            .IsOK());
        }
        ASSERT_TRUE(mGroup.RegisterEventSink(&mRecorder).IsOK());
    }

    void TearDown() override
    {
        EXPECT_TRUE(mGroup.Stop().IsOK());
        EXPECT_TRUE(mGroup.UnregisterEventSink(&mRecorder).IsOK());
        for (uint32_t lIndex = 0; lIndex < kCameras; ++lIndex)
        {
            // Every buffer is back with its pipeline (filled ones the display
            // thread had no time for wait in its output queue).
            const LxPipelineBufferCounts lCounts = mGroup.GetPipeline(lIndex)->GetBufferCounts();
            EXPECT_EQ(lCounts.mInApplication + lCounts.mInStream, 0u) << "camera " << lIndex;
            EXPECT_TRUE(mStreams[lIndex]->Close().IsOK());
        }
    }

    // Sends aCount triggers, each once the set of the one before has closed
    // and the streaming cameras' display threads are done with its frames, so
    // that a busy machine can neither let a window pass nor leave a frame
    // without a free buffer.
    void TriggerInStep(size_t aCount)
    {
        const size_t lBefore = mRecorder.GetSets().size();
        for (size_t lIndex = 1; lIndex <= aCount; ++lIndex)
        {
            ASSERT_TRUE(mGroup.Trigger().IsOK());
            ASSERT_TRUE(mRecorder.WaitForSets(lBefore + lIndex)) << "set " << lIndex << " never closed";
            for (uint32_t lCamera = 0; lCamera < kCameras; ++lCamera)
            {
                while (mGroup.IsCameraStreaming(lCamera) && mDisplays[lCamera].GetDone() < lBefore + lIndex)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        }
    }

    LxTest::Watchdog mWatchdog{"camera group on virtual cameras"};
    LxVirtualDevice mDevices[kCameras];
    std::unique_ptr<LxStream> mStreams[kCameras];
    CountingDisplay mDisplays[kCameras];
    GroupRecorder mRecorder;
    LxCameraGroup mGroup;
};

TEST_F(CameraGroupVirtual, SoftwareTriggersMakeCompleteSets)
{
    ASSERT_TRUE(mGroup.SetTrigger(LxCameraGroupTriggerSoftware).IsOK());
    // Long enough for any load: every set closes because it is complete.
    ASSERT_TRUE(mGroup.SetMatchWindow(30000000).IsOK());
    ASSERT_TRUE(mGroup.Start().IsOK());
    for (uint32_t lIndex = 0; lIndex < kCameras; ++lIndex)
    {
        LxString lMode;
        ASSERT_TRUE(mDevices[lIndex].GetParameters()->GetEnumValue("TriggerMode", lMode).IsOK());
        EXPECT_EQ(lMode, "On");
        EXPECT_EQ(mGroup.GetStateManager(lIndex)->GetState(), LxAcquisitionStateLocked);
    }
    constexpr size_t kSets = 40;
    TriggerInStep(kSets);

    const std::vector<LxCameraGroupSet> lSets = mRecorder.GetSets();
    ASSERT_EQ(lSets.size(), kSets);
    for (size_t lIndex = 0; lIndex < kSets; ++lIndex)
    {
        const LxCameraGroupSet& lSet = lSets[lIndex];
        EXPECT_EQ(lSet.mIndex, lIndex + 1);
        EXPECT_TRUE(lSet.mComplete) << "set " << lSet.mIndex;
        for (uint32_t lCamera = 0; lCamera < kCameras; ++lCamera)
        {
            // One frame per trigger: block IDs count with the sets.
            EXPECT_EQ(lSet.mFrames[lCamera].mBlockID, lIndex + 1) << "set " << lSet.mIndex;
            EXPECT_GE(lSet.mFrames[lCamera].mReceptionUs, lSet.mOpenedUs);
        }
    }
    const LxCameraGroupStatistics lStatistics = mGroup.GetStatistics();
    EXPECT_EQ(lStatistics.mTriggers, kSets);
    EXPECT_EQ(lStatistics.mCompleteSets, kSets);
    EXPECT_EQ(lStatistics.mIncompleteSets, 0u);
    EXPECT_EQ(lStatistics.mLastSpreadUs, lSets.back().mSpreadUs);
    EXPECT_GE(lStatistics.mMaxSpreadUs, lStatistics.mLastSpreadUs);

    ASSERT_TRUE(mGroup.Stop().IsOK());
    for (uint32_t lIndex = 0; lIndex < kCameras; ++lIndex)
    {
        // The display thread saw every frame; the camera is as it was.
        EXPECT_EQ(mDisplays[lIndex].GetDone(), kSets) << "camera " << lIndex;
        LxString lMode;
        ASSERT_TRUE(mDevices[lIndex].GetParameters()->GetEnumValue("TriggerMode", lMode).IsOK());
        EXPECT_EQ(lMode, "Off");
        EXPECT_EQ(mGroup.GetStateManager(lIndex)->GetState(), LxAcquisitionStateUnlocked);
    }
}

TEST_F(CameraGroupVirtual, ACameraThatDiesEndsAloneAndTheOtherGoesOn)
{
    ASSERT_TRUE(mGroup.SetTrigger(LxCameraGroupTriggerSoftware).IsOK());
    ASSERT_TRUE(mGroup.SetMatchWindow(30000000).IsOK());
    ASSERT_TRUE(mGroup.Start().IsOK());
    TriggerInStep(5);

    ASSERT_TRUE(mDevices[1].Disconnect().IsOK());
    ASSERT_TRUE(mRecorder.WaitForEnd());
    const std::vector<std::pair<uint32_t, std::string>> lEnded = mRecorder.GetEnded();
    ASSERT_EQ(lEnded.size(), 1u);
    EXPECT_EQ(lEnded[0].first, 1u);
    EXPECT_EQ(lEnded[0].second, "cam1");
    EXPECT_TRUE(mGroup.HasCameraEnded(1));
    EXPECT_FALSE(mGroup.IsCameraStreaming(1));
    EXPECT_FALSE(mGroup.HasCameraEnded(0));
    EXPECT_TRUE(mGroup.IsCameraStreaming(0));

    TriggerInStep(5);
    const std::vector<LxCameraGroupSet> lSets = mRecorder.GetSets();
    ASSERT_EQ(lSets.size(), 10u);
    for (size_t lIndex = 5; lIndex < lSets.size(); ++lIndex)
    {
        EXPECT_TRUE(lSets[lIndex].mComplete) << "set " << lSets[lIndex].mIndex;
        EXPECT_FALSE(lSets[lIndex].mExpected[1]);
        EXPECT_TRUE(lSets[lIndex].mFrames[0].mPresent);
    }
    EXPECT_EQ(mGroup.GetStatistics().mCompleteSets, 10u);
}

TEST_F(CameraGroupVirtual, ALostCameraWithAReconnectIDIsOpenedAgainAndRejoins)
{
    ASSERT_TRUE(mGroup.SetTrigger(LxCameraGroupTriggerSoftware).IsOK());
    ASSERT_TRUE(mGroup.SetMatchWindow(30000000).IsOK());
    ASSERT_EQ(mGroup.SetReconnectID(kCameras, "virtual").GetCode(), LxResult::INVALID_PARAMETER);
    ASSERT_TRUE(mGroup.SetReconnectID(1, "virtual").IsOK());
    EXPECT_EQ(mGroup.GetReconnectID(1), "virtual");
    // The first attempt's settings are refused: the camera is closed and
    // tried again.
    mRecorder.ExpectReopen(&mGroup, 1);
    ASSERT_TRUE(mGroup.Start().IsOK());
    EXPECT_EQ(mGroup.SetReconnectID(1, "").GetCode(), LxResult::STATE_ERROR);
    TriggerInStep(3);

    ASSERT_TRUE(mDevices[1].Disconnect().IsOK());
    ASSERT_TRUE(mRecorder.WaitForEnd());
    // Triggers go on for the other while the lost one is waited for.
    while (mGroup.GetCameraReconnects(1) == 0)
    {
        ASSERT_TRUE(mGroup.Trigger().IsOK());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(mRecorder.GetReopened(), 2u);
    EXPECT_GT(mRecorder.GetGapUs(), 0u);
    EXPECT_FALSE(mGroup.HasCameraEnded(1));
    EXPECT_EQ(mGroup.GetCameraEnd(1), LxCameraGroupEndNone);
    EXPECT_FALSE(mGroup.IsCameraReopening(1));
    // Trigger mode, display thread and acquisition are back; the sets
    // opened from now on wait for both again.
    LxString lMode;
    ASSERT_TRUE(mDevices[1].GetParameters()->GetEnumValue("TriggerMode", lMode).IsOK());
    EXPECT_EQ(lMode, "On");
    const size_t lBefore = mRecorder.GetSets().size();
    const uint64_t lDoneBefore = mDisplays[1].GetDone();
    for (int lIndex = 0; lIndex < 3; ++lIndex)
    {
        ASSERT_TRUE(mGroup.Trigger().IsOK());
        ASSERT_TRUE(mRecorder.WaitForSets(lBefore + lIndex + 1));
        while (mDisplays[1].GetDone() < lDoneBefore + lIndex + 1)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const std::vector<LxCameraGroupSet> lSets = mRecorder.GetSets();
    for (size_t lIndex = lBefore; lIndex < lSets.size(); ++lIndex)
    {
        EXPECT_TRUE(lSets[lIndex].mExpected[1]);
        EXPECT_TRUE(lSets[lIndex].mComplete) << "set " << lSets[lIndex].mIndex;
    }
    // Its frames come with the settings the sink put back before it streamed.
    EXPECT_EQ(mDisplays[1].GetLastWidth(), 32u);
}

TEST_F(CameraGroupVirtual, ACameraWithoutFramesIsEndedWithTheReason)
{
    // Far longer than a frame period of the other camera, on any machine.
    ASSERT_TRUE(mGroup.SetFrameTimeout(3000).IsOK());
    ASSERT_TRUE(mGroup.SetReconnectID(1, "virtual").IsOK());
    ASSERT_TRUE(mDevices[1].GetParameters()->SetEnumValue("TriggerMode", "On").IsOK());
    LxString lWhy;
    EXPECT_EQ(mGroup.DiagnoseNoFrames(1, &lWhy), LxNoFramesTriggerMode);
    EXPECT_EQ(mGroup.DiagnoseNoFrames(0), LxNoFramesNotStarted);
    ASSERT_TRUE(mGroup.Start().IsOK());
    EXPECT_EQ(mGroup.DiagnoseNoFrames(0, &lWhy), LxNoFramesUnknown);
    EXPECT_EQ(lWhy, "the camera answers and is not in trigger mode, but sends nothing");
    ASSERT_TRUE(mRecorder.WaitForEnd());

    LxString lReason;
    EXPECT_EQ(mGroup.GetCameraEnd(1, &lReason), LxCameraGroupEndNoFrames);
    EXPECT_EQ(lReason.GetString().rfind("no frame for 3 s: the camera waits for triggers (TriggerMode is On", 0), 0u)
        << lReason.GetString();
    // Its own trigger mode would stop it again: it is not opened anew.
    EXPECT_FALSE(mGroup.IsCameraReopening(1));
    EXPECT_EQ(mGroup.GetCameraEnd(0, &lReason), LxCameraGroupEndNone);
    EXPECT_EQ(lReason, "");
    EXPECT_TRUE(mGroup.IsCameraStreaming(0));
    // Its acquisition is stopped after the sinks heard of the end.
    while (mGroup.GetStateManager(1)->GetState() != LxAcquisitionStateUnlocked)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(mGroup.SetFrameTimeout(0).GetCode(), LxResult::STATE_ERROR);
}

TEST_F(CameraGroupVirtual, FreeRunningCamerasAreGroupedByTime)
{
    for (LxVirtualDevice& lDevice : mDevices)
    {
        ASSERT_TRUE(lDevice.GetParameters()->SetFloatValue("AcquisitionFrameRate", 50.0).IsOK());
    }
    // A window far longer than a frame period: however late one camera's
    // stream thread runs, its frames pair with the other's in order.
    ASSERT_TRUE(mGroup.SetMatchWindow(30000000).IsOK());
    ASSERT_TRUE(mGroup.Start().IsOK());
    ASSERT_TRUE(mRecorder.WaitForSets(5));
    ASSERT_TRUE(mGroup.Stop().IsOK());
    const std::vector<LxCameraGroupSet> lSets = mRecorder.GetSets();
    ASSERT_GE(lSets.size(), 5u);
    for (size_t lIndex = 0; lIndex < 5; ++lIndex)
    {
        const LxCameraGroupSet& lSet = lSets[lIndex];
        EXPECT_TRUE(lSet.mComplete) << "set " << lSet.mIndex;
        EXPECT_EQ(lSet.mFrames[0].mBlockID, lIndex + 1);
        EXPECT_EQ(lSet.mFrames[1].mBlockID, lIndex + 1);
        EXPECT_EQ(lSet.mSpreadUs, std::max(lSet.mFrames[0].mReceptionUs, lSet.mFrames[1].mReceptionUs) -
                                      std::min(lSet.mFrames[0].mReceptionUs, lSet.mFrames[1].mReceptionUs));
    }
    EXPECT_EQ(mGroup.GetStatistics().mTriggers, 0u);
}

TEST_F(CameraGroupVirtual, RefusesWhatItCannotDo)
{
    LxVirtualDevice lOther;
    ASSERT_TRUE(lOther.Connect("virtual").IsOK());
    std::unique_ptr<LxStream> lClosed = lOther.CreateStream();
    EXPECT_EQ(mGroup.AddCamera("x", nullptr, lClosed.get(), nullptr).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(mGroup.AddCamera("x", &lOther, lClosed.get(), nullptr).GetCode(), LxResult::INVALID_PARAMETER);
    ASSERT_TRUE(lClosed->Open(&lOther).IsOK());
    EXPECT_EQ(mGroup.AddCamera("cam0", &lOther, lClosed.get(), nullptr).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(mGroup.AddCamera("", &lOther, lClosed.get(), nullptr).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(mGroup.AddCamera("x", &lOther, lClosed.get(), &mDisplays[0]).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(mGroup.AddCamera("x", &mDevices[0], mStreams[0].get(), nullptr).GetCode(),
              LxResult::INVALID_PARAMETER);
    EXPECT_EQ(mGroup.SetMatchWindow(0).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(mGroup.SetTrigger(static_cast<LxCameraGroupTrigger>(7)).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(mGroup.Trigger().GetCode(), LxResult::STATE_ERROR);
    EXPECT_EQ(mGroup.GetCameraCount(), kCameras);
    EXPECT_EQ(mGroup.GetPipeline(kCameras), nullptr);
    EXPECT_EQ(mGroup.GetCameraName(kCameras), "");

    ASSERT_TRUE(mGroup.Start().IsOK());
    EXPECT_EQ(mGroup.Start().GetCode(), LxResult::STATE_ERROR);
    EXPECT_EQ(mGroup.AddCamera("x", &lOther, lClosed.get(), nullptr).GetCode(), LxResult::STATE_ERROR);
    EXPECT_EQ(mGroup.SetTrigger(LxCameraGroupTriggerSoftware).GetCode(), LxResult::STATE_ERROR);
    // Started without software triggers.
    EXPECT_EQ(mGroup.Trigger().GetCode(), LxResult::STATE_ERROR);
    ASSERT_TRUE(mGroup.Stop().IsOK());
    EXPECT_TRUE(lClosed->Close().IsOK());

    LxCameraGroup lEmpty;
    EXPECT_EQ(lEmpty.Start().GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_TRUE(lEmpty.Stop().IsOK());
}

TEST_F(CameraGroupVirtual, AFailedStartNamesTheCameraAndLeavesNothingRunning)
{
    // The second camera cannot take software triggers.
    LxGenEnum* lSource = mDevices[1].GetParameters()->GetEnum("TriggerSource");
    ASSERT_NE(lSource, nullptr);
    lSource->SetWriteHook([](int64_t) { return LxResult(LxResult::ACCESS_DENIED, "no"); });
    ASSERT_TRUE(mGroup.SetTrigger(LxCameraGroupTriggerSoftware).IsOK());
    const LxResult lResult = mGroup.Start();
    EXPECT_EQ(lResult.GetCode(), LxResult::ACCESS_DENIED);
    EXPECT_EQ(lResult.GetDescription().GetString().rfind("camera cam1: ", 0), 0u) << lResult.GetDescription().GetString();
    EXPECT_FALSE(mGroup.IsStarted());
    for (uint32_t lIndex = 0; lIndex < kCameras; ++lIndex)
    {
        EXPECT_FALSE(mGroup.GetPipeline(lIndex)->IsStarted());
        EXPECT_FALSE(mDisplays[lIndex].IsRunning());
        LxString lMode;
        ASSERT_TRUE(mDevices[lIndex].GetParameters()->GetEnumValue("TriggerMode", lMode).IsOK());
        EXPECT_EQ(lMode, "Off") << "camera " << lIndex;
    }
}

} // namespace
