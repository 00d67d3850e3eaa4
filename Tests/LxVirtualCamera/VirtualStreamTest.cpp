/*
 * Runs the virtual camera through a stream's own queue and checks what comes back: block IDs,
 * payload layout, timestamps, faults, drops and statistics. A typical test sets features, opens
 * the stream with a few buffers, starts, and then takes buffers, comparing each with a pattern
 * rendered separately before queueing it again. Features that shape the payload have to be written
 * before the stream is enabled, so tests that loop over configurations stop, close and drop the
 * stream and its buffers between cases. Most tests let the camera deliver as fast as buffers are
 * queued; those about timing and drops move the tick by hand.
 */
#include "VirtualCameraFixture.h"

#include <QxUtils/QxLFSR.h>

#include <limits>
#include <mutex>
#include <string>

namespace
{

class VirtualStream : public VirtualCameraFixture
{
};

// Each case starts just below a limit, so that the wrap falls within four blocks.
TEST_F(VirtualStream, BlockIDsCountFromOneAndWrapInTheirWidth)
{
    struct Case
    {
        bool mExtended;
        uint64_t mFirst;
        std::vector<uint64_t> mExpected;
    };
    const uint64_t lMax = std::numeric_limits<uint64_t>::max();
    // After the highest ID comes 1, as 0 is not used: 65535 is followed by 1 in standard mode but
    // by 65536 in extended mode, which wraps only after the 64-bit maximum.
    const Case kCases[] = {
        {false, 1, {1, 2, 3}},
        {false, 65534, {65534, 65535, 1, 2}},
        {true, 65534, {65534, 65535, 65536, 65537}},
        {true, lMax - 1, {lMax - 1, lMax, 1, 2}},
    };
    UseSmallFastCamera();
    for (const Case& lCase : kCases)
    {
        // The mode comes first because it sets the range that SetNextBlockID accepts; lMax - 1
        // would be refused in standard mode.
        Set("GevGVSPExtendedIDMode", lCase.mExtended ? "On" : "Off");
        Open(4);
        // The first case leaves the counter alone, to show that a new camera starts at 1 by
        // itself.
        if (lCase.mFirst != 1)
        {
            ASSERT_TRUE(mDevice.SetNextBlockID(lCase.mFirst).IsOK());
        }
        Start();
        Take(static_cast<uint32_t>(lCase.mExpected.size()),
             [&](LxBuffer& aBuffer, uint32_t aIndex)
             {
                 EXPECT_EQ(aBuffer.GetBlockID(), lCase.mExpected[aIndex]) << "first " << lCase.mFirst;
                 EXPECT_EQ(aBuffer.IsExtendedID(), lCase.mExtended);
             });
        Stop();
        // Neither the wrap nor a run of IDs counts as missing IDs.
        EXPECT_EQ(Integer(Statistics(), "BlockIDsMissing"), 0);
        // The stream goes before the buffers, since it still has them in its queue and mBuffers
        // owns their memory. The next case's Open then begins with an empty list and fresh
        // statistics.
        ASSERT_TRUE(mStream->Close().IsOK());
        mStream.reset();
        mBuffers.clear();
    }
}

TEST_F(VirtualStream, CountedModesStopByThemselves)
{
    struct Case
    {
        const char* mMode;
        int64_t mFrameCount;
        uint32_t mExpected;
    };
    // The single-frame modes must ignore AcquisitionFrameCount: it is set to 5, yet one block is
    // expected.
    const Case kCases[] = {
        {"SingleFrame", 5, 1},
        {"SingleFrameReadout", 5, 1},
        {"MultiFrame", 5, 5},
        {"MultiFrameReadout", 3, 3},
    };
    UseSmallFastCamera();
    // 16 buffers are more than any count here, so a run that ends early cannot be blamed on an
    // empty queue.
    Open(16);
    for (const Case& lCase : kCases)
    {
        Set("AcquisitionMode", lCase.mMode);
        ASSERT_TRUE(Features().SetIntegerValue("AcquisitionFrameCount", lCase.mFrameCount).IsOK());
        // The statistics run on across starts of the same stream, so each mode is measured as a
        // difference.
        const int64_t lBefore = Integer(Statistics(), "BlockCount");
        // Twice: each start of a counted mode delivers the count again.
        for (int lRun = 0; lRun < 2; ++lRun)
        {
            Start();
            Take(lCase.mExpected,
                 [](LxBuffer& aBuffer, uint32_t) { EXPECT_TRUE(aBuffer.GetOperationResult().IsOK()); });
            // Buffers are queued, yet nothing more comes.
            EXPECT_EQ(Next(200), nullptr) << lCase.mMode;
            // Take has queued every buffer again, so all 16 are back. One fewer would mean that
            // the camera had filled another.
            EXPECT_EQ(mStream->GetQueuedBufferCount(), 16u);
            Stop();
        }
        EXPECT_EQ(Integer(Statistics(), "BlockCount") - lBefore, 2 * int64_t(lCase.mExpected)) << lCase.mMode;
    }
    // Continuous goes on past any frame count.
    Set("AcquisitionMode", "Continuous");
    Start();
    // 20 blocks is more than the frame count still set (3) and more than the 16 buffers, so
    // buffers are reused on the way.
    Take(20, [](LxBuffer&, uint32_t) {});
}

// Uses an odd width, a packed format and a shifted region together, so that errors in line padding
// or offsets change the bytes.
TEST_F(VirtualStream, ImagePayloadIsTheMovingPattern)
{
    UseSmallFastCamera("61", "7");
    Set("PixelFormat", "Mono12p");
    Set("TestPattern", "PseudoRandom");
    Set("OffsetX", "3");
    Set("OffsetY", "5");
    Set("AcquisitionFrameRate", "50");
    // Three buffers for six frames, so each is filled twice and the second filling must replace
    // the first completely.
    Open(3);
    Start();
    uint64_t lPreviousTimestamp = 0;
    Take(6,
         [&](LxBuffer& aBuffer, uint32_t aIndex)
         {
             ASSERT_TRUE(aBuffer.GetOperationResult().IsOK());
             EXPECT_EQ(aBuffer.GetPayloadType(), LxPayloadTypeImage);
             EXPECT_FALSE(aBuffer.HasChunks());
             const LxImage* lImage = aBuffer.GetImage();
             EXPECT_EQ(lImage->GetWidth(), 61u);
             EXPECT_EQ(lImage->GetHeight(), 7u);
             EXPECT_EQ(lImage->GetPixelType(), LxPixelMono12p);
             EXPECT_EQ(lImage->GetOffsetX(), 3u);
             EXPECT_EQ(lImage->GetOffsetY(), 5u);
             EXPECT_FALSE(lImage->IsInterlacedOdd() || lImage->IsInterlacedEven());
             // 61 pixels of 12 bits are 732 bits, or 91.5 bytes, rounded up to 92 bytes per line.
             EXPECT_EQ(aBuffer.GetPayloadSize(), 92u * 7u);
             EXPECT_EQ(aBuffer.GetAcquiredSize(), aBuffer.GetPayloadSize());
             // The reference is rendered with the same offsets, because the pattern depends on the
             // region's position. The index serves as the frame number, as frames count from 0.
             EXPECT_TRUE(
                 SameBytes(aBuffer.GetDataPointer(), Reference(LxVirtualTestPatternPseudoRandom, aIndex, 61,
                                                               7, LxPixelMono12p, LxVirtualFieldFrame, 3, 5)))
                 << "frame " << aIndex;
             // Device timestamps in nanoseconds, reception times in microseconds,
             // both one frame period (20 ms) apart.
             if (aIndex > 0)
             {
                 // 1 s / 50 = 20 ms, or 20000000 ns. The step is exact because the camera computes
                 // its timestamps from the frame rate, however fast the buffers are delivered.
                 EXPECT_EQ(aBuffer.GetTimestamp() - lPreviousTimestamp, 20000000u);
             }
             lPreviousTimestamp = aBuffer.GetTimestamp();
             EXPECT_GT(aBuffer.GetReceptionTime(), 0u);
         });
}

// Binds the buffer's chunks to the features and checks what they read.
void ExpectChunkValues(LxGenParameterArray& aFeatures, const LxBuffer& aBuffer, int64_t aWidth,
                       int64_t aHeight, int64_t aStride, const char* aFormat)
{
    // The chunk features have no value until a payload is attached, so this must succeed before
    // any read below.
    ASSERT_TRUE(aFeatures.AttachDataChunks(aBuffer.GetDataPointer(), aBuffer.GetPayloadSize()).IsOK());
    int64_t lValue = 0;
    EXPECT_TRUE(aFeatures.GetIntegerValue("ChunkWidth", lValue).IsOK());
    EXPECT_EQ(lValue, aWidth);
    EXPECT_TRUE(aFeatures.GetIntegerValue("ChunkHeight", lValue).IsOK());
    EXPECT_EQ(lValue, aHeight);
    EXPECT_TRUE(aFeatures.GetIntegerValue("ChunkStride", lValue).IsOK());
    EXPECT_EQ(lValue, aStride);
    EXPECT_TRUE(aFeatures.GetIntegerValue("ChunkOffsetY", lValue).IsOK());
    // The offset is fixed here rather than passed in, so a caller has to set OffsetY to 2.
    EXPECT_EQ(lValue, 2);
    EXPECT_TRUE(aFeatures.GetIntegerValue("ChunkTimestamp", lValue).IsOK());
    // The chunk and the buffer must carry the same device time.
    EXPECT_EQ(uint64_t(lValue), aBuffer.GetTimestamp());
    LxString lFormat;
    EXPECT_TRUE(aFeatures.GetEnumValue("ChunkPixelFormat", lFormat).IsOK());
    EXPECT_STREQ(lFormat.GetAscii(), aFormat);
    uint32_t lSize = 0;
    // Read from the buffer by chunk ID and not through a feature, then checked by the LFSR's own
    // rule, which shows a damaged or shifted chunk without a reference copy.
    const uint8_t* lLFSR = aBuffer.GetChunkRawDataByID(LxVirtualChunkIDLFSR, &lSize);
    ASSERT_NE(lLFSR, nullptr);
    EXPECT_EQ(lSize, LxVirtualLFSRChunkSize);
    EXPECT_TRUE(QxUtilsLib::LFSR::Validate(lLFSR, lSize));
    // Detaches before the caller's Take queues the buffer again, so the features are not left
    // bound to memory that the camera may refill.
    EXPECT_TRUE(aFeatures.DetachDataChunks().IsOK());
}

// Both forms place the same bytes in the buffer and differ in the payload type and in whether the
// buffer describes an image.
TEST_F(VirtualStream, ImageWithChunksAndChunkDataOnlyCarryTheImageFirst)
{
    for (const char* lForm : {"Image", "ChunkData"})
    {
        UseSmallFastCamera("30", "6");
        Set("PixelFormat", "Mono16");
        // Matches the value that ExpectChunkValues expects for ChunkOffsetY.
        Set("OffsetY", "2");
        Set("TestPattern", "GreyDiagonalRampMoving");
        Set("PayloadForm", lForm);
        Set("ChunkModeActive", "true");
        Open(2);
        Start();
        const bool lChunkData = std::string(lForm) == "ChunkData";
        Take(4,
             [&](LxBuffer& aBuffer, uint32_t aIndex)
             {
                 ASSERT_TRUE(aBuffer.GetOperationResult().IsOK());
                 EXPECT_EQ(aBuffer.GetPayloadType(),
                           lChunkData ? LxPayloadTypeChunkData : LxPayloadTypeImage);
                 ASSERT_TRUE(aBuffer.HasChunks());
                 // The image, six 4-byte values (width, height, two offsets, pixel format,
                 // stride), the timestamp and the LFSR make nine.
                 EXPECT_EQ(aBuffer.GetChunkCount(), 9u);
                 uint32_t lID = 0;
                 ASSERT_TRUE(aBuffer.GetChunkIDByIndex(0, lID).IsOK());
                 EXPECT_EQ(lID, uint32_t(LxVirtualChunkIDImage));
                 EXPECT_EQ(aBuffer.GetChunkSizeByIndex(0), 30u * 6u * 2u);
                 // The image chunk's data starts the payload and its trailer follows it, so the
                 // image can be read from the start of the buffer in either form.
                 EXPECT_EQ(aBuffer.GetChunkRawDataByIndex(0), aBuffer.GetDataPointer());
                 // The second form is a new acquisition on the same camera and is again compared
                 // from frame 0: the pattern's frame number restarts with each acquisition.
                 EXPECT_TRUE(SameBytes(aBuffer.GetDataPointer(),
                                       Reference(LxVirtualTestPatternGreyDiagonalRampMoving, aIndex, 30, 6,
                                                 LxPixelMono16, LxVirtualFieldFrame, 0, 2)));
                 // A chunk data payload has no image of its own: the chunks describe it.
                 EXPECT_EQ(aBuffer.GetImage()->GetWidth(), lChunkData ? 0u : 30u);
                 // The stride is 30 pixels of 2 bytes, so 60.
                 ExpectChunkValues(Features(), aBuffer, 30, 6, 60, "Mono16");
             });
        // The next pass writes Width and PayloadForm, which are locked until the stream is
        // disabled.
        Stop();
        ASSERT_TRUE(mStream->Close().IsOK());
        mStream.reset();
        mBuffers.clear();
    }
}

TEST_F(VirtualStream, DisabledChunksAreLeftOut)
{
    UseSmallFastCamera();
    Set("PayloadForm", "ChunkData");
    Set("ChunkModeActive", "true");
    // ChunkEnable applies to the chunk chosen just before, so the two writes must stay paired in
    // this order.
    for (const char* lItem : {"Stride", "LFSR", "Timestamp"})
    {
        Set("ChunkSelector", lItem);
        Set("ChunkEnable", "false");
    }
    Open(2);
    Start();
    LxBuffer* lBuffer = Next();
    ASSERT_NE(lBuffer, nullptr);
    // Three of the nine chunks are off.
    EXPECT_EQ(lBuffer->GetChunkCount(), 6u);
    EXPECT_EQ(lBuffer->GetChunkRawDataByID(LxVirtualChunkIDLFSR), nullptr);
    ASSERT_TRUE(Features().AttachDataChunks(lBuffer->GetDataPointer(), lBuffer->GetPayloadSize()).IsOK());
    EXPECT_TRUE(Features().Get("ChunkWidth")->IsReadable());
    // Attaching makes only those features readable whose chunk is in the payload; a disabled chunk
    // gives no stale or default value.
    EXPECT_FALSE(Features().Get("ChunkStride")->IsReadable());
    EXPECT_FALSE(Features().Get("ChunkTimestamp")->IsReadable());
    EXPECT_TRUE(Features().DetachDataChunks().IsOK());
}

TEST_F(VirtualStream, MultiPartCarriesOnePartPerSourceAndTheChunks)
{
    UseSmallFastCamera("32", "8");
    Set("TestPattern", "PseudoRandom");
    // From here on the image features go to source 1; source 0 keeps the 32 x 8 Mono8
    // pseudo-random image set above.
    Set("SourceSelector", "Source1");
    Set("Width", "16");
    Set("Height", "4");
    Set("PixelFormat", "RGB8");
    Set("TestPattern", "ColorBar");
    Set("PayloadForm", "MultiPart");
    Set("ChunkModeActive", "true");
    Open(2);
    Start();
    Take(3,
         [&](LxBuffer& aBuffer, uint32_t aIndex)
         {
             ASSERT_TRUE(aBuffer.GetOperationResult().IsOK());
             EXPECT_EQ(aBuffer.GetPayloadType(), LxPayloadTypeMultiPart);
             ILxMultiPartContainer* lParts = aBuffer.GetMultiPartContainer();
             ASSERT_NE(lParts, nullptr);
             // One part for each of the two sources and a last one for the chunks.
             ASSERT_EQ(lParts->GetPartCount(), 3u);
             ILxMultiPartSection* lFirst = lParts->GetPart(0);
             ILxMultiPartSection* lSecond = lParts->GetPart(1);
             ILxMultiPartSection* lChunks = lParts->GetPart(2);
             EXPECT_EQ(lFirst->GetDataType(), LxMultiPart2DImage);
             EXPECT_EQ(lFirst->GetSourceID(), 0u);
             EXPECT_EQ(lSecond->GetSourceID(), 1u);
             ASSERT_NE(lSecond->GetImage(), nullptr);
             EXPECT_EQ(lSecond->GetImage()->GetWidth(), 16u);
             EXPECT_EQ(lSecond->GetImage()->GetPixelType(), LxPixelRGB8);
             // Both images are compared at the same frame number, so the sources have to advance
             // together.
             EXPECT_TRUE(SameBytes(lFirst->GetDataPointer(),
                                   Reference(LxVirtualTestPatternPseudoRandom, aIndex, 32, 8, LxPixelMono8)));
             EXPECT_TRUE(SameBytes(lSecond->GetDataPointer(),
                                   Reference(LxVirtualTestPatternColorBar, aIndex, 16, 4, LxPixelRGB8)));
             EXPECT_EQ(lChunks->GetDataType(), LxMultiPartChunkData);
             EXPECT_EQ(lChunks->GetImage(), nullptr);
             // The chunk part binds like chunk data of its own.
             ASSERT_TRUE(Features().AttachDataChunks(lChunks->GetDataPointer(), lChunks->GetSize()).IsOK());
             int64_t lWidth = 0;
             EXPECT_TRUE(Features().GetIntegerValue("ChunkWidth", lWidth).IsOK());
             // The chunks describe source 0, which is 32 wide, not source 1 with its 16.
             EXPECT_EQ(lWidth, 32);
             EXPECT_TRUE(Features().DetachDataChunks().IsOK());
             // The parts fill the payload without gaps or padding between them.
             EXPECT_EQ(aBuffer.GetPayloadSize(), lFirst->GetSize() + lSecond->GetSize() + lChunks->GetSize());
         });
}

// Each field is a block of its own with its own ID, so two blocks make one frame.
TEST_F(VirtualStream, InterlacedFieldsAlternateWithConsecutiveBlockIDs)
{
    UseSmallFastCamera("20", "11");
    Set("TestPattern", "PseudoRandom");
    Set("ScanType", "Interlaced");
    Set("ChunkModeActive", "true");
    // 11 lines give fields of 5 lines, the odd line being left out: 20 * 5 = 100 image bytes, and
    // with the trailer and the other chunks 100 + 8 + 224 = 332.
    EXPECT_EQ(Integer(Features(), "PayloadSize"), 20 * 5 + 8 + 6 * 12 + 16 + 136);
    Open(4);
    Start();
    uint64_t lPreviousID = 0;
    Take(8,
         [&](LxBuffer& aBuffer, uint32_t aIndex)
         {
             ASSERT_TRUE(aBuffer.GetOperationResult().IsOK());
             const LxImage* lImage = aBuffer.GetImage();
             // An acquisition starts with the odd field, so even indexes are odd fields.
             const bool lOdd = aIndex % 2 == 0;
             EXPECT_EQ(lImage->IsInterlacedOdd(), lOdd) << aIndex;
             EXPECT_EQ(lImage->IsInterlacedEven(), !lOdd) << aIndex;
             EXPECT_EQ(lImage->GetHeight(), 5u);
             if (aIndex > 0)
             {
                 EXPECT_EQ(aBuffer.GetBlockID(), lPreviousID + 1);
             }
             lPreviousID = aBuffer.GetBlockID();
             // Both fields of a frame come from the same scene frame.
             EXPECT_TRUE(SameBytes(aBuffer.GetDataPointer(),
                                   Reference(LxVirtualTestPatternPseudoRandom, aIndex / 2, 20, 5,
                                             LxPixelMono8, lOdd ? LxVirtualFieldOdd : LxVirtualFieldEven)))
                 << aIndex;
             ASSERT_TRUE(
                 Features().AttachDataChunks(aBuffer.GetDataPointer(), aBuffer.GetPayloadSize()).IsOK());
             // The chunk gives the height of the field in this buffer, not the 11 lines
             // configured.
             EXPECT_EQ(Integer(Features(), "ChunkHeight"), 5);
             EXPECT_TRUE(Features().DetachDataChunks().IsOK());
         });
}

TEST_F(VirtualStream, H264PayloadsAreOneAccessUnitPerFrame)
{
    UseSmallFastCamera("160", "96");
    if (Features().SetEnumValue("PayloadForm", "H264").GetCode() == LxResult::NOT_SUPPORTED)
    {
        // Skipping returns before Open, so mStream is still null and TearDown has nothing to stop.
        GTEST_SKIP() << "no H.264 encoder in this build";
    }
    Open(3);
    Start();
    Take(30,
         [&](LxBuffer& aBuffer, uint32_t aIndex)
         {
             ASSERT_TRUE(aBuffer.GetOperationResult().IsOK());
             EXPECT_EQ(aBuffer.GetPayloadType(), LxPayloadTypeH264);
             // IDs run without a gap from 1, so the encoder neither holds back a frame nor splits
             // one over several blocks.
             EXPECT_EQ(aBuffer.GetBlockID(), aIndex + 1);
             const ILxH264AccessUnit* lUnit = aBuffer.GetH264AccessUnit();
             ASSERT_NE(lUnit, nullptr);
             EXPECT_GT(lUnit->GetNALDataSize(), 0u);
             // An access unit varies in length, so PayloadSize is only an upper bound for it here,
             // unlike in the uncompressed forms.
             EXPECT_LT(lUnit->GetNALDataSize(), uint32_t(Integer(Features(), "PayloadSize")));
             // The first access unit starts the stream with its parameter sets.
             if (aIndex == 0)
             {
                 ASSERT_TRUE(lUnit->HasGeometry());
                 EXPECT_EQ(lUnit->GetWidth(), 160u);
                 EXPECT_EQ(lUnit->GetHeight(), 96u);
             }
         });
}

// What an acquisition state manager does: counts the buffers on the stream's
// thread and stops acquisition from there.
class StoppingSink : public LxStreamEventSink
{
public:
    // Keeps a reference to the device, which therefore has to outlive the sink.
    StoppingSink(LxVirtualDevice& aDevice, size_t aStopAfter) : mDevice(aDevice), mStopAfter(aStopAfter) {}

