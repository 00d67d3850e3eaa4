// Streaming from a real GigE Vision peer (Aravis's fake camera) through the
// SDK's pipeline: every buffer accounted for, the statistics texts, a lossy
// link and a camera that disappears.

#include "FakeCameraTest.h"

#include "Fixtures/ProgramRun.h"

#include <LxAppUtils/LxDisplayThread.h>
#include <LxAppUtils/LxStreamInfo.h>
#include <LxAravis/LxAravis.h>
#include <LxSdk/LxPipeline.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using LxAravisTest::FakeCameraTest;
using testing::HasSubstr;
using testing::MatchesRegex;

// Generous: the machine may be loaded by others.
constexpr uint32_t kRetrieveTimeoutMs = 10000;
constexpr auto kGiveUp = std::chrono::seconds(60);

class AravisStream : public FakeCameraTest
{
protected:
    void SetUp() override
    {
        FakeCameraTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        ASSERT_TRUE(mDevice.Connect("127.0.0.1").IsOK());
        LxGenParameterArray& lParameters = *mDevice.GetParameters();
        // Small images at the camera's highest rate keep the runs short.
        ASSERT_TRUE(lParameters.SetIntegerValue("Width", Width()).IsOK());
        ASSERT_TRUE(lParameters.SetIntegerValue("Height", Width()).IsOK());
        ASSERT_TRUE(lParameters.SetFloatValue("AcquisitionFrameRate", FrameRate()).IsOK());
        mStream = mDevice.CreateStream();
        ASSERT_NE(mStream, nullptr);
        ASSERT_TRUE(mStream->Open(&mDevice).IsOK());
        mPipeline = std::make_unique<LxPipeline>(mStream.get());
        ASSERT_TRUE(mPipeline->SetBufferCount(kBuffers).IsOK());
    }

    void TearDown() override
    {
        if (mPipeline)
        {
            EXPECT_TRUE(mPipeline->Stop().IsOK());
        }
        if (mStream)
        {
            EXPECT_TRUE(mStream->Close().IsOK());
        }
    }

    virtual int64_t Width() const { return 64; }
    virtual double FrameRate() const { return 1000.0; }

    void Start()
    {
        ASSERT_TRUE(mPipeline->Start().IsOK());
        ASSERT_TRUE(mDevice.StreamEnable().IsOK());
        ASSERT_TRUE(mDevice.GetParameters()->ExecuteCommand("AcquisitionStart").IsOK());
    }

    void Stop()
    {
        EXPECT_TRUE(mDevice.GetParameters()->ExecuteCommand("AcquisitionStop").IsOK());
        EXPECT_TRUE(mDevice.StreamDisable().IsOK());
        EXPECT_TRUE(mPipeline->Stop().IsOK());
    }

    void ExpectEveryBufferHome()
    {
        const LxPipelineBufferCounts lCounts = mPipeline->GetBufferCounts();
        EXPECT_EQ(lCounts.Total(), kBuffers);
        EXPECT_EQ(lCounts.mInStream, 0u);
        EXPECT_EQ(lCounts.mInApplication, 0u);
        EXPECT_EQ(mStream->GetQueuedBufferCount(), 0u);
    }

    int64_t Statistic(const char* aName)
    {
        int64_t lValue = -1;
        EXPECT_TRUE(mStream->GetParameters()->GetIntegerValue(aName, lValue).IsOK()) << aName;
        return lValue;
    }

    static constexpr uint32_t kBuffers = 16;
    LxAravisDevice mDevice;
    std::unique_ptr<LxStream> mStream;
    std::unique_ptr<LxPipeline> mPipeline;
};

