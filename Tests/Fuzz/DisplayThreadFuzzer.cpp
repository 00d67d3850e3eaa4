// A running display thread fed the payloads a lying camera could send:
// chunk-data payloads whose chunks (image geometry, pixel format, stride)
// come from the input, and interlaced fields of any geometry. The features
// the chunks are read into are the virtual camera's, so the chunk-data image,
// the overlay text and deinterlacing all run on what the input says.

#include "FuzzInput.h"

#include "Fixtures/ScriptedStream.h"

#include <LxAppUtils/LxDisplayThread.h>
#include <LxVirtualCamera/LxVirtualDevice.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{

class CountingDisplayThread : public LxDisplayThread
{
public:
    // The rig lives for the whole run; a stop that fails at exit has nothing
    // left to report to.
    ~CountingDisplayThread() override { (void)Stop(true); }
    std::atomic<uint64_t> mRetrieved{0};

protected:
    void OnBufferRetrieved(LxBuffer*) override { ++mRetrieved; }
};

struct Rig
{
    Rig() : mPipeline(4, 256 * 1024)
    {
        (void)mDevice.Connect(LxString());
        mDisplay.SetDisplayChunkDataEnabled(true);
        if (!mDisplay.Start(&mPipeline.GetPipeline(), mDevice.GetParameters()).IsOK())
        {
            std::abort();
        }
    }
    LxVirtualDevice mDevice;
    LxTest::ScriptedPipeline mPipeline;
    CountingDisplayThread mDisplay;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize)
{
    static Rig* const lRig = new Rig();
    LxFuzz::FuzzInput lInput(aData, aSize);

    LxTest::ScriptedPayload lPayload;
    const uint8_t lKind = lInput.Take<uint8_t>();
    lPayload.mBlockID = lInput.Take<uint16_t>();
    lPayload.mResult = (lKind & 0x80) != 0 ? LxResult::MISSING_PACKETS : LxResult::OK;
    const LxDeinterlacingType kModes[] = {LxDeinterlacingDisabled, LxDeinterlacingWeavingHalf,
                                          LxDeinterlacingWeavingFull, LxDeinterlacingBlending,
                                          LxDeinterlacingLineDoubling};
    lRig->mDisplay.SetDeinterlacing(kModes[(lKind >> 4) % 5]);
    if ((lKind & 1) == 0)
    {
        // Chunk data: (ID, length, bytes) triples until the input ends.
        lPayload.mPayloadType = LxPayloadTypeChunkData;
        while (lPayload.mChunks.size() < 12)
        {
            LxTest::ScriptedChunk lChunk;
            lChunk.mID = lInput.Take<uint8_t>();
            const uint8_t lLength = lInput.Take<uint8_t>();
            for (uint8_t lByte = 0; lByte < lLength; ++lByte)
            {
                lChunk.mData.push_back(lInput.Take<uint8_t>());
            }
            if (lChunk.mID == 0 && lLength == 0)
            {
                break;
            }
            lPayload.mChunks.push_back(std::move(lChunk));
        }
    }
    else
    {
        // A field of an interlaced frame, or a frame.
        lPayload.mWidth = lInput.Take<uint8_t>() + 1u;
        lPayload.mHeight = lInput.Take<uint8_t>() % 64 + 1u;
        lPayload.mPixelType = lInput.Take<uint32_t>();
        lPayload.mPaddingX = lInput.Take<uint8_t>() % 4;
        lPayload.mInterlacedOdd = (lKind & 2) != 0;
        lPayload.mInterlacedEven = !lPayload.mInterlacedOdd && (lKind & 4) != 0;
        if (LxImage::GetPixelSize(lPayload.mPixelType) == 0)
        {
            lPayload.mPixelType = LxPixelMono8;
        }
    }

    const uint64_t lBefore = lRig->mDisplay.mRetrieved.load();
    lRig->mPipeline.GetStream().Push(lPayload);
    const auto lDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lRig->mDisplay.mRetrieved.load() == lBefore)
    {
        if (std::chrono::steady_clock::now() > lDeadline)
        {
            std::abort(); // the display thread stopped taking buffers
        }
        std::this_thread::yield();
    }
    return 0;
}