    void OnBufferRetrieved(LxBuffer* aBuffer) override
    {
        size_t lCount = 0;
        {
            // The lock covers only the record. It must be free again before the stop below, which
            // takes the same non-recursive mutex to store its results, and the test can read the
            // IDs while the device is stopping.
            std::lock_guard<std::mutex> lLock(mMutex);
            mThreads.push_back(QxUtilsLib::Thread::GetCurrentThreadID());
            mBlockIDs.push_back(aBuffer->GetBlockID());
            lCount = mBlockIDs.size();
        }
        // Equal rather than at least, so that buffers reported later, such as aborted ones, do not
        // stop the camera again.
        if (lCount == mStopAfter)
        {
            // The commands run inside the callback, on the thread that delivers the buffers, so
            // stopping must not wait for that thread to finish.
            const LxResult lStop = mDevice.GetParameters()->ExecuteCommand("AcquisitionStop");
            const LxResult lDisable = mDevice.StreamDisable();
            std::lock_guard<std::mutex> lLock(mMutex);
            mStopResult = lStop;
            mDisableResult = lDisable;
        }
    }

    // Returns a copy, so the caller can look through it without the lock while more buffers
    // arrive.
    std::vector<uint64_t> BlockIDs()
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        return mBlockIDs;
    }

    LxVirtualDevice& mDevice;
    const size_t mStopAfter;
    // Guards everything below: the stream's thread writes, the test reads.
    std::mutex mMutex;
    std::vector<uint64_t> mThreads;
    std::vector<uint64_t> mBlockIDs;
    // Both results start as errors, so a stop that never ran fails the test instead of passing by
    // default.
    LxResult mStopResult{LxResult::GENERIC_ERROR};
    LxResult mDisableResult{LxResult::GENERIC_ERROR};
};