TEST_F(AravisStream, AThousandBuffersComeBackWithTheirImagesInPlace)
{
    std::set<const LxBuffer*> lBuffers;
    std::set<const uint8_t*> lMemory;
    for (int lRun = 0; lRun < 2; ++lRun)
    {
        SCOPED_TRACE(lRun == 0 ? "first run" : "after a restart");
        Start();
        const int lCount = lRun == 0 ? 1000 : 100;
        uint64_t lLastID = 0;
        uint64_t lLastReception = 0;
        int lFailed = 0;
        for (int lIndex = 0; lIndex < lCount; ++lIndex)
        {
            LxBuffer* lBuffer = nullptr;
            LxResult lOperation;
            ASSERT_TRUE(mPipeline->RetrieveNextBuffer(&lBuffer, kRetrieveTimeoutMs, &lOperation).IsOK())
                << "buffer " << lIndex;
            lBuffers.insert(lBuffer);
            lMemory.insert(lBuffer->GetDataPointer());
            lFailed += lOperation.IsFailure() ? 1 : 0;
            if (lOperation.IsOK())
            {
                const LxImage* lImage = lBuffer->GetImage();
                EXPECT_EQ(lBuffer->GetPayloadType(), LxPayloadTypeImage);
                EXPECT_EQ(lImage->GetWidth(), 64u);
                EXPECT_EQ(lImage->GetHeight(), 64u);
                EXPECT_EQ(lImage->GetPixelType(), LxPixelMono8);
                // The camera wrote into the pipeline's own memory.
                EXPECT_EQ(lImage->GetDataPointer(), lBuffer->GetDataPointer());
                EXPECT_EQ(lBuffer->GetPayloadSize(), 64u * 64u);
                // 16-bit block IDs run 1..65535 and wrap to 1: each is ahead
                // of the one before.
                const uint64_t lStep = (lBuffer->GetBlockID() + 0xFFFF - lLastID) % 0xFFFF;
                EXPECT_TRUE(lLastID == 0 || (lStep > 0 && lStep < 0x8000))
                    << lLastID << " then " << lBuffer->GetBlockID();
                EXPECT_FALSE(lBuffer->IsExtendedID());
                EXPECT_GE(lBuffer->GetReceptionTime(), lLastReception);
                EXPECT_GT(lBuffer->GetTimestamp(), 0u);
                lLastID = lBuffer->GetBlockID();
                lLastReception = lBuffer->GetReceptionTime();
            }
            ASSERT_TRUE(mPipeline->ReleaseBuffer(lBuffer).IsOK());
        }
        // Loopback loses next to nothing, also on a loaded machine.
        EXPECT_LE(lFailed, lCount / 10);
        EXPECT_GE(Statistic("BlockCount"), lCount);
        Stop();
        ExpectEveryBufferHome();
    }
    // Only the pipeline's buffers, and their memory, ever came back.
    EXPECT_LE(lBuffers.size(), kBuffers);
    EXPECT_LE(lMemory.size(), kBuffers);
}

TEST_F(AravisStream, StatisticsLinesTellWhatTheStreamDoes)
{
    LxStreamInfo lInfo(mStream.get());
    EXPECT_EQ(lInfo.GetStatistics(0), "GVSP/UDP Stream: 0 images    N/A FPS    N/A Mbps*     Display: N/A FPS");
    Start();
    for (int lIndex = 0; lIndex < 300; ++lIndex)
    {
        LxBuffer* lBuffer = nullptr;
        ASSERT_TRUE(mPipeline->RetrieveNextBuffer(&lBuffer, kRetrieveTimeoutMs).IsOK());
        EXPECT_TRUE(mPipeline->ReleaseBuffer(lBuffer).IsOK());
    }
    const std::string lStatistics = lInfo.GetStatistics(25).GetString();
    EXPECT_THAT(lStatistics, MatchesRegex("GVSP/UDP Stream: [0-9]+ images    [0-9]+\\.[0-9][0-9] FPS    "
                                          "[0-9]+\\.[0-9][0-9] Mbps\\*     Display: 25 FPS"));
    double lRate = 0.0;
    double lBandwidth = 0.0;
    ASSERT_TRUE(mStream->GetParameters()->GetFloatValue("AcquisitionRate", lRate).IsOK());
    ASSERT_TRUE(mStream->GetParameters()->GetFloatValue("Bandwidth", lBandwidth).IsOK());
    EXPECT_GT(lRate, 0.0);
    // Bits per second of 64 x 64 Mono8 images at that rate, give or take
    // the window's edges.
    EXPECT_NEAR(lBandwidth / (lRate * 64 * 64 * 8), 1.0, 0.2);
    Stop();
    // Loopback loses nothing on a machine that keeps up; a loaded one may.
    const int64_t lErrors = Statistic("ErrorCount");
    EXPECT_THAT(lInfo.GetErrors().GetString(),
                MatchesRegex("Error count: " + std::to_string(lErrors) + "    Last error: " +
                             (lErrors == 0 ? std::string("N/A") : std::string("[A-Z_]+"))));
    // A loaded machine may miss or drop frames: the warnings say which, as
    // the counters have it, and name nothing a GigE Vision stream cannot have.
    const std::string lWarnings = lInfo.GetWarnings(false).GetString();
    EXPECT_THAT(lWarnings, MatchesRegex("Warnings: (N/A|[a-zA-Z ,]+)"));
    for (const auto& [lWord, lCounter] : std::vector<std::pair<std::string, const char*>>{
             {"resends", "ResendPacketRequested"},
             {"missing block IDs", "BlockIDsMissing"},
             {"pipeline dropped images", "PipelineBlocksDropped"}})
    {
        EXPECT_EQ(lWarnings.find(lWord) != std::string::npos, Statistic(lCounter) > 0) << lWarnings;
    }
    for (const char* lNever : {"device dropped images", "partial lines missing", "full lines missing"})
    {
        EXPECT_EQ(lWarnings.find(lNever), std::string::npos) << lWarnings;
    }
    EXPECT_TRUE(mStream->GetParameters()->ExecuteCommand("ResetStatistics").IsOK());
    EXPECT_EQ(Statistic("BlockCount"), 0);
}

