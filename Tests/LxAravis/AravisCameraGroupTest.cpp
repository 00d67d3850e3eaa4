// lxview running two fake GigE Vision cameras (127.0.0.1 and 127.0.0.2) as
// a camera group inside the test program's private network: triggered in
// step, one of them killed while the other goes on, one restarted and taken
// back with --reconnect, one that sends nothing named with the reason.

#include "FakeCameraTest.h"

#include "Fixtures/ProgramRun.h"

#include <LxAppUtils/LxCameraGroup.h>
#include <LxAppUtils/LxDisplayThread.h>
#include <LxAravis/LxAravisDevice.h>
#include <LxSdk/LxBlockID.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace
{

using LxAravisTest::FakeCamera;
using LxTest::RunResult;
using testing::HasSubstr;
using testing::MatchesRegex;

// The complete sets of the last "Sets:" line in aOut, -1 before the first.
long LastCompleteSets(const std::string& aOut)
{
    const size_t lAt = aOut.rfind("] Sets: ");
    return lAt == std::string::npos ? -1 : std::strtol(aOut.c_str() + lAt + 8, nullptr, 10);
}

const std::string kLxView = std::string(LX_TEST_BINARY_DIR) + "/bin/lxview";

class AravisCameraGroup : public LxAravisTest::FakeCameraTest
{
protected:
    void SetUp() override
    {
        FakeCameraTest::SetUp();
        mSecond = std::make_unique<FakeCamera>("127.0.0.2", "GRP2");
        ASSERT_TRUE(mSecond->IsReady()) << mSecond->GetError();
    }

    // The JSON objects of aPath of the given type.
    static std::vector<nlohmann::json> Objects(const std::string& aPath, const std::string& aType)
    {
        std::vector<nlohmann::json> lObjects;
        std::ifstream lFile(aPath);
        for (std::string lLine; std::getline(lFile, lLine);)
        {
            nlohmann::json lObject = nlohmann::json::parse(lLine);
            if (lObject["type"] == aType)
            {
                lObjects.push_back(lObject);
            }
        }
        return lObjects;
    }

    std::unique_ptr<FakeCamera> mSecond;
    const std::string mJson = std::string(LX_TEST_BINARY_DIR) + "/group-stats-" + std::to_string(getpid()) + ".json";
};

TEST_F(AravisCameraGroup, TwoCamerasTriggeredInStepGiveCompleteSets)
{
    const RunResult lRun =
        // Small frames, so that the fake camera (which answers a trigger on
        // the next tick of its own frame clock) is never still sending one
        // when the next trigger comes, even on a busy machine.
        LxTest::RunProgram(kLxView, {"--device", "127.0.0.1", "--device", "127.0.0.2", "--width", "64", "--height",
                                     "64", "--trigger", "software", "--trigger-rate", "10", "--frames", "500",
                                     "--stats-json", mJson});
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    EXPECT_THAT(lRun.mOut, HasSubstr("lxview: 127.0.0.1: Aravis Fake camera, serial GV01"));
    EXPECT_THAT(lRun.mOut, HasSubstr("lxview: 127.0.0.2: Aravis Fake camera, serial GRP2"));
    EXPECT_THAT(lRun.mOut, HasSubstr("] 127.0.0.2: Display: "));
    EXPECT_THAT(lRun.mOut, HasSubstr("Summary 127.0.0.1: "));
    EXPECT_THAT(lRun.mOut, HasSubstr("Summary 127.0.0.2: "));
    EXPECT_THAT(lRun.mOut, HasSubstr("Group: 500 frames received from every camera; every camera streamed to the end"));

    const std::vector<nlohmann::json> lSummaries = Objects(mJson, "summary");
    ASSERT_EQ(lSummaries.size(), 2u);
    for (const nlohmann::json& lSummary : lSummaries)
    {
        EXPECT_GE(lSummary["display"]["received"].get<uint64_t>(), 500u) << lSummary.dump();
        EXPECT_TRUE(lSummary["allbuffersback"].get<bool>());
    }
    const std::vector<nlohmann::json> lSets = Objects(mJson, "setsummary");
    ASSERT_EQ(lSets.size(), 1u);
    const nlohmann::json& lGroup = lSets[0];
    // Nearly every trigger makes a complete set. The fake camera looks for
    // AcquisitionStart only every 100 ms and answers a trigger on the next
    // tick of its own 25 Hz frame clock; starved of the processor (a busy
    // machine, a sanitizer's build) it now and then merges two triggers into
    // one frame, and the first trigger or the last ones may find it not
    // streaming: those make the few incomplete sets allowed (one in twenty),
    // and must not shift the sets after them. At 10 Hz a trigger period
    // holds two and a half of the fake's ticks. The fake's tick is its own
    // (no feature sets it, and nothing counts the triggers it merged), so a
    // run at a fixed rate cannot be exact; triggers paced by the sets are
    // (TriggersPacedBySetsGiveEverySetComplete).
    const uint64_t lComplete = lGroup["complete"].get<uint64_t>();
    const uint64_t lIncomplete = lGroup["incomplete"].get<uint64_t>();
    EXPECT_GE(lComplete, 475u) << lGroup.dump();
    EXPECT_LE(lIncomplete * 20, lComplete + lIncomplete) << lGroup.dump();
    EXPECT_EQ(lComplete + lIncomplete, lGroup["triggers"].get<uint64_t>()) << lGroup.dump();
    // The spread is reported, and no set holds frames of two triggers: its
    // frames lie within one trigger period (100 ms at 10 Hz) of each other.
    const double lMax = lGroup["spreadms"]["max"].get<double>();
    EXPECT_GE(lMax, lGroup["spreadms"]["mean"].get<double>());
    EXPECT_LT(lMax, 1000.0 / 10) << lGroup.dump();
    EXPECT_TRUE(lGroup["ended"].empty());
    std::remove(mJson.c_str());
}

// Keeps the closed sets; lets the test wait for a count of them.
class SetRecorder : public LxCameraGroupEventSink
{
public:
    void OnSetClosed(const LxCameraGroupSet& aSet) override
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mSets.push_back(aSet);
        mChanged.notify_all();
    }
    bool WaitForSets(size_t aCount)
    {
        std::unique_lock<std::mutex> lLock(mMutex);
        return mChanged.wait_for(lLock, std::chrono::seconds(60), [&] { return mSets.size() >= aCount; });
    }
    std::vector<LxCameraGroupSet> GetSets()
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        return mSets;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<LxCameraGroupSet> mSets;
};