TEST_F(VirtualStream, SinksHearEveryBufferOnTheStreamThreadAndMayStopAcquisition)
{
    UseSmallFastCamera();
    Open(8);
    StoppingSink lSink(mDevice, 3);
    // Registered before the start, as the sink has to hear the first block for its count to match.
    ASSERT_TRUE(mStream->RegisterEventSink(&lSink).IsOK());
    Start();
    Take(3,
         [&](LxBuffer& aBuffer, uint32_t aIndex)
         {
             // The sink has heard of the buffer before it could be retrieved.
             const std::vector<uint64_t> lHeard = lSink.BlockIDs();
             ASSERT_GT(lHeard.size(), aIndex);
             EXPECT_EQ(lHeard[aIndex], aBuffer.GetBlockID());
         });
    // The third callback has stopped the camera, so nothing more comes although Take has queued
    // all three buffers again.
    EXPECT_EQ(Next(200), nullptr);
    {
        std::lock_guard<std::mutex> lLock(lSink.mMutex);
        EXPECT_TRUE(lSink.mStopResult.IsOK());
        EXPECT_TRUE(lSink.mDisableResult.IsOK());
        ASSERT_EQ(lSink.mThreads.size(), 3u);
        // Buffers are reported on a thread of the stream and not on the test's thread, and the
        // first and third come from the same one.
        EXPECT_NE(lSink.mThreads[0], QxUtilsLib::Thread::GetCurrentThreadID());
        EXPECT_EQ(lSink.mThreads[0], lSink.mThreads[2]);
    }
    // The StreamDisable called from the sink has really released the lock on the transport-layer
    // features.
    EXPECT_EQ(Integer(Features(), "TLParamsLocked"), 0);
    // Aborted buffers are told too.
    ASSERT_TRUE(mStream->AbortQueuedBuffers().IsOK());
    // Three filled buffers and then all eight queued ones, since each buffer taken was queued
    // again. The count is already complete when AbortQueuedBuffers returns.
    EXPECT_EQ(lSink.BlockIDs().size(), 3u + 8u);
    // The sink is local and is gone before TearDown closes the stream, so the stream must not keep
    // a pointer to it.
    ASSERT_TRUE(mStream->UnregisterEventSink(&lSink).IsOK());
}