// Counts what a display thread is handed: failed buffers must never be shown.
class CountingDisplay : public LxDisplayThread
{
public:
    std::atomic<int> mRetrieved{0};
    std::atomic<int> mFailed{0};
    std::atomic<int> mShown{0};
    std::atomic<int> mShownFailed{0};

    // A destructor has nobody to tell of a failed stop.
    ~CountingDisplay() override { (void)Stop(true); }

protected:
    void OnBufferRetrieved(LxBuffer* aBuffer) override
    {
        ++mRetrieved;
        mFailed += aBuffer->GetOperationResult().IsFailure() ? 1 : 0;
    }
    void OnBufferDisplay(LxBuffer* aBuffer) override
    {
        ++mShown;
        mShownFailed += aBuffer->GetOperationResult().IsFailure() ? 1 : 0;
    }
};

// Counts the failed blocks the stream hands out (the aborts of a stop are
// no blocks).
struct FailureCounter : LxStreamEventSink
{
    std::atomic<int64_t> mFailed{0};
    void OnBufferRetrieved(LxBuffer* aBuffer) override
    {
        const uint32_t lCode = aBuffer->GetOperationResult().GetCode();
        mFailed += lCode != LxResult::OK && lCode != LxResult::ABORTED ? 1 : 0;
    }
};

// 20 of every thousand packets are lost on the way.
class AravisLossyStream : public AravisStream
{
protected:
    int LossPerThousand() const override { return 20; }
    // 45 packets per image: most images lose one.
    int64_t Width() const override { return 256; }
    double FrameRate() const override { return 200.0; }

