#pragma once

#include "Glib/GlibSupport.h"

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
#include <mutex>
#include <set>

class LxAravisDevice;

namespace LxAravisLib
{

// What the stream's implementation needs from its LxStream (the protected
// parts of the SDK's stream).
struct StreamOwnerHooks
{
    std::function<void(LxBuffer*)> mNotifyBufferRetrieved;
    std::function<void()> mResetPipelineBlocksDropped;
    std::function<uint64_t()> mGetPipelineBlocksDropped;
};

// The implementation of the Aravis streams: buffers lent to an ArvStream,
// filled by Aravis's stream thread and handed back in order, and the
// stream's statistics and settings.
//
// Buffer ownership: a queued LxBuffer belongs to the stream until it is
// retrieved. Aravis writes into the LxBuffer's memory through an ArvBuffer
// that wraps it (created at each QueueBuffer, released once Aravis gives it
// back); the LxBuffer's memory is never copied.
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
    uint32_t GetQueuedBufferCount() const;
    uint32_t GetQueuedBufferMaximum() const;

private:
    // GigE Vision stream settings, in Aravis's units.
    struct Settings
    {
        bool mPacketResend = true;
        int64_t mPacketTimeoutUs = 20000;
        int64_t mFrameRetentionUs = 100000;
        int64_t mSocketBufferSize = 0; // 0: as large as the system allows
    };

    static void OnArvCallback(void* aUserData, ArvStreamCallbackType aType, ArvBuffer* aBuffer);
    void OnBufferDone(ArvBuffer* aBuffer);
    void CreateParameters();
    void CreateSettings();
    // Pushes the settings into the ArvStream; mControlMutex held.
    void ApplySettingsLocked();
    // Stops Aravis's thread and hands every buffer still queued out as
    // aborted; the thread restarts when aRestart, else the stream is
    // released (closed). mControlMutex held.
    void StopReceivingLocked(bool aRestart);
    // Gives Aravis's finished ArvBuffers back to GLib.
    void ReleaseFinishedBuffers();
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
    // The stream and its device, for Aravis's thread and the statistics;
    // set while open.
    std::atomic<ArvStream*> mArvStream{nullptr};
    std::atomic<LxAravisDevice*> mStreamingDevice{nullptr};

    // Guards mQueued and mOutput. Taken on Aravis's thread, never while
    // calling into Aravis.
    mutable std::mutex mMutex;
    std::condition_variable mOutputCondition;
    std::set<LxBuffer*> mQueued;
    std::deque<LxBuffer*> mOutput;

    // Statistics, written on Aravis's thread.
    std::atomic<int64_t> mBlockCount{0};
    std::atomic<int64_t> mErrorCount{0};
    std::atomic<int64_t> mRefusedCount{0};
    std::atomic<uint32_t> mLastError{0};
    std::atomic<uint64_t> mLastBlockID{0};
    LxStreamRateMeter mRate;
    // Aravis's counters when the statistics were last reset.
    std::atomic<uint64_t> mUnderrunBaseline{0};
    std::atomic<uint64_t> mResendBaseline{0};
    std::atomic<uint64_t> mResentBaseline{0};
    std::atomic<uint64_t> mMissingPacketBaseline{0};
    std::atomic<uint64_t> mMissingFrameBaseline{0};
};

} // namespace LxAravisLib