// Uses a device of its own, because it destroys the device in the middle of the test.
TEST_F(VirtualStream, AStreamOutlivingItsDeviceStopsCleanly)
{
    auto lDevice = std::make_unique<LxVirtualDevice>();
    ASSERT_TRUE(lDevice->Connect("short-lived").IsOK());
    ASSERT_TRUE(lDevice->GetParameters()->SetEnumValue("FrameDelivery", "AsFastAsQueued").IsOK());
    LxVirtualStreamGEV lStream;
    ASSERT_TRUE(lStream.Open(lDevice.get()).IsOK());
    LxBuffer lBuffer;
    // Fits the default 640 x 480 image at one byte per pixel.
    ASSERT_TRUE(lBuffer.Alloc(640 * 480).IsOK());
    ASSERT_TRUE(lStream.QueueBuffer(&lBuffer).IsOK());
    ASSERT_TRUE(lDevice->GetParameters()->ExecuteCommand("AcquisitionStart").IsOK());
    // The device goes while the stream is open and acquisition has been started. It has to detach
    // from the stream, which then reports no device.
    lDevice.reset();
    EXPECT_EQ(lStream.GetDevice(), nullptr);
    EXPECT_TRUE(lStream.Close().IsOK());
    LxBuffer* lBack = nullptr;
    // The queued buffer must come back even so, and with a timeout of 0 it has to be waiting
    // already. Its operation result is not looked at, only that it is the same buffer.
    ASSERT_TRUE(lStream.RetrieveBuffer(&lBack, nullptr, 0).IsOK());
    EXPECT_EQ(lBack, &lBuffer);
}