    // Streams through a display thread until it has seen aCount buffers.
    void RunDisplay(CountingDisplay& aDisplay, int aCount)
    {
        ASSERT_TRUE(mStream->RegisterEventSink(&mFailures).IsOK());
        aDisplay.SetTargetFPS(1000);
        ASSERT_TRUE(aDisplay.Start(mPipeline.get(), mDevice.GetParameters()).IsOK());
        Start();
        const auto lDeadline = std::chrono::steady_clock::now() + kGiveUp;
        while (aDisplay.mRetrieved.load() < aCount && std::chrono::steady_clock::now() < lDeadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_GE(aDisplay.mRetrieved.load(), aCount);
        // Blocks that come after the pipeline's stop (a packet socket hands
        // over the last ones up to 5 ms late) find no buffer, rightly.
        mDroppedWhileRunning = Statistic("PipelineBlocksDropped");
        EXPECT_TRUE(mDevice.GetParameters()->ExecuteCommand("AcquisitionStop").IsOK());
        EXPECT_TRUE(mDevice.StreamDisable().IsOK());
        EXPECT_TRUE(aDisplay.Stop(false).IsOK());
        EXPECT_TRUE(mPipeline->Stop().IsOK());
        EXPECT_TRUE(aDisplay.WaitComplete().IsOK());
        EXPECT_TRUE(mStream->UnregisterEventSink(&mFailures).IsOK());
        ExpectEveryBufferHome();
    }

    FailureCounter mFailures;
    int64_t mDroppedWhileRunning = -1;
};

TEST_F(AravisLossyStream, ResendsFollowTheCameraAndCanBeAskedFor)
{
    // Aravis asks for resends only where the camera says it answers them;
    // the fake does not, so a frame never waits for packets that never come.
    bool lResend = true;
    ASSERT_TRUE(mStream->GetParameters()->GetBooleanValue("PacketResend", lResend).IsOK());
    EXPECT_FALSE(lResend);
    ASSERT_TRUE(mStream->GetParameters()->SetBooleanValue("PacketResend", true).IsOK());
    ASSERT_TRUE(mStream->GetParameters()->GetBooleanValue("PacketResend", lResend).IsOK());
    EXPECT_TRUE(lResend);
    CountingDisplay lDisplay;
    RunDisplay(lDisplay, 100);
    EXPECT_GT(Statistic("ResendPacketRequested"), 0);
    LxStreamInfo lInfo(mStream.get());
    EXPECT_THAT(lInfo.GetWarnings(false).GetString(), HasSubstr("resends"));
    // Aravis's fake camera does not answer resend requests, so images stay
    // incomplete: they are reported, and the display thread's error filter
    // keeps them off the screen.
    EXPECT_GT(lDisplay.mFailed.load(), 0);
    EXPECT_EQ(Statistic("ErrorCount"), mFailures.mFailed.load());
    EXPECT_EQ(lDisplay.mShownFailed.load(), 0);
    EXPECT_GT(lDisplay.mShown.load(), 0);
}

// Aravis's own counters of a run, as arv-camera-test prints them when it ends.
std::map<std::string, double> PeerCounters(const std::string& aOutput)
{
    std::map<std::string, double> lCounters;
    std::istringstream lLines(aOutput);
    std::string lLine;
    while (std::getline(lLines, lLine))
    {
        const size_t lEqual = lLine.find(" = ");
        if (lLine.rfind("n_", 0) == 0 && lEqual != std::string::npos)
        {
            lCounters[lLine.substr(0, lLine.find(' '))] = std::stod(lLine.substr(lEqual + 3));
        }
    }
    return lCounters;
}

TEST_F(AravisLossyStream, CountersAgreeWithArvCameraTestOnTheSameLoss)
{
    const std::string kPeer = "/usr/bin/arv-camera-test-0.8";
    ASSERT_TRUE(std::filesystem::exists(kPeer)) << "arv-camera-test-0.8 comes with the Debian package aravis-tools";
    CountingDisplay lDisplay;
    const auto lStart = std::chrono::steady_clock::now();
    RunDisplay(lDisplay, 600);
    const double lOurSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lStart).count();
    const double lBlocks = double(Statistic("BlockCount"));
    const double lFailed = double(Statistic("ErrorCount"));
    // Each counter counts what its name says: the blocks handed out, the
    // failed among them (as the display thread saw them), the blocks that
    // found no buffer (none: the buffers hold 80 ms of frames and nothing
    // waits for resends), the resends asked for (none: the camera answers
    // none, so Aravis asks for none).
    EXPECT_EQ(Statistic("ErrorCount"), mFailures.mFailed.load());
    EXPECT_EQ(lDisplay.mFailed.load(), mFailures.mFailed.load());
    EXPECT_EQ(mDroppedWhileRunning, 0);
    EXPECT_EQ(Statistic("ResendPacketRequested"), 0);
    // The peer needs the camera's control channel.
    mPipeline.reset();
    EXPECT_TRUE(mStream->Close().IsOK());
    mStream.reset();
    EXPECT_TRUE(mDevice.Disconnect().IsOK());