TEST_F(AravisCameraGroup, TriggersPacedBySetsGiveEverySetComplete)
{
    // The fake camera keeps one software trigger at a time and answers it on
    // the next tick of its own clock, so two triggers within a tick make one
    // frame. A trigger sent once the set of the one before has closed finds
    // that one answered already: however busy the machine, no trigger is
    // merged, and every set is complete.
    LxAravisDevice lDevices[2];
    std::unique_ptr<LxStream> lStreams[2];
    LxDisplayThread lDisplays[2];
    LxCameraGroup lGroup;
    SetRecorder lRecorder;
    const char* lAddresses[] = {"127.0.0.1", "127.0.0.2"};
    for (int lIndex = 0; lIndex < 2; ++lIndex)
    {
        ASSERT_TRUE(lDevices[lIndex].Connect(lAddresses[lIndex]).IsOK());
        ASSERT_TRUE(lDevices[lIndex].GetParameters()->SetIntegerValue("Width", 64).IsOK());
        ASSERT_TRUE(lDevices[lIndex].GetParameters()->SetIntegerValue("Height", 64).IsOK());
        lStreams[lIndex] = lDevices[lIndex].CreateStream();
        ASSERT_TRUE(lStreams[lIndex]->Open(&lDevices[lIndex]).IsOK());
        ASSERT_TRUE(lGroup.AddCamera(lAddresses[lIndex], &lDevices[lIndex], lStreams[lIndex].get(),
                                     &lDisplays[lIndex])
                        .IsOK());
    }
    ASSERT_TRUE(lGroup.SetTrigger(LxCameraGroupTriggerSoftware).IsOK());
    // A window no load outlasts: a set closes because it is complete.
    ASSERT_TRUE(lGroup.SetMatchWindow(30000000).IsOK());
    ASSERT_TRUE(lGroup.RegisterEventSink(&lRecorder).IsOK());
    ASSERT_TRUE(lGroup.Start().IsOK());
    constexpr size_t kSets = 500;
    for (size_t lIndex = 1; lIndex <= kSets; ++lIndex)
    {
        ASSERT_TRUE(lGroup.Trigger().IsOK()) << "trigger " << lIndex;
        ASSERT_TRUE(lRecorder.WaitForSets(lIndex)) << "set " << lIndex << " never closed";
    }
    ASSERT_TRUE(lGroup.Stop().IsOK());
    ASSERT_TRUE(lGroup.UnregisterEventSink(&lRecorder).IsOK());

    const std::vector<LxCameraGroupSet> lSets = lRecorder.GetSets();
    ASSERT_EQ(lSets.size(), kSets);
    for (size_t lIndex = 0; lIndex < kSets; ++lIndex)
    {
        ASSERT_TRUE(lSets[lIndex].mComplete) << "set " << lSets[lIndex].mIndex;
        for (int lCamera = 0; lCamera < 2 && lIndex > 0; ++lCamera)
        {
            // One frame per trigger: each camera's block IDs follow each other
            // (over the wrap of its 16-bit counter too).
            ASSERT_TRUE(LxFollowsBlockID(lSets[lIndex - 1].mFrames[lCamera].mBlockID,
                                         lSets[lIndex].mFrames[lCamera].mBlockID, false))
                << "set " << lSets[lIndex].mIndex << ", camera " << lCamera;
        }
    }
    const LxCameraGroupStatistics lStatistics = lGroup.GetStatistics();
    EXPECT_EQ(lStatistics.mTriggers, kSets);
    EXPECT_EQ(lStatistics.mCompleteSets, kSets);
    EXPECT_EQ(lStatistics.mIncompleteSets, 0u);
    EXPECT_EQ(lStatistics.mUnmatchedFrames, 0u);
    EXPECT_GE(lStatistics.mMaxSpreadUs, lStatistics.mMeanSpreadUs);
    for (int lIndex = 0; lIndex < 2; ++lIndex)
    {
        EXPECT_TRUE(lStreams[lIndex]->Close().IsOK());
    }
}