TEST_F(VirtualStream, TooSmallBuffersComeBackWithTheSizeTheyNeed)
{
    UseSmallFastCamera();
    // Opens the stream without buffers, so the small one is the only buffer that the camera can
    // fill.
    Open(0);
    LxBuffer lSmall;
    ASSERT_TRUE(lSmall.Alloc(100).IsOK());
    Requeue(&lSmall);
    Start();
    LxBuffer* lBuffer = Next();
    ASSERT_EQ(lBuffer, &lSmall);
    // The retrieval itself succeeds; the failure is in the buffer's own result, together with the
    // size it needs: 64 * 48 = 3072 bytes.
    EXPECT_EQ(lSmall.GetOperationResult().GetCode(), LxResult::BUFFER_TOO_SMALL);
    EXPECT_EQ(lSmall.GetRequiredSize(), 64u * 48u);
    EXPECT_EQ(lSmall.GetSize(), 100u);
    // The block that did not fit has used up its ID, so the next one is number 2.
    EXPECT_EQ(lSmall.GetBlockID(), 1u);
    // The stream does not resize the buffer. The test may do so here because the buffer has been
    // retrieved and is not queued.
    ASSERT_TRUE(lSmall.Alloc(lSmall.GetRequiredSize()).IsOK());
    Requeue(&lSmall);
    lBuffer = Next();
    ASSERT_EQ(lBuffer, &lSmall);
    EXPECT_TRUE(lSmall.GetOperationResult().IsOK());
    EXPECT_EQ(lSmall.GetBlockID(), 2u);
    // Stops and closes here rather than in TearDown, because lSmall is local and would be gone by
    // then. Resetting mStream makes TearDown skip its steps.
    Stop();
    EXPECT_TRUE(mStream->Close().IsOK());
    mStream.reset();
}

