// The display thread on a virtual-camera pipeline, in every payload form the
// camera produces: what an application deriving from LxDisplayThread gets.

#include "Fixtures/LogCapture.h"
#include "Fixtures/ScriptedStream.h"

#include <LxAppUtils/LxDisplayThread.h>
#include <LxSdk/LxSdk.h>
#include <LxVirtualCamera/LxVirtualCamera.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using LxTest::DisplayEvent;

namespace
{

// Run waits for at least this many retrieved buffers. 24 is three times the pipeline's 8 buffers,
// so they have to be recycled during a run.
constexpr size_t kBlocks = 24;

// Tests set the camera features and the display options first and then call Run, which returns
// with the display thread stopped, so the recorded events can be read afterwards.
class DisplayThreadVirtualCamera : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDevice.Connect("virtual").IsOK());
        Set("FrameDelivery", "AsFastAsQueued");
        Set("Width", "64");
        Set("Height", "48");
    }

    void TearDown() override
    {
        // Run has normally stopped the acquisition and the display thread already. Both stops are
        // repeated for a test that ended early, and have to succeed the second time as well.
        EXPECT_TRUE(mDevice.GetParameters()->ExecuteCommand("AcquisitionStop").IsOK());
        EXPECT_TRUE(mDevice.StreamDisable().IsOK());
        ASSERT_TRUE(mDisplay.Stop(true).IsOK());
        if (mPipeline)
        {
            // Every buffer is back with the pipeline once the thread has ended.
            EXPECT_EQ(mPipeline->GetBufferCounts().mInApplication, 0u);
            EXPECT_TRUE(mPipeline->Stop().IsOK());
            // The pipeline was built on a raw pointer to the stream, so it goes before the stream
            // is closed.
            mPipeline.reset();
        }
        if (mStream)
        {
            EXPECT_TRUE(mStream->Close().IsOK());
        }
    }

    void Set(const char* aName, const char* aValue)
    {
        // The assertions leave this helper but not the calling test, which carries on with the
        // feature unset and is still reported as failed.
        LxGenParameter* lParameter = mDevice.GetParameters()->Get(LxString(aName));
        ASSERT_NE(lParameter, nullptr) << aName;
        ASSERT_TRUE(lParameter->FromString(aValue).IsOK()) << aName << " = " << aValue;
    }

    // Opens the stream, starts a pipeline, the display thread and the
    // camera, and waits until aCount buffers were retrieved.
    void Run(size_t aCount = kBlocks)
    {
        mStream = mDevice.CreateStream();
        ASSERT_TRUE(mStream->Open(&mDevice).IsOK());
        mPipeline = std::make_unique<LxPipeline>(mStream.get());
        ASSERT_TRUE(mPipeline->SetBufferCount(8).IsOK());
        ASSERT_TRUE(mPipeline->Start().IsOK());
        // The display thread is already running when the camera starts, so block 1 is the first
        // one it retrieves.
        ASSERT_TRUE(mDisplay.Start(mPipeline.get(), mDevice.GetParameters()).IsOK());
        ASSERT_TRUE(mDevice.StreamEnable().IsOK());
        ASSERT_TRUE(mDevice.GetParameters()->ExecuteCommand("AcquisitionStart").IsOK());
        // The camera goes on sending until AcquisitionStop, so more than aCount buffers may have
        // been retrieved. The tests therefore compare totals with a lower bound.
        ASSERT_TRUE(mDisplay.WaitFor(DisplayEvent::Retrieved, aCount));
        ASSERT_TRUE(mDevice.GetParameters()->ExecuteCommand("AcquisitionStop").IsOK());
        ASSERT_TRUE(mDisplay.Stop(true).IsOK());
    }

    // Members are destroyed in reverse order: the display thread goes before the pipeline, the
    // pipeline before the stream, and the stream before the device it was opened on.
    LxTest::ManualTicks mTicks{1000, 1000};
    LxVirtualDevice mDevice;
    std::unique_ptr<LxStream> mStream;
    std::unique_ptr<LxPipeline> mPipeline;
    LxTest::RecordingDisplayThread mDisplay;
};

TEST_F(DisplayThreadVirtualCamera, ProgressiveImagesAreShownInBlockOrder)
{
    mDisplay.SetBufferLogErrorEnabled(true);
    Run();
    const std::vector<DisplayEvent> lShown = mDisplay.GetEvents(DisplayEvent::Display);
    ASSERT_GE(lShown.size(), kBlocks);
    for (size_t lIndex = 0; lIndex < lShown.size(); lIndex++)
    {
        // Block IDs start at 1, so the frame at index 0 is block 1. One frame left out would shift
        // the rest and fail here.
        EXPECT_EQ(lShown[lIndex].mBlockID, lIndex + 1);
        EXPECT_EQ(lShown[lIndex].mPayloadType, LxPayloadTypeImage);
    }
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Done), mDisplay.Count(DisplayEvent::Retrieved));
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Log), 0u);
}