TEST_F(AravisCameraGroup, OneCameraKilledEndsAloneAndTheSummarySaysWhich)
{
    bool lKilled = false;
    const RunResult lRun = LxTest::RunProgram(
        kLxView,
        {"--device", "127.0.0.1", "--device", "127.0.0.2", "--trigger", "software", "--trigger-rate", "20",
         "--frames", "300", "--stats-json", mJson},
        [&](const std::string& aOut, pid_t)
        {
            // Once the sets run, the second camera loses its power.
            if (!lKilled && aOut.find("Sets: ") != std::string::npos)
            {
                lKilled = true;
                mSecond->Kill();
            }
        });
    ASSERT_TRUE(lKilled) << lRun.mOut;
    EXPECT_EQ(lRun.mStatus, 1) << lRun.mErr;
    EXPECT_THAT(lRun.mErr, HasSubstr("lxview: 127.0.0.2 stopped answering; its stream ended, the others go on"));
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped 127.0.0.2: the camera stopped answering"));
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped 127.0.0.1: 300 frames received from every camera"));
    EXPECT_THAT(lRun.mOut, HasSubstr("Group: 300 frames received from every camera; ended early: 127.0.0.2"));

    const std::vector<nlohmann::json> lSets = Objects(mJson, "setsummary");
    ASSERT_EQ(lSets.size(), 1u);
    EXPECT_EQ(lSets[0]["ended"], nlohmann::json::array({"127.0.0.2"}));
    // The sets after the end expect the first camera alone, and it goes on:
    // of its 300 frames, those after the end (the camera needs some seconds
    // to be found gone: two unanswered triggers, each after the transport's
    // retries) make complete sets.
    EXPECT_GE(lSets[0]["complete"].get<uint64_t>(), 80u) << lSets[0].dump();
    for (const nlohmann::json& lSummary : Objects(mJson, "summary"))
    {
        if (lSummary["groupcamera"] == "127.0.0.1")
        {
            EXPECT_GE(lSummary["display"]["received"].get<uint64_t>(), 300u);
            EXPECT_EQ(lSummary["stopcode"], "frames");
        }
        else
        {
            EXPECT_EQ(lSummary["stopcode"], "camera-lost");
        }
    }
    std::remove(mJson.c_str());
}