TEST_F(VirtualStream, FaultsShowInBuffersAndStatistics)
{
    struct Case
    {
        const char* mFault;
        int64_t mBlocksDropped;
        int64_t mBlockIDsMissing;
        int64_t mResends;
        int64_t mErrors;
    };
    // Every 4th of 12 blocks: 3 faults each.
    const Case kCases[] = {
        {"FaultMissingPacketsInterval", 0, 0, 6, 3},
        {"FaultSkippedBlockIDInterval", 0, 3, 0, 0},
        {"FaultDeviceDropInterval", 3, 0, 0, 0},
        {"FaultResendInterval", 0, 0, 3, 0},
    };
    for (const Case& lCase : kCases)
    {
        // The image has to span several packets for two of them to go missing. At 640 bytes per
        // line, a packet of 1464 bytes covers a little over two lines.
        UseSmallFastCamera("640", "480");
        ASSERT_TRUE(Features().SetIntegerValue(lCase.mFault, 4).IsOK());
        // A counted acquisition, so that the camera sends exactly the blocks
        // looked at: with drops, 10 sent among 13 (4, 8 and 12 dropped).
        const bool lDrops = lCase.mBlocksDropped > 0;
        const uint32_t lDelivered = lDrops ? 10 : 12;
        Set("AcquisitionMode", "MultiFrame");
        ASSERT_TRUE(Features().SetIntegerValue("AcquisitionFrameCount", lDelivered).IsOK());
        Open(4);
        Start();
        // 0 makes the first block's expected ID 1 in every case, as the numbering starts again
        // with each newly opened stream.
        uint64_t lPreviousID = 0;
        uint64_t lPreviousTimestamp = 0;
        Take(lDelivered,
             [&](LxBuffer& aBuffer, uint32_t aIndex)
             {
                 // With drops, three blocks arrive out of every four. Index 2 is block 3, index 3
                 // is 3 + 1 + 1 = block 5, and index 9 is 9 + 1 + 3 = block 13.
                 const uint32_t lSequence =
                     lDrops ? aIndex + 1 + aIndex / 3 : aIndex + 1; // the camera's block number
                 const bool lFaulty = lSequence % 4 == 0;
                 // A skipped ID shows at the faulty block itself: the first three blocks have IDs
                 // 1 to 3 and the fourth has 5.
                 const uint64_t lIDStep = (lCase.mBlockIDsMissing > 0 && lFaulty) ? 2 : 1;
                 EXPECT_EQ(aBuffer.GetBlockID(), lPreviousID + lIDStep) << lCase.mFault << " " << aIndex;
                 lPreviousID = aBuffer.GetBlockID();
                 // A block dropped on the device leaves a gap in time, not in IDs.
                 const uint64_t lGap = (lDrops && lSequence % 4 == 1 && lSequence > 1) ? 2 : 1;
                 if (aIndex > 0)
                 {
                     // One period at the default 30 frames per second is 33333333.3 ns, which is
                     // not a whole number, hence the tolerance of 1000 ns.
                     EXPECT_NEAR(double(aBuffer.GetTimestamp() - lPreviousTimestamp), lGap * 1e9 / 30.0,
                                 1000.0)
                         << lCase.mFault << " " << aIndex;
                 }
                 lPreviousTimestamp = aBuffer.GetTimestamp();
                 if (lCase.mErrors > 0 && lFaulty)
                 {
                     // Packets 1 and 2 (1464 data bytes each at the default packet
                     // size) never came: lines 2 and 6 in part, 3 to 5 whole.
                     EXPECT_EQ(aBuffer.GetOperationResult().GetCode(), LxResult::MISSING_PACKETS);
                     // 307200 - 2928 = 304272 bytes arrived.
                     EXPECT_EQ(aBuffer.GetAcquiredSize(), aBuffer.GetPayloadSize() - 2 * 1464);
                     const uint8_t* lData = aBuffer.GetDataPointer();
                     // The three positions are the edges of the hole: the last byte before it,
                     // then its first and last, 1464 and 4391. Lost data reads as zero, not as
                     // remains of an earlier frame.
                     EXPECT_NE(lData[1463], 0);
                     EXPECT_EQ(lData[1464], 0);
                     EXPECT_EQ(lData[3 * 1464 - 1], 0);
                 }
                 else
                 {
                     EXPECT_TRUE(aBuffer.GetOperationResult().IsOK()) << lCase.mFault << " " << aIndex;
                 }
             });
        // The counted acquisition is over, so the totals below are final.
        EXPECT_EQ(Next(100), nullptr);
        Stop();
        EXPECT_EQ(Integer(Statistics(), "BlockCount"), lDelivered) << lCase.mFault;
        EXPECT_EQ(Integer(Statistics(), "BlocksDropped"), lCase.mBlocksDropped) << lCase.mFault;
        EXPECT_EQ(Integer(Statistics(), "BlockIDsMissing"), lCase.mBlockIDsMissing) << lCase.mFault;
        // Missing packets ask for two resends per fault, one for each packet, and so 6. The resend
        // fault asks for one each and gets its data, so it causes no error.
        EXPECT_EQ(Integer(Statistics(), "ResendPacketRequested"), lCase.mResends) << lCase.mFault;
        EXPECT_EQ(Integer(Statistics(), "ErrorCount"), lCase.mErrors) << lCase.mFault;
        EXPECT_EQ(Integer(Statistics(), "FullLineMissing"), 3 * lCase.mErrors) << lCase.mFault;
        EXPECT_EQ(Integer(Statistics(), "PartialLineMissing"), 2 * lCase.mErrors) << lCase.mFault;
        LxString lLastError;
        ASSERT_TRUE(Statistics().GetEnumValue("LastError", lLastError).IsOK());
        // The last of the 12 blocks is itself a faulty one, so this does not show whether a good
        // block would clear the error.
        EXPECT_STREQ(lLastError.GetAscii(), lCase.mErrors > 0 ? "MISSING_PACKETS" : "OK") << lCase.mFault;
        // Turns the fault off again, so that the next case shows its own fault alone.
        ASSERT_TRUE(Features().SetIntegerValue(lCase.mFault, 0).IsOK());
        ASSERT_TRUE(mStream->Close().IsOK());
        mStream.reset();
        mBuffers.clear();
    }
}

