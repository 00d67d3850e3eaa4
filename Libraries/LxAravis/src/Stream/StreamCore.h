#pragma once

#include "Glib/GlibSupport.h"
#include "Stream/PacketGuard.h"

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxStream.h>
#include <LxSdk/LxStreamRate.h>

#include <arv.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class LxAravisDevice;

namespace LxAravisLib
{

// What the stream's implementation needs from its LxStream (the protected
// parts of the SDK's stream).
struct StreamOwnerHooks
{
    // Tells the sinks and hands the buffer to the buffer target; false when
    // there is none.
    std::function<bool(LxBuffer*)> mDeliverBuffer;
    std::function<void()> mCountPipelineBlockDropped;
    std::function<void()> mResetPipelineBlocksDropped;
    std::function<uint64_t()> mGetPipelineBlocksDropped;
};

// The implementation of the Aravis streams: buffers lent to an ArvStream,
// filled by Aravis's stream thread and handed on from there (to the buffer
// target, else to the stream's own queue), and the stream's statistics and
// settings.
//
// Memory: Aravis writes into the memory of the queued LxBuffers, never
// copied, through one ArvBuffer per LxBuffer (a slot), made the first time
// the buffer is queued on the ArvStream and again only when the buffer's
// memory changed (a grown buffer).
//
// Stopping: AbortQueuedBuffers hands the queued buffers out as aborted and
// leaves their ArvBuffers queued in Aravis ("parked"), without stopping
// Aravis's thread (which would rebuild its packet ring). A parked buffer
// that is queued again is simply the stream's again; a block that Aravis
// writes into a parked buffer is dropped. ForgetBufferMemory (before a
// pipeline frees or grows buffers) and Close take the parked ArvBuffers
// back from Aravis.
class StreamCore
{
public:
    StreamCore(LxStreamKind aKind, StreamOwnerHooks aHooks);
    ~StreamCore();
    StreamCore(const StreamCore&) = delete;
    StreamCore& operator=(const StreamCore&) = delete;

    LxResult Open(LxDevice* aDevice, uint32_t aChannel);
    LxResult Close();
    bool IsOpen() const;
    LxDevice* GetDevice() const;
    LxStreamKind GetKind() const { return mKind; }
    LxGenParameterArray& GetParameters() { return mParameters; }

    LxResult QueueBuffer(LxBuffer* aBuffer);
    LxResult RetrieveBuffer(LxBuffer** aBuffer, LxResult* aOperationResult, uint32_t aTimeoutMs);
    LxResult AbortQueuedBuffers();
    LxResult ForgetBufferMemory();
    uint32_t GetQueuedBufferCount() const;
    // How the open stream receives (a socket while closed).
    LxDataReceiverType GetDataReceiverType() const;
    uint32_t GetQueuedBufferMaximum() const;

private:
    // The ArvBuffer of one LxBuffer.
    struct Slot
    {
        enum class State
        {
            Idle,      // ours: not in Aravis's queues
            InAravis,  // in Aravis's input queue or being filled
            Delivered, // filled and handed on; still in Aravis's output queue
        };
        // The LxBuffer's memory when the ArvBuffer was made.
        uint8_t* mMemory = nullptr;
        uint32_t mSize = 0;
        // Made once per ArvStream; names this slot as its user data.
        ArvBuffer* mArvBuffer = nullptr;
        State mState = State::Idle;
        // ArvBuffers of this slot that Aravis's queues hold (a replaced one
        // may still be on its way out).
        uint32_t mInAravisQueues = 0;
        // The buffer whose memory it is, null once the buffer has other memory.
        LxBuffer* mBuffer = nullptr;
        // mBuffer is queued (the stream's); false while parked or idle.
        bool mQueued = false;
        // The block ID of the last block filled in: a block whose leader
        // was lost leaves the ArvBuffer's ID as it was.
        uint64_t mLastBlockID = 0;
    };

    // GigE Vision stream settings, in Aravis's units: what was set, else
    // what Aravis chose for the camera (resends only where it answers them).
    struct Settings
    {
        std::optional<bool> mPacketResend;
        std::optional<int64_t> mPacketTimeoutUs;
        std::optional<int64_t> mInitialPacketTimeoutUs;
        std::optional<int64_t> mFrameRetentionUs;
        std::optional<double> mPacketRequestRatio;
        int64_t mSocketBufferSize = 0; // 0: as large as the system allows
        ReceivePath mReceiver = ReceivePath::PacketSocket;
    };

