#pragma once

#include <LxAppUtils/LxDisplayThread.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxPipeline.h>
#include <LxSdk/LxStream.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace LxTest
{

// One chunk of a scripted payload.
struct ScriptedChunk
{
    uint32_t mID = 0;
    std::vector<uint8_t> mData;
};

// Exactly what one buffer is to carry. Image payloads get a Mono8 (or the
// given) image whose byte i is (mFill + i) & 0xFF; other payload types carry
// mData as their bytes (a chunk-data payload carries its chunks only).
struct ScriptedPayload
{
    LxPayloadType mPayloadType = LxPayloadTypeImage;
    uint64_t mBlockID = 1;
    bool mExtendedID = false;
    uint64_t mTimestamp = 0;
    uint32_t mResult = LxResult::OK;

    uint32_t mWidth = 8;
    uint32_t mHeight = 4;
    LxPixelType mPixelType = LxPixelMono8;
    uint16_t mPaddingX = 0;
    uint16_t mPaddingY = 0;
    bool mInterlacedOdd = false;
    bool mInterlacedEven = false;
    uint8_t mFill = 0;

    std::vector<uint8_t> mData;
    // Chunks after the image (or, for chunk data, the whole payload). For an
    // image payload the image itself becomes the first chunk, with the ID
    // kImageChunkID, as the GigE Vision layout wants.
    std::vector<ScriptedChunk> mChunks;
    // Parts of a multi-part payload, laid over mData.
    std::vector<LxMultiPartSectionInfo> mParts;

    // Sizes the buffer reports, when a test needs them to disagree with the payload.
    std::optional<uint32_t> mAcquiredSize;
    std::optional<uint32_t> mRequiredSize;

    static constexpr uint32_t kImageChunkID = 0x00000001;
};

// Writes a scripted payload into a buffer, growing its memory when needed.
// An image payload of width or height 0 carries mData without an image.
// Any thread that owns the buffer.
LxResult FillBuffer(LxBuffer& aBuffer, const ScriptedPayload& aPayload);

// A stream that fills the buffers queued to it with exactly the payloads a
// test pushes, in order: the oldest queued buffer gets the oldest payload
// not yet written. Every method may be called from any thread.
class ScriptedStream : public LxStreamGEV
{
public:
    ScriptedStream();
    ~ScriptedStream() override;

    LxResult Open(LxDevice* aDevice, uint32_t aChannel = 0) override;
    LxResult Close() override;
    bool IsOpen() const override;
    LxStreamKind GetStreamKind() const override { return LxStreamKindGEV; }
    LxDataReceiverType GetDataReceiverType() const override { return LxDataReceiverTypeVirtual; }
    LxGenParameterArray* GetParameters() override { return &mParameters; }

    LxResult QueueBuffer(LxBuffer* aBuffer) override;
    LxResult RetrieveBuffer(LxBuffer** aBuffer, LxResult* aOperationResult, uint32_t aTimeoutMs) override;
    LxResult AbortQueuedBuffers() override;
    uint32_t GetQueuedBufferCount() const override;
    uint32_t GetQueuedBufferMaximum() const override { return 64; }

    void Push(const ScriptedPayload& aPayload);
    void Push(const std::vector<ScriptedPayload>& aPayloads);
    // Payloads pushed and not yet written into a buffer.
    size_t GetWaitingCount() const;
    // Payloads written into a buffer and handed out.
    uint64_t GetDeliveredCount() const;

private:
    // Fills queued buffers while payloads wait; called with mMutex held.
    void FillWhilePossible();

    LxGenParameterArray mParameters;
    // Guards every member below.
    mutable std::mutex mMutex;
    std::condition_variable mFilledChanged;
    bool mOpen = false;
    std::deque<LxBuffer*> mQueued;
    std::deque<ScriptedPayload> mWaiting;
    std::deque<LxBuffer*> mFilled;
    uint64_t mDelivered = 0;
};

// A scripted stream under a real pipeline, started, with buffers large
// enough for the scripted payloads.
class ScriptedPipeline
{
public:
    explicit ScriptedPipeline(uint32_t aBufferCount = 8, uint32_t aBufferSize = 64 * 1024);
    ~ScriptedPipeline();

    ScriptedStream& GetStream() { return mStream; }
    LxPipeline& GetPipeline() { return *mPipeline; }
    uint32_t GetBufferCount() const { return mBufferCount; }

private:
    ScriptedStream mStream;
    std::unique_ptr<LxPipeline> mPipeline;
    uint32_t mBufferCount;
};

// What a display thread told its application, in order.
struct DisplayEvent
{
    enum Kind
    {
        Retrieved,
        Log,
        Overlay,
        Display,
        Done,
    };
    explicit DisplayEvent(Kind aKind, LxBuffer* aBuffer = nullptr) : mKind(aKind), mBuffer(aBuffer) {}

    Kind mKind;
    LxBuffer* mBuffer;
    uint64_t mBlockID = 0;
    LxPayloadType mPayloadType = 0;
    std::string mText;
    // Display and Done: whether RetrieveLatestBuffer, called from inside the
    // callback, gave this buffer. Overlay events carry in mBuffer what
    // RetrieveLatestBuffer gave from inside OnBufferTextOverlay.
    bool mLatestMatches = false;
    // The frame's geometry and bytes, for Display and Done events while
    // image capture is on.
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    std::vector<uint8_t> mImage;
};

// A display thread that records every callback. Tests wait for a number of
// events of one kind, then stop the thread and look at the record.
class RecordingDisplayThread : public LxDisplayThread
{
public:
    RecordingDisplayThread();
    ~RecordingDisplayThread() override;

    std::vector<DisplayEvent> GetEvents() const;
    std::vector<DisplayEvent> GetEvents(DisplayEvent::Kind aKind) const;
    size_t Count(DisplayEvent::Kind aKind) const;
    // Waits until at least aCount events of aKind were recorded; false after
    // aTimeout, which only a broken thread reaches.
    bool WaitFor(DisplayEvent::Kind aKind, size_t aCount,
                 std::chrono::milliseconds aTimeout = std::chrono::milliseconds(10000)) const;
    void Clear();

    // Copy the image of every displayed and done frame into its event. Set before Start.
    bool mCaptureImages = false;
    // Called on the display thread at the end of OnBufferDisplay, for tests
    // that need to act there. Set before Start.
    std::function<void(LxBuffer*)> mOnDisplay;

protected:
    void OnBufferRetrieved(LxBuffer* aBuffer) override;
    void OnBufferDisplay(LxBuffer* aBuffer) override;
    void OnBufferDone(LxBuffer* aBuffer) override;
    void OnBufferLog(const LxString& aLog) override;
    void OnBufferTextOverlay(const LxString& aOverlay) override;

private:
    void Record(DisplayEvent aEvent);

    // Guards mEvents.
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    std::vector<DisplayEvent> mEvents;
};

// Polls aCondition until it holds; false after aTimeout, which only a broken
// component reaches. For states that no callback announces (buffer counts).
bool WaitUntil(const std::function<bool()>& aCondition,
               std::chrono::milliseconds aTimeout = std::chrono::milliseconds(10000));

// A tick source that the test moves by hand (and, optionally, by a step on
// every read). Installed for its life, the monotonic clock restored after.
class ManualTicks
{
public:
    explicit ManualTicks(int64_t aStart = 1000, int64_t aStepPerRead = 0);
    ~ManualTicks();
    ManualTicks(const ManualTicks&) = delete;
    ManualTicks& operator=(const ManualTicks&) = delete;

    void Advance(int64_t aMilliseconds) { mNow.fetch_add(aMilliseconds); }
    void SetStep(int64_t aStepPerRead) { mStep.store(aStepPerRead); }

private:
    std::atomic<int64_t> mNow;
    std::atomic<int64_t> mStep;
};

} // namespace LxTest
