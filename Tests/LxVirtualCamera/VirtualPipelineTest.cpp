#include "VirtualCameraFixture.h"

#include <LxSdk/LxPipeline.h>
#include <QxUtils/QxLFSR.h>

#include <mutex>
#include <string>

namespace
{

constexpr uint32_t kBufferCount = 8;

struct FormCase
{
    const char* mName;
    const char* mForm;
    bool mChunks;
    bool mInterlaced;
    LxPayloadType mPayloadType;
};

const FormCase kForms[] = {
    {"Image", "Image", false, false, LxPayloadTypeImage},
    {"ImageWithChunks", "Image", true, false, LxPayloadTypeImage},
    {"ChunkData", "ChunkData", true, false, LxPayloadTypeChunkData},
    {"MultiPart", "MultiPart", true, false, LxPayloadTypeMultiPart},
    {"InterlacedFields", "Image", false, true, LxPayloadTypeImage},
    {"H264", "H264", false, false, LxPayloadTypeH264},
};

// The camera with a pipeline of its stream, which goes before the camera stops.
class PipelineFixture : public VirtualCameraFixture
{
protected:
    void TearDown() override
    {
        if (mPipeline)
        {
            EXPECT_TRUE(mPipeline->Stop().IsOK());
        }
        VirtualCameraFixture::TearDown();
        mPipeline.reset();
    }

    std::unique_ptr<LxPipeline> mPipeline;
};

// The camera under a real pipeline, as an application runs it.
class VirtualPipeline : public PipelineFixture, public testing::WithParamInterface<FormCase>
{
protected:
    void OpenWithPipeline()
    {
        mStream = mDevice.CreateStream();
        ASSERT_TRUE(mStream->Open(&mDevice).IsOK());
        mPipeline = std::make_unique<LxPipeline>(mStream.get());
        ASSERT_TRUE(mPipeline->SetBufferCount(kBufferCount).IsOK());
    }

    void StartAll()
    {
        ASSERT_TRUE(mPipeline->Start().IsOK());
        Start();
    }

    // Stops acquisition and the pipeline, then gives back whatever is still
    // waiting: afterwards every buffer is in the pool.
    void StopAll()
    {
        Stop();
        ExpectStoppedWithEveryBufferInThePool(*mPipeline, kBufferCount);
        EXPECT_EQ(mStream->GetQueuedBufferCount(), 0u);
    }