    static void OnArvCallback(void* aUserData, ArvStreamCallbackType aType, ArvBuffer* aBuffer);
    void OnBufferDone(ArvBuffer* aBuffer);
    // Counts the blocks between the last one and aBlockID that never
    // reached a buffer: dropped for want of one when Aravis saw packets of a
    // block without a buffer since the last block, else lost on the way.
    void CountGap(uint64_t aBlockID, bool aExtendedIDs);
    void CreateParameters();
    void CreateSettings();
    // Pushes the settings that were set into the ArvStream; mControlMutex held.
    void ApplySettingsLocked();
    // Makes mStream on mDevice, guarded, receiving as the settings ask
    // where it can, with the settings pushed into it; mControlMutex held.
    LxResult CreateArvStreamLocked();
    // Closes mStream and makes it again, letting go of every slot (none may
    // be queued); closes the stream when that fails. mControlMutex held.
    LxResult ReplaceArvStreamLocked();
    static int64_t ReceiverType(ReceivePath aPath);
    // Takes Aravis's finished ArvBuffers back: their slots become idle.
    void ReleaseFinishedBuffers();
    // The slot that receives aBuffer's next block, made or replaced when
    // the buffer has no slot or other memory than its slot's. mMutex held.
    Slot* SlotForLocked(LxBuffer* aBuffer);
    // Drops the slots that no buffer uses and Aravis does not hold. mMutex held.
    void FreeUnusedSlotsLocked();
    // Hands out every queued buffer as aborted, leaving the ArvBuffers in
    // Aravis. mControlMutex held.
    void AbortLocked();
    // Lets go of every slot's ArvBuffer; Aravis holds none. mMutex held.
    void DropSlotsLocked();
    void HandOut(LxBuffer* aBuffer);
    uint64_t Info(const char* aName) const;

    const LxStreamKind mKind;
    StreamOwnerHooks mHooks;
    LxGenParameterArray mParameters;

    // Serialises Open, Close and AbortQueuedBuffers and guards mDevice,
    // mStream and mSettings. Never taken on Aravis's stream thread, so it may
    // be held while that thread is stopped.
    mutable std::mutex mControlMutex;
    LxAravisDevice* mDevice = nullptr;
    ObjectRef<ArvStream> mStream;
    Settings mSettings;
    // How mStream receives.
    ReceivePath mReceiving = ReceivePath::Socket;
    // The stream and its device, for Aravis's thread and the statistics;
    // set while open.
    std::atomic<ArvStream*> mArvStream{nullptr};
    std::atomic<LxAravisDevice*> mStreamingDevice{nullptr};

    // Guards the slots and mOutput. Taken on Aravis's thread; Aravis's
    // queues are called with it held (they take locks of their own only),
    // the buffer target and the sinks never.
    mutable std::mutex mMutex;
    std::condition_variable mOutputCondition;
    std::vector<std::unique_ptr<Slot>> mSlots;
    std::map<LxBuffer*, Slot*> mSlotOf;
    uint32_t mQueuedCount = 0;
    std::deque<LxBuffer*> mOutput;

    // Statistics, written on Aravis's thread.
    std::atomic<int64_t> mBlockCount{0};
    std::atomic<int64_t> mErrorCount{0};
    std::atomic<int64_t> mRefusedCount{0};
    std::atomic<uint32_t> mLastError{0};
    std::atomic<uint64_t> mMissingBlockIDs{0};
    // The last block's ID and Aravis's underrun count then (stream thread);
    // forgotten when mForgetLastBlock is set (open, reset).
    std::atomic<bool> mForgetLastBlock{true};
    std::optional<uint64_t> mLastBlockID;
    uint64_t mUnderrunsAtLastBlock = 0;
    // Blocks of unknown ID (their leader was lost) since the last one.
    uint64_t mUnknownSinceLast = 0;
    LxStreamRateMeter mRate;
    // Aravis's counters when the statistics were last reset.
    std::atomic<uint64_t> mResendBaseline{0};
    std::atomic<uint64_t> mResentBaseline{0};
    std::atomic<uint64_t> mMissingPacketBaseline{0};
};

} // namespace LxAravisLib
