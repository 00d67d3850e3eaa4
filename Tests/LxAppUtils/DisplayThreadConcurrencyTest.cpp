// The display thread while other threads reset the pipeline, reset the
// statistics, borrow the latest frame and change settings: nothing is lost,
// nothing is touched after it went back, and the borrowed frame stays whole.

#include "Fixtures/ScriptedStream.h"

#include <LxAppUtils/LxDisplayThread.h>
#include <LxSdk/LxGenParameterArray.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using LxTest::DisplayEvent;
using LxTest::ScriptedChunk;
using LxTest::ScriptedPayload;

namespace
{

// Runs a recording display thread over 3000 scripted payloads while one helper thread resets the
// pipeline and the statistics and another keeps borrowing the latest frame. The main thread pushes
// the payloads, waits until neither the stream nor the output queue holds any, ends both helpers
// through a shared atomic flag and then stops the display. Buffer counts are compared only after
// that, when no thread can move a buffer any more.
constexpr uint32_t kGeometryChunkID = 0x100;

// Writes each value as four bytes, highest first. BigEndian({8, 4, LxPixelMono8}) gives 12 bytes
// starting 00 00 00 08 00 00 00 04, so width, height and format lie at offsets 0, 4 and 8, where
// the test binds its parameters.
std::vector<uint8_t> BigEndian(std::initializer_list<uint32_t> aValues)
{
    std::vector<uint8_t> lBytes;
    for (uint32_t lValue : aValues)
    {
        for (int lShift = 24; lShift >= 0; lShift -= 8)
        {
            lBytes.push_back(static_cast<uint8_t>(lValue >> lShift));
        }
    }
    return lBytes;
}

// A mix of every path: progressive images, field pairs, chunk data that
// becomes an image, images with chunks, failed buffers and H.264.
std::vector<ScriptedPayload> Mix(size_t aCount)
{
    std::vector<ScriptedPayload> lPayloads;
    for (size_t lIndex = 0; lIndex < aCount; lIndex++)
    {
        ScriptedPayload lPayload;
        // IDs run from 1 to 65535 and start at 1 again, so 0 never occurs: index 65534 gives 65535
        // and index 65535 gives 1.
        lPayload.mBlockID = lIndex % 65535 + 1;
        switch (lIndex % 6)
        {
        case 0:
            break;
        case 1:
            lPayload.mInterlacedOdd = true;
            break;
        case 2:
            // Index 1 makes odd block 2 and index 2 even block 3, so the two fields of a pair
            // carry consecutive IDs.
            lPayload.mInterlacedEven = true;
            break;
        case 3:
            lPayload.mPayloadType = LxPayloadTypeChunkData;
            // The 32 image bytes are exactly the 8 x 4 one-byte pixels that the geometry chunk
            // beside them announces.
            lPayload.mChunks = {ScriptedChunk{ScriptedPayload::kImageChunkID, std::vector<uint8_t>(32, 7)},
                                ScriptedChunk{kGeometryChunkID, BigEndian({8, 4, LxPixelMono8})}};
            break;
        case 4:
            lPayload.mChunks = {ScriptedChunk{kGeometryChunkID, BigEndian({8, 4, LxPixelMono8})}};
            // This case is reached at indexes 4, 10, 16, 22 and so on; 4 and 16 fail while 10 and
            // 22 succeed, so every second one is a failed buffer.
            lPayload.mResult = lIndex % 12 == 4 ? LxResult::MISSING_PACKETS : LxResult::OK;
            break;
        case 5:
            lPayload.mPayloadType = LxPayloadTypeH264;
            lPayload.mData = {0x00, 0x00, 0x00, 0x01, 0x65, 0x88};
            break;
        }
        lPayloads.push_back(lPayload);
    }
    return lPayloads;
}

TEST(DisplayThreadConcurrency, ResetsAndBorrowsFromOtherThreadsLoseNothing)
{
    LxGenParameterArray lFeatures;
    // Each bound value is one four-byte word of the geometry chunk. A failed assertion in here
    // leaves only the lambda, and the test body goes on.
    const auto lBind = [](LxGenParameter* aParameter, uint32_t aOffset)
    {
        LxGenChunkPlace lPlace;
        lPlace.mChunkID = kGeometryChunkID;
        lPlace.mOffset = aOffset;
        lPlace.mLength = 4;
        ASSERT_TRUE(aParameter->BindToChunk(lPlace).IsOK());
    };
    lBind(lFeatures.AddInteger("ChunkWidth", "Root\\ChunkDataControl", 0), 0);
    lBind(lFeatures.AddInteger("ChunkHeight", "Root\\ChunkDataControl", 0), 4);
    LxGenEnum* lFormat = lFeatures.AddEnum("ChunkPixelFormat", "Root\\ChunkDataControl");
    lFormat->AddEntry("Mono8", LxPixelMono8);
    lBind(lFormat, 8);

    LxTest::ScriptedPipeline lRig(6);
    LxTest::RecordingDisplayThread lDisplay;
    lDisplay.SetDisplayChunkDataEnabled(true);
    lDisplay.SetBufferLogErrorEnabled(true);
    lDisplay.SetTargetFPS(1000);
    ASSERT_TRUE(lDisplay.Start(&lRig.GetPipeline(), &lFeatures).IsOK());

    std::atomic<bool> lDone{false};
    std::atomic<uint64_t> lBorrowed{0};
    std::atomic<uint64_t> lChecksum{0};
    std::thread lResetter(
        [&]
        {
            uint32_t lRound = 0;
            while (!lDone.load())
            {
                switch (lRound++ % 4)
                {
                case 0:
                    EXPECT_TRUE(lRig.GetPipeline().Reset().IsOK());
                    break;
                case 1:
                    lDisplay.ResetStatistics();
                    break;
                case 2:
                    lDisplay.SetDeinterlacing(lRound % 8 == 2 ? LxDeinterlacingBlending
                                                              : LxDeinterlacingWeavingHalf);
                    break;
                case 3:
                    lDisplay.SetTapGeometry(lRound % 8 == 3 ? LxTapGeometry_2XE_1Y : LxTapGeometryUnknown);
                    break;
                }
                std::this_thread::yield();
            }
        });
    std::thread lBorrower(
        [&]
        {
            while (!lDone.load())
            {
                // Only a non-null result is released. On null the display mutex does not stay with
                // the caller, so a release would be one too many.
                if (LxBuffer* lLatest = lDisplay.RetrieveLatestBuffer(); lLatest != nullptr)
                {
                    // While borrowed, the frame's memory is read end to end; the
                    // sanitizers report a frame that went back or is rewritten.
                    const LxImage* lImage = lLatest->GetImage();
                    uint64_t lSum = 0;
                    if (lImage->GetDataPointer() != nullptr)
                    {
                        for (uint32_t lByte = 0; lByte < lImage->GetImageSize(); lByte++)
                        {
                            lSum += lImage->GetDataPointer()[lByte];
                        }
                    }
                    lChecksum.fetch_add(lSum);
                    lDisplay.ReleaseLatestBuffer();
                    lBorrowed.fetch_add(1);
                }
                std::this_thread::yield();
            }
        });

    lRig.GetStream().Push(Mix(3000));
    // The result is kept and asserted only after both joins: returning from the test with a
    // joinable std::thread would end the whole program. Empty queues mean that the display has
    // taken every payload, though it may still be working on the last one.
    const bool lConsumed = LxTest::WaitUntil(
        [&]
        { return lRig.GetStream().GetWaitingCount() == 0 && lRig.GetPipeline().GetOutputQueueSize() == 0; });
    lDone.store(true);
    lResetter.join();
    lBorrower.join();
    ASSERT_TRUE(lConsumed);
    // The thread keeps its last processed buffer while it runs, so the count of buffers in the
    // application can be 0 only after this stop.
    ASSERT_TRUE(lDisplay.Stop(true).IsOK());

    // How many frames are finished or borrowed depends on thread timing, so the test asks for at
    // least one of each.
    EXPECT_GT(lDisplay.Count(DisplayEvent::Done), 0u);
    EXPECT_GT(lBorrowed.load(), 0u);
    const LxPipelineBufferCounts lCounts = lRig.GetPipeline().GetBufferCounts();
    EXPECT_EQ(lCounts.mInApplication, 0u);
    EXPECT_EQ(lCounts.Total(), lRig.GetBufferCount());
    // With every buffer back, the bound parameter must no longer offer a value read from a chunk.
    EXPECT_FALSE(lFeatures.GetInteger("ChunkWidth")->IsReadable());
}

} // namespace