TEST_F(DisplayThreadVirtualCamera, InterlacedFieldsAreWovenIntoFullFrames)
{
    LxTest::LogCapture lLog(QxUtilsLib::PriorityProgress);
    mDisplay.mCaptureImages = true;
    Set("ScanType", "Interlaced");
    Run();
    const std::vector<DisplayEvent> lShown = mDisplay.GetEvents(DisplayEvent::Display);
    // Two fields make one frame: 24 blocks are 12 pairs, and the bound 24 / 2 - 1 = 11 leaves room
    // for one pair that is unfinished at the stop.
    ASSERT_GE(lShown.size(), kBlocks / 2 - 1);
    for (const DisplayEvent& lFrame : lShown)
    {
        EXPECT_EQ(lFrame.mWidth, 64u);
        EXPECT_EQ(lFrame.mHeight, 48u);
    }
    EXPECT_EQ(lLog.Count("DeinterlacingWeavingHalf: Block is not consecutive"), 0u);
    EXPECT_EQ(lLog.Count("DeinterlacingWeavingHalf: missing Odd buffer"), 0u);
}

// Frame n of the acquisition (block ID n + 1) as the camera renders it
// before it leaves the camera.
std::vector<uint8_t> Pattern(uint64_t aFrameIndex)
{
    LxImage lImage;
    // Size and format have to match what the camera sends: the 64 x 48 from SetUp in Mono8. EXPECT
    // is used because ASSERT cannot leave a function that returns a value.
    EXPECT_TRUE(lImage.Alloc(64, 48, LxPixelMono8).IsOK());
    EXPECT_TRUE(LxVirtualPattern::Render(lImage, LxVirtualTestPatternGreyDiagonalRampMoving, aFrameIndex,
                                         LxVirtualFieldFrame, 0, 0)
                    .IsOK());
    return std::vector<uint8_t>(lImage.GetDataPointer(), lImage.GetDataPointer() + lImage.GetImageSize());
}

TEST_F(DisplayThreadVirtualCamera, TapReconstructionGivesBackTheCamerasPattern)
{
    mDisplay.mCaptureImages = true;
    Set("TestPattern", "GreyDiagonalRampMoving");
    Set("DeviceTapGeometry", "Geometry_2XE_1Y");
    // The display has to be given the geometry the camera was set to, or the pixels would be put
    // back in the wrong order. The moving pattern also exposes a frame shown under another block's
    // ID.
    mDisplay.SetTapGeometry(LxTapGeometry_2XE_1Y);
    Run(4);
    const std::vector<DisplayEvent> lShown = mDisplay.GetEvents(DisplayEvent::Display);
    ASSERT_FALSE(lShown.empty());
    for (const DisplayEvent& lFrame : lShown)
    {
        // Guards the subtraction below: block ID 0 would wrap round to a huge frame index.
        ASSERT_GE(lFrame.mBlockID, 1u);
        EXPECT_EQ(lFrame.mImage, Pattern(lFrame.mBlockID - 1)) << "block " << lFrame.mBlockID;
    }
}

TEST_F(DisplayThreadVirtualCamera, WovenFramesAreTheCamerasFrames)
{
    mDisplay.mCaptureImages = true;
    Set("TestPattern", "GreyDiagonalRampMoving");
    Set("ScanType", "Interlaced");
    Run(8);
    const std::vector<DisplayEvent> lShown = mDisplay.GetEvents(DisplayEvent::Display);
    ASSERT_FALSE(lShown.empty());
    for (const DisplayEvent& lFrame : lShown)
    {
        // The even field of frame n is block 2n + 2.
        ASSERT_EQ(lFrame.mBlockID % 2, 0u);
        // Block 2 gives frame 2 / 2 - 1 = 0 and block 8 gives frame 3.
        EXPECT_EQ(lFrame.mImage, Pattern(lFrame.mBlockID / 2 - 1)) << "block " << lFrame.mBlockID;
    }
}

TEST_F(DisplayThreadVirtualCamera, ChunkDataPayloadsBecomeImagesFromTheChunkFeatures)
{
    Set("PayloadForm", "ChunkData");
    Set("ChunkModeActive", "true");
    Run();
    // The display callback is not reached, yet Done reports an image in a buffer other than the
    // retrieved one.
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Display), 0u);
    const std::vector<DisplayEvent> lDone = mDisplay.GetEvents(DisplayEvent::Done);
    ASSERT_GE(lDone.size(), kBlocks);
    const std::vector<DisplayEvent> lRetrieved = mDisplay.GetEvents(DisplayEvent::Retrieved);
    for (size_t lIndex = 0; lIndex < lDone.size(); lIndex++)
    {
        // The lists are paired by index, which holds as long as no block drops out between
        // Retrieved and Done.
        EXPECT_NE(lDone[lIndex].mBuffer, lRetrieved[lIndex].mBuffer);
        EXPECT_EQ(lDone[lIndex].mPayloadType, LxPayloadTypeImage);
    }
}