TEST_F(AravisCameraGroup, ARestartedCameraRejoinsWithReconnectWhileTheOtherGoesOn)
{
    bool lKilled = false;
    std::thread lRestart;
    long lCompleteAtReturn = -1;
    const RunResult lRun = LxTest::RunProgram(
        kLxView,
        {"--device", "127.0.0.1", "--device", "127.0.0.2", "--width", "64", "--height", "64", "--trigger",
         "software", "--trigger-rate", "10", "--reconnect", "--duration", "120", "--stats-json", mJson},
        [&](const std::string& aOut, pid_t aPid)
        {
            if (!lKilled && LastCompleteSets(aOut) >= 5)
            {
                lKilled = true;
                mSecond->Kill();
                // Back after a while, as a camera that was switched off and on.
                lRestart = std::thread(
                    [this]
                    {
                        std::this_thread::sleep_for(std::chrono::seconds(3));
                        mSecond = std::make_unique<FakeCamera>("127.0.0.2", "GRP2");
                    });
            }
            const size_t lBack = aOut.find("127.0.0.2: Camera: back after ");
            if (lBack != std::string::npos && lCompleteAtReturn < 0)
            {
                lCompleteAtReturn = LastCompleteSets(aOut);
            }
            // Sets with both cameras again: the restarted one streams in step.
            if (lCompleteAtReturn >= 0 && LastCompleteSets(aOut) >= lCompleteAtReturn + 10)
            {
                kill(aPid, SIGINT);
            }
        });
    if (lRestart.joinable())
    {
        lRestart.join();
    }
    ASSERT_TRUE(lKilled) << lRun.mOut;
    EXPECT_EQ(lRun.mStatus, 0) << lRun.mErr;
    EXPECT_THAT(lRun.mErr, HasSubstr("lxview: 127.0.0.2 is lost; opening it again once it answers (--reconnect)\n"));
    EXPECT_THAT(lRun.mErr, MatchesRegex("(.|\n)*lxview: 127\\.0\\.0\\.2 is back after [0-9]+\\.[0-9] s without "
                                        "frames\n(.|\n)*"));
    EXPECT_THAT(lRun.mOut, HasSubstr("127.0.0.2: Camera: back after "));
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped 127.0.0.2: interrupted; back 1 time after a loss; all "));
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped 127.0.0.1: interrupted; all "));
    EXPECT_THAT(lRun.mOut, HasSubstr("Group: interrupted; every camera streamed to the end"));
    for (const nlohmann::json& lSummary : Objects(mJson, "summary"))
    {
        EXPECT_EQ(lSummary["reconnects"], lSummary["groupcamera"] == "127.0.0.2" ? 1 : 0) << lSummary.dump();
        EXPECT_EQ(lSummary["stopcode"], "interrupted");
        // The restarted camera's new block IDs count as no missing frames.
        EXPECT_LT(lSummary["display"]["missing"].get<uint64_t>(), 100u) << lSummary.dump();
    }
    // Every line, the return's too, has the documented form.
    const RunResult lCheck = LxTest::RunProgram(
        "/usr/bin/python3", {LX_TEST_SOURCE_DIR "/Tests/Scripts/ValidateJsonLines.py",
                             LX_TEST_SOURCE_DIR "/docs/lxview-stats.schema.json", mJson});
    EXPECT_EQ(lCheck.mStatus, 0) << lCheck.mOut << lCheck.mErr;
    std::remove(mJson.c_str());
}

TEST_F(AravisCameraGroup, ACameraThatSendsNothingIsNamedWithTheReason)
{
    // Another program left the second camera waiting for triggers on a line.
    {
        LxAravisDevice lOther;
        ASSERT_TRUE(lOther.Connect("127.0.0.2").IsOK());
        ASSERT_TRUE(lOther.GetParameters()->SetEnumValue("TriggerMode", "On").IsOK());
        ASSERT_TRUE(lOther.Disconnect().IsOK());
    }
    const std::vector<std::string> lBoth = {"--device", "127.0.0.1", "--device", "127.0.0.2", "--width", "64",
                                            "--height", "64", "--stats-json", mJson};
    // Shorter than the frame timeout: said at the end.
    std::vector<std::string> lArguments = lBoth;
    lArguments.insert(lArguments.end(), {"--duration", "1.5"});
    RunResult lRun = LxTest::RunProgram(kLxView, lArguments);
    EXPECT_EQ(lRun.mStatus, 1) << lRun.mOut;
    EXPECT_THAT(lRun.mErr, HasSubstr("lxview: 127.0.0.2: no frame received: the camera waits for triggers "
                                     "(TriggerMode is On"));
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped 127.0.0.2: duration reached without a frame (the camera waits for "
                                     "triggers (TriggerMode is On"));
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped 127.0.0.1: duration reached; all "));

    // Longer: the camera is ended with the reason after 5 s, the other goes on.
    lArguments = lBoth;
    lArguments.insert(lArguments.end(), {"--frames", "200", "--reconnect"});
    lRun = LxTest::RunProgram(kLxView, lArguments);
    EXPECT_EQ(lRun.mStatus, 1) << lRun.mOut;
    EXPECT_THAT(lRun.mErr, HasSubstr("lxview: 127.0.0.2: no frame for 5 s: the camera waits for triggers (TriggerMode "
                                     "is On, TriggerSource "));
    // Waiting for triggers of its own, it is not opened again.
    EXPECT_THAT(lRun.mErr, HasSubstr("; its stream ended, the others go on\n"));
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped 127.0.0.2: no frame for 5 s: the camera waits for triggers"));
    EXPECT_THAT(lRun.mOut, HasSubstr("Stopped 127.0.0.1: 200 frames received from every camera"));
    EXPECT_THAT(lRun.mOut, HasSubstr("Group: 200 frames received from every camera; ended early: 127.0.0.2"));
    for (const nlohmann::json& lSummary : Objects(mJson, "summary"))
    {
        EXPECT_EQ(lSummary["stopcode"], lSummary["groupcamera"] == "127.0.0.2" ? "no-frames" : "frames");
    }
    std::remove(mJson.c_str());
}

} // namespace