    // The peer on the same camera with the same settings, receiving as our
    // stream does (Aravis's packet socket, the default of both as root).
    const LxTest::RunResult lPeer = LxTest::RunProgram(
        kPeer, {"-n", LxAravisTest::FakeCamera::kAddress, "-w", std::to_string(Width()), "-h",
                std::to_string(Width()), "-f", std::to_string(int(FrameRate())), "--duration=3"});
    std::map<std::string, double> lTheirs = PeerCounters(lPeer.mOut);
    ASSERT_TRUE(lTheirs.count("n_completed_buffers") && lTheirs.count("n_failures")) << lPeer.mOut << lPeer.mErr;
    const double lTheirBlocks = lTheirs["n_completed_buffers"] + lTheirs["n_failures"];
    ASSERT_GT(lTheirBlocks, 0.0) << lPeer.mOut;
    // The same camera and loss: about as many blocks a second and about the
    // same share of them failed; the bounds leave room for what a loaded
    // machine's timing does to two runs one after the other.
    EXPECT_GT((lBlocks / lOurSeconds) / (lTheirBlocks / 3.0), 0.5) << lPeer.mOut;
    EXPECT_NEAR(lFailed / lBlocks, lTheirs["n_failures"] / lTheirBlocks, 0.3) << lPeer.mOut;
    EXPECT_EQ(lTheirs["n_resend_requests"], 0.0);
    EXPECT_EQ(lTheirs["n_underruns"], 0.0);
}

TEST_F(AravisLossyStream, WithoutResendsMissingPacketsAreReportedAndNotShown)
{
    ASSERT_TRUE(mStream->GetParameters()->SetBooleanValue("PacketResend", false).IsOK());
    ASSERT_TRUE(mStream->GetParameters()->SetIntegerValue("FrameRetention", 20000).IsOK());
    CountingDisplay lDisplay;
    RunDisplay(lDisplay, 100);
    EXPECT_EQ(Statistic("ResendPacketRequested"), 0);
    EXPECT_GT(lDisplay.mFailed.load(), 0);
    EXPECT_GT(Statistic("PacketsMissing"), 0);
    // The display thread's error filter keeps failed buffers off the screen.
    EXPECT_EQ(lDisplay.mShownFailed.load(), 0);
    EXPECT_EQ(Statistic("ErrorCount"), mFailures.mFailed.load());
    LxStreamInfo lInfo(mStream.get());
    EXPECT_THAT(lInfo.GetErrors().GetString(), MatchesRegex("Error count: [1-9][0-9]*    Last error: "
                                                            "(MISSING_PACKETS|TIMEOUT)"));
}

TEST_F(AravisStream, ACameraThatDisappearsEndsTheStreamCleanly)
{
    Start();
    for (int lIndex = 0; lIndex < 50; ++lIndex)
    {
        LxBuffer* lBuffer = nullptr;
        ASSERT_TRUE(mPipeline->RetrieveNextBuffer(&lBuffer, kRetrieveTimeoutMs).IsOK());
        EXPECT_TRUE(mPipeline->ReleaseBuffer(lBuffer).IsOK());
    }
    mCamera->Kill();
    // The control channel's heartbeat notices within seconds.
    const auto lDeadline = std::chrono::steady_clock::now() + kGiveUp;
    while (mDevice.IsConnected() && std::chrono::steady_clock::now() < lDeadline)
    {
        LxBuffer* lBuffer = nullptr;
        if (mPipeline->RetrieveNextBuffer(&lBuffer, 100).IsOK())
        {
            EXPECT_TRUE(mPipeline->ReleaseBuffer(lBuffer).IsOK());
        }
    }
    EXPECT_FALSE(mDevice.IsConnected());
    EXPECT_TRUE(mDevice.IsControlLost());
    // The rate and the bandwidth cover the last second: a dead camera's are
    // 0 (noticing the loss took longer than that).
    for (const char* lCounter : {"AcquisitionRate", "Bandwidth"})
    {
        double lValue = -1.0;
        EXPECT_TRUE(mStream->GetParameters()->GetFloatValue(lCounter, lValue).IsOK());
        EXPECT_EQ(lValue, 0.0) << lCounter;
    }
    const LxResult lStop = mDevice.GetParameters()->ExecuteCommand("AcquisitionStop");
    EXPECT_TRUE(lStop.IsFailure());
    EXPECT_FALSE(lStop.GetDescription().IsEmpty());
    EXPECT_TRUE(mPipeline->Stop().IsOK());
    ExpectEveryBufferHome();
}

} // namespace