TEST_F(DisplayThreadVirtualCamera, ChunkFeaturesMakeTheOverlay)
{
    Set("ChunkModeActive", "true");
    mDisplay.SetDisplayChunkDataEnabled(true);
    Run();
    const std::vector<DisplayEvent> lOverlays = mDisplay.GetEvents(DisplayEvent::Overlay);
    ASSERT_FALSE(lOverlays.empty());
    for (const DisplayEvent& lOverlay : lOverlays)
    {
        EXPECT_NE(lOverlay.mText.find("ChunkWidth: 64\r\n"), std::string::npos) << lOverlay.mText;
        EXPECT_NE(lOverlay.mText.find("ChunkHeight: 48\r\n"), std::string::npos) << lOverlay.mText;
        EXPECT_NE(lOverlay.mText.find("ChunkPixelFormat: Mono8\r\n"), std::string::npos) << lOverlay.mText;
    }
}

TEST_F(DisplayThreadVirtualCamera, ChunkLogRecognisesTheTestPatternChunk)
{
    Set("ChunkModeActive", "true");
    mDisplay.SetBufferLogAllEnabled(true);
    mDisplay.SetChunkLogEnabled(true);
    Run(4);
    const std::vector<DisplayEvent> lLogs = mDisplay.GetEvents(DisplayEvent::Log);
    ASSERT_FALSE(lLogs.empty());
    EXPECT_NE(lLogs[0].mText.find("  Chunk ID: 0xABCD Size: 128 bytes (LFSR valid)\r\n"), std::string::npos)
        << lLogs[0].mText;
    EXPECT_NE(lLogs[0].mText.find("    ...\r\n"), std::string::npos);
}

TEST_F(DisplayThreadVirtualCamera, MultiPartBuffersAreLoggedButNotShown)
{
    Set("PayloadForm", "MultiPart");
    mDisplay.SetBufferLogAllEnabled(true);
    Run(4);
    EXPECT_EQ(mDisplay.Count(DisplayEvent::Display), 0u);
    const std::vector<DisplayEvent> lLogs = mDisplay.GetEvents(DisplayEvent::Log);
    ASSERT_FALSE(lLogs.empty());
    // rfind with position 0 tests for a prefix. Block ID 0x1 shows that logging began with the
    // first block.
    EXPECT_EQ(lLogs[0].mText.rfind("Multi-Part BlockID: 0x1 Timestamp: ", 0), 0u) << lLogs[0].mText;
    EXPECT_NE(lLogs[0].mText.find("\r\n\r\n  Part0: "), std::string::npos) << lLogs[0].mText;
}

TEST_F(DisplayThreadVirtualCamera, H264FramesAreShown)
{
    // The parameter is written directly and not through Set, because a refusal here means skipping
    // the test and not failing it.
    LxGenParameter* lForm = mDevice.GetParameters()->Get(LxString("PayloadForm"));
    if (!lForm->FromString("H264").IsOK())
    {
        GTEST_SKIP() << "the virtual camera has no H.264 encoder here";
    }
    mDisplay.SetTargetFPS(1);
    Run(8);
    const std::vector<DisplayEvent> lShown = mDisplay.GetEvents(DisplayEvent::Display);
    // With a target of 1 FPS most frames may be held back, so one shown frame is enough.
    ASSERT_FALSE(lShown.empty());
    EXPECT_EQ(lShown[0].mPayloadType, LxPayloadTypeH264);
}

TEST_F(DisplayThreadVirtualCamera, FaultsReachTheErrorLogAndTheFilter)
{
    Set("FaultMissingPacketsInterval", "4");
    Set("FaultSkippedBlockIDInterval", "7");
    mDisplay.SetBufferLogErrorEnabled(true);
    Run();
    const size_t lRetrieved = mDisplay.Count(DisplayEvent::Retrieved);
    const size_t lDone = mDisplay.Count(DisplayEvent::Done);
    // Blocks with missing packets are retrieved but do not reach Done.
    EXPECT_LT(lDone, lRetrieved);
    size_t lMissing = 0;
    size_t lFailed = 0;
    for (const DisplayEvent& lLog : mDisplay.GetEvents(DisplayEvent::Log))
    {
        lMissing += lLog.mText.rfind("Block IDs between 0x", 0) == 0 ? 1 : 0;
        lFailed += lLog.mText.find(" Result: MISSING_PACKETS") != std::string::npos ? 1 : 0;
    }
    EXPECT_GT(lMissing, 0u);
    // The failed blocks account for the whole difference. Skipped block IDs do not enter into it,
    // as no buffer was retrieved for them; they show up in lMissing.
    EXPECT_EQ(lFailed, lRetrieved - lDone);
}

} // namespace