TEST_F(VirtualStream, StatisticsAreLiveAndCanBeReset)
{
    UseSmallFastCamera("100", "10");
    Set("AcquisitionFrameRate", "50");
    // One buffer: the camera can fill it again only once it is queued again.
    Open(1);
    EXPECT_EQ(Integer(Statistics(), "BlockCount"), 0);
    double lRate = -1.0;
    ASSERT_TRUE(Statistics().GetFloatValue("AcquisitionRate", lRate).IsOK());
    // With no blocks yet, the rate must read 0 and not the result of an empty division.
    EXPECT_EQ(lRate, 0.0);
    int64_t lLastError = -1;
    ASSERT_TRUE(Statistics().GetEnumValue("LastError", lLastError).IsOK());
    EXPECT_EQ(lLastError, 0);
    Start();
    // The count can be compared exactly, because the only buffer is in the test's hands during the
    // check and no further block can be filled.
    Take(10, [&](LxBuffer&, uint32_t aIndex) { EXPECT_EQ(Integer(Statistics(), "BlockCount"), aIndex + 1); });
    Stop();
    // Reception times are spaced at the frame rate even as fast as queued.
    ASSERT_TRUE(Statistics().GetFloatValue("AcquisitionRate", lRate).IsOK());
    EXPECT_NEAR(lRate, 50.0, 1e-6);
    double lBandwidth = 0.0;
    ASSERT_TRUE(Statistics().GetFloatValue("Bandwidth", lBandwidth).IsOK());
    // 50 blocks per second of 100 * 10 bytes, at 8 bits each, are 400000 bits per second.
    EXPECT_NEAR(lBandwidth, 50.0 * 1000 * 8, 1e-3);
    for (const char* lName :
         {"BlockCount", "AcquisitionRate", "Bandwidth", "DataReceiverType", "ResendPacketRequested",
          "BlockIDsMissing", "PipelineBlocksDropped", "BlocksDropped", "PartialLineMissing",
          "FullLineMissing", "ErrorCount", "LastError"})
    {
        LxGenParameter* lParameter = Statistics().Get(lName);
        ASSERT_NE(lParameter, nullptr) << lName;
        EXPECT_TRUE(lParameter->IsAvailable() && lParameter->IsReadable()) << lName;
    }
    EXPECT_EQ(Integer(Statistics(), "DataReceiverType"), 3);
    // The counters are read-only to the application; the ResetStatistics command is the way to
    // clear them.
    EXPECT_EQ(Statistics().SetIntegerValue("BlockCount", 0).GetCode(), LxResult::ACCESS_DENIED);
    ASSERT_TRUE(Statistics().ExecuteCommand("ResetStatistics").IsOK());
    EXPECT_EQ(Integer(Statistics(), "BlockCount"), 0);
    ASSERT_TRUE(Statistics().GetFloatValue("AcquisitionRate", lRate).IsOK());
    // The reset also clears what the rate is computed from, so it reads 0 again as before the
    // first block.
    EXPECT_EQ(lRate, 0.0);
}

// Real time on a tick source the test moves by hand.
class RealTimeStream : public VirtualStream
{
protected:
    void Advance(int64_t aMs) { mTick.Advance(aMs); }

    // Installed when the test object is built, so before SetUp connects the camera, and removed
    // only after TearDown has closed the stream. The tick starts at 1000 ms.
    ManualTick mTick{1000};
};

