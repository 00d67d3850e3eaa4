#pragma once

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxBufferConverter.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace LxView
{

// Hands frames from the threads that produce them (the display thread, the
// frame worker) to the main thread, which shows them. Each frame is converted
// once, by the producer, into a BGRa8 slot; the source buffer is never kept,
// so nothing is held back from the pipeline.
//
// A consumer may lend the slots memory of its own (SetLender): the window
// attaches each slot it gives back to a texture it has locked on the main
// thread, so that the producer converts straight into the texture and the
// window only unlocks it to show the frame. The producers only write memory;
// every SDL call stays on the main thread. A frame whose size differs from
// the memory lent to its slot is converted into the slot's own memory.
//
// The newest frame wins: a frame that the main thread has not taken when the
// next one is published is replaced (and counted), so a slow window never
// makes a queue grow. There are as many slots as can be in use at once: one
// being written by each of up to two producers, the newest ready one, the
// one the main thread shows, and the one it is giving back through the lender.
class FrameHandOver
{
public:
    struct Counters
    {
        uint64_t mPublished = 0;  // frames converted and made the newest
        uint64_t mSuperseded = 0; // published frames replaced before the main thread took them
        uint64_t mTaken = 0;      // frames the main thread took
        uint64_t mFailed = 0;     // frames the converter could not turn into BGRa8
    };

    // The form the frames are handed over in.
    static constexpr LxPixelType kPixelType = LxPixelBGRa8;

    // A frame handed over: the picture (kPixelType, or a type kept as it
    // came) and which shown frame it is.
    struct Frame
    {
        LxBuffer mBuffer{LxPayloadTypeImage};
        uint64_t mShownNumber = 0; // counts the displayed frames from 1
        bool mGrey = false;        // the source was monochrome (Mono8 to Mono16): the picture is grey
    };

    FrameHandOver();
    ~FrameHandOver();
    FrameHandOver(const FrameHandOver&) = delete;
    FrameHandOver& operator=(const FrameHandOver&) = delete;

    // Before producers run: called after each publish that made a frame
    // ready while none was; it must not block (the window posts an event).
    void SetWakeUp(std::function<void()> aWakeUp) { mWakeUp = std::move(aWakeUp); }
    // Before producers run: frames of the pixel types aKeep accepts are
    // copied into their slot as they are instead of converted to kPixelType
    // (for a consumer that reads them so, as the web server's encoder does).
    void SetKeptPixelTypes(std::function<bool(LxPixelType)> aKeep) { mKeep = std::move(aKeep); }
    // Before producers run: called on the main thread, inside TakeNewest, for
    // the buffer of the frame shown before, while no producer can reach it,
    // so that its image may be attached to memory the caller lends (which
    // must stay valid while producers run, or be taken back the same way).
    void SetLender(std::function<void(LxBuffer&)> aLend) { mLend = std::move(aLend); }

    // Producer thread, with a converter of its own: converts aFrame's image
    // into a free slot and makes it the newest frame, shown frame number
    // aShownNumber. Nothing is done while paused. False when nothing was
    // published.
    bool Publish(const LxBuffer& aFrame, uint64_t aShownNumber, LxBufferConverter& aConverter);

    // Main thread: the newest frame not taken yet, or null. The frame stays
    // the main thread's, unchanged, until its next call that returns a frame
    // (with a lender, its pixels are the lent memory: the lender's to read).
    const Frame* TakeNewest();
    // Main thread: the frame last taken (null before the first).
    const Frame* GetShown() const;

    // Any thread. While paused, producers skip their frames (the stream and
    // the display thread go on and count them).
    void SetPaused(bool aPaused) { mPaused.store(aPaused); }
    bool IsPaused() const { return mPaused.load(); }
    Counters GetCounters() const;

private:
    enum class SlotState
    {
        Free,
        Lending, // the main thread gives it back through the lender
        Writing,
        Ready,
        Shown,
    };
    static constexpr size_t kSlotCount = 5;

    struct Slot
    {
        Frame mFrame;
        SlotState mState = SlotState::Free;
    };

    std::function<void()> mWakeUp;
    std::function<void(LxBuffer&)> mLend;
    std::function<bool(LxPixelType)> mKeep;
    std::atomic<bool> mPaused{false};

    // Guards the slot states and the counters; the slots' pixels are written
    // and read outside it by whoever the state says owns the slot.
    mutable std::mutex mMutex;
    std::array<Slot, kSlotCount> mSlots;
    Slot* mShown = nullptr;
    Counters mCounters;
};

} // namespace LxView