    // Retrieves and releases aCount buffers, checking each; the block IDs
    // continue from aPreviousID, and aBlocksSinceStart counts the blocks of the
    // running acquisition (which starts with an odd field).
    void Run(const FormCase& aCase, uint32_t aCount, uint64_t& aPreviousID, uint64_t& aBlocksSinceStart)
    {
        for (uint32_t lIndex = 0; lIndex < aCount; ++lIndex)
        {
            LxBuffer* lBuffer = nullptr;
            LxResult lOperation;
            ASSERT_TRUE(mPipeline->RetrieveNextBuffer(&lBuffer, 10000, &lOperation).IsOK()) << lIndex;
            ASSERT_TRUE(lOperation.IsOK()) << lIndex << " " << lOperation.GetCodeString().GetAscii();
            EXPECT_EQ(lBuffer->GetPayloadType(), aCase.mPayloadType);
            ASSERT_EQ(lBuffer->GetBlockID(), aPreviousID + 1) << lIndex;
            aPreviousID = lBuffer->GetBlockID();
            if (aCase.mInterlaced)
            {
                const bool lOdd = aBlocksSinceStart % 2 == 0;
                EXPECT_EQ(lBuffer->GetImage()->IsInterlacedOdd(), lOdd) << lIndex;
                EXPECT_EQ(lBuffer->GetImage()->IsInterlacedEven(), !lOdd) << lIndex;
            }
            ++aBlocksSinceStart;
            if (aCase.mChunks && aCase.mPayloadType != LxPayloadTypeMultiPart)
            {
                uint32_t lSize = 0;
                const uint8_t* lLFSR = lBuffer->GetChunkRawDataByID(LxVirtualChunkIDLFSR, &lSize);
                ASSERT_NE(lLFSR, nullptr);
                EXPECT_TRUE(QxUtilsLib::LFSR::Validate(lLFSR, lSize));
            }
            if (aCase.mPayloadType == LxPayloadTypeMultiPart)
            {
                ASSERT_NE(lBuffer->GetMultiPartContainer(), nullptr);
                EXPECT_EQ(lBuffer->GetMultiPartContainer()->GetPartCount(), 3u);
            }
            if (aCase.mPayloadType == LxPayloadTypeH264)
            {
                EXPECT_GT(lBuffer->GetH264AccessUnit()->GetNALDataSize(), 0u);
            }
            if (lIndex % 100 == 0)
            {
                EXPECT_EQ(mPipeline->GetBufferCounts().Total(), kBufferCount);
                EXPECT_GE(mPipeline->GetBufferCounts().mInApplication, 1u);
            }
            ASSERT_TRUE(mPipeline->ReleaseBuffer(lBuffer).IsOK());
        }
    }
};

TEST_P(VirtualPipeline, AThousandBuffersStopAndRestartWithEveryBufferAccountedFor)
{
    const FormCase& lCase = GetParam();
    UseSmallFastCamera("64", "48");
    if (Features().SetEnumValue("PayloadForm", lCase.mForm).GetCode() == LxResult::NOT_SUPPORTED)
    {
        GTEST_SKIP() << "no H.264 encoder in this build";
    }
    Set("ChunkModeActive", lCase.mChunks ? "true" : "false");
    Set("ScanType", lCase.mInterlaced ? "Interlaced" : "Progressive");
    OpenWithPipeline();
    uint64_t lPreviousID = 0;
    uint64_t lBlocksSinceStart = 0;
    StartAll();
    Run(lCase, 1000, lPreviousID, lBlocksSinceStart);
    StopAll();
    // The stream stays open: the block IDs go on where the camera stopped,
    // past the blocks that the stop left in the pipeline's queue, and a new
    // acquisition starts again with an odd field.
    StartAll();
    LxBuffer* lBuffer = nullptr;
    ASSERT_TRUE(mPipeline->RetrieveNextBuffer(&lBuffer, 10000).IsOK());
    EXPECT_GT(lBuffer->GetBlockID(), lPreviousID);
    EXPECT_EQ(lBuffer->GetImage()->IsInterlacedOdd(), lCase.mInterlaced);
    lPreviousID = lBuffer->GetBlockID();
    lBlocksSinceStart = 1;
    ASSERT_TRUE(mPipeline->ReleaseBuffer(lBuffer).IsOK());
    Run(lCase, 100, lPreviousID, lBlocksSinceStart);
    StopAll();
    EXPECT_EQ(Integer(Statistics(), "ErrorCount"), 0);
    EXPECT_EQ(Integer(Statistics(), "BlockIDsMissing"), 0);
    EXPECT_EQ(mPipeline->GetBufferReallocations(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Camera, VirtualPipeline, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<FormCase>& aInfo)
                         { return std::string(aInfo.param.mName); });

// The application holds every buffer while the camera runs on the tick: the
// blocks that find no buffer are counted by the stream and the pipeline alike.
class VirtualPipelineRealTime : public PipelineFixture
{
protected:
    void Advance(int64_t aMs) { mTick.Advance(aMs); }

    ManualTick mTick{5000};
};

TEST_F(VirtualPipelineRealTime, BlocksFindingNoBufferAreCountedAsPipelineDrops)
{
    Set("Width", "32");
    Set("Height", "8");
    Set("AcquisitionFrameRate", "10");
    mStream = mDevice.CreateStream();
    ASSERT_TRUE(mStream->Open(&mDevice).IsOK());
    mPipeline = std::make_unique<LxPipeline>(mStream.get());
    ASSERT_TRUE(mPipeline->SetBufferCount(2).IsOK());
    ASSERT_TRUE(mPipeline->Start().IsOK());
    Start();
    std::vector<LxBuffer*> lHeld;
    for (int lIndex = 0; lIndex < 2; ++lIndex)
    {
        LxBuffer* lBuffer = nullptr;
        ASSERT_TRUE(mPipeline->RetrieveNextBuffer(&lBuffer, 10000).IsOK());
        lHeld.push_back(lBuffer);
        Advance(100);
    }
    for (int64_t lDropped = 1; lDropped <= 4; ++lDropped)
    {
        ASSERT_TRUE(WaitFor([&]() { return Integer(Statistics(), "PipelineBlocksDropped") == lDropped; }));
        Advance(100);
    }
    ASSERT_TRUE(WaitFor([&]() { return Integer(Statistics(), "PipelineBlocksDropped") == 5; }));
    EXPECT_EQ(mPipeline->GetBlocksDropped(), 5u);
    for (LxBuffer* lBuffer : lHeld)
    {
        ASSERT_TRUE(mPipeline->ReleaseBuffer(lBuffer).IsOK());
    }
    Advance(100);
    LxBuffer* lBuffer = nullptr;
    ASSERT_TRUE(mPipeline->RetrieveNextBuffer(&lBuffer, 10000).IsOK());
    EXPECT_EQ(lBuffer->GetBlockID(), 8u);
    ASSERT_TRUE(mPipeline->ReleaseBuffer(lBuffer).IsOK());
}

} // namespace