TEST_F(RealTimeStream, DeliversAtTheFrameRateOnTheTick)
{
    Set("Width", "32");
    Set("Height", "4");
    // 10 frames per second make the period a round 100 ms. FrameDelivery is left at its default,
    // under which the tick decides when a block is due.
    Set("AcquisitionFrameRate", "10");
    Open(4);
    Start();
    // The first block is due at the start, the next 100 ms later.
    LxBuffer* lBuffer = Next();
    ASSERT_NE(lBuffer, nullptr);
    // The tick counts milliseconds and reception times are in microseconds.
    EXPECT_EQ(lBuffer->GetReceptionTime(), 1000u * 1000u);
    Requeue(lBuffer);
    Advance(99);
    // At 1099 ms the second block is still 1 ms away. The wait is in real time, while the camera
    // sees only the tick, so waiting cannot make the block due.
    EXPECT_EQ(Next(100), nullptr);
    Advance(1);
    lBuffer = Next();
    ASSERT_NE(lBuffer, nullptr);
    EXPECT_EQ(lBuffer->GetBlockID(), 2u);
    // The time is that of the tick when the block was due, 1000 + 100 ms.
    EXPECT_EQ(lBuffer->GetReceptionTime(), 1100u * 1000u);
    Requeue(lBuffer);
}

TEST_F(RealTimeStream, BlocksWithoutABufferAreDroppedAndCounted)
{
    Set("Width", "32");
    Set("Height", "4");
    Set("AcquisitionFrameRate", "10");
    Open(2);
    Start();
    // The application holds both buffers while five more blocks come due.
    LxBuffer* lFirst = Next();
    ASSERT_NE(lFirst, nullptr);
    for (int lStep = 0; lStep < 6; ++lStep)
    {
        Advance(100);
        if (lStep == 0)
        {
            // The second buffer is taken and not queued again, so the stream is out of buffers
            // from here on; mBuffers still owns it.
            ASSERT_NE(Next(), nullptr);
        }
        else
        {
            const int64_t lDropped = lStep;
            // Waits for each drop before moving the tick again, so the camera's thread deals with
            // one due block at a time and the count is the same on a slow machine.
            ASSERT_TRUE(
                WaitFor([&]() { return Integer(Statistics(), "PipelineBlocksDropped") == lDropped; }));
        }
    }
    // The stream's own getter and the statistic must agree.
    EXPECT_EQ(mStream->GetPipelineBlocksDropped(), 5u);
    // The dropped blocks took their IDs: the next buffer shows the gap, which
    // is not counted as IDs missing on the way.
    Requeue(lFirst);
    Advance(100);
    LxBuffer* lNext = Next();
    ASSERT_NE(lNext, nullptr);
    // Blocks 1 and 2 were delivered and 3 to 7 dropped, so the block due at 1700 ms has ID 8.
    EXPECT_EQ(lNext->GetBlockID(), 8u);
    EXPECT_EQ(Integer(Statistics(), "BlockIDsMissing"), 0);
    Requeue(lNext);
}

// Whatever happens to the stream, a queued buffer has to come back, because the application owns
// its memory and must know when it may reuse it.
TEST_F(VirtualStream, AbortAndCloseHandEveryBufferBack)
{
    UseSmallFastCamera();
    Open(6);
    EXPECT_EQ(mStream->GetQueuedBufferCount(), 6u);
    ASSERT_TRUE(mStream->AbortQueuedBuffers().IsOK());
    EXPECT_EQ(mStream->GetQueuedBufferCount(), 0u);
    for (int lIndex = 0; lIndex < 6; ++lIndex)
    {
        LxBuffer* lBuffer = nullptr;
        LxResult lOperation;
        // There are two results here: the retrieval succeeds, while the buffer's operation was
        // aborted. The buffers come back in the order in which they were queued.
        ASSERT_TRUE(mStream->RetrieveBuffer(&lBuffer, &lOperation, 0).IsOK());
        EXPECT_EQ(lOperation.GetCode(), LxResult::ABORTED);
        EXPECT_EQ(lBuffer, mBuffers[lIndex].get());
    }
    LxBuffer* lNone = nullptr;
    // An open stream with nothing waiting reports a timeout, even when told not to wait.
    EXPECT_EQ(mStream->RetrieveBuffer(&lNone, nullptr, 0).GetCode(), LxResult::TIMEOUT);
    EXPECT_EQ(mStream->RetrieveBuffer(nullptr, nullptr, 0).GetCode(), LxResult::INVALID_PARAMETER);
    EXPECT_EQ(mStream->QueueBuffer(nullptr).GetCode(), LxResult::INVALID_PARAMETER);
    Requeue(mBuffers[0].get());
    // A buffer that is already queued is refused, or it would be filled and handed back twice.
    EXPECT_EQ(mStream->QueueBuffer(mBuffers[0].get()).GetCode(), LxResult::INVALID_PARAMETER);

    // Closing while streaming gives the queued buffers back as aborted; what
    // was filled stays retrievable.
    Start();
    LxBuffer* lFilled = Next();
    ASSERT_NE(lFilled, nullptr);
    // Buffer 0 is the only one in play now. The camera may fill it again before the stop, so it
    // can come back either filled or aborted, and the test accepts both.
    Requeue(lFilled);
    Stop();
    // mStream is kept for the checks below, so TearDown stops and closes once more, and that has
    // to succeed as well.
    ASSERT_TRUE(mStream->Close().IsOK());
    uint32_t lCount = 0;
    LxBuffer* lBuffer = nullptr;
    while (mStream->RetrieveBuffer(&lBuffer, nullptr, 0).IsOK())
    {
        ++lCount;
    }
    EXPECT_GE(lCount, 1u);
    // Once a closed stream has given everything back, the code changes from TIMEOUT to
    // NOT_CONNECTED, which tells a waiting application that no more will come.
    EXPECT_EQ(mStream->RetrieveBuffer(&lBuffer, nullptr, 0).GetCode(), LxResult::NOT_CONNECTED);
}

} // namespace
