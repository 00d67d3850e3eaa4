#pragma once

#include "DeviceCore.h"
#include "PayloadWriter.h"
#include "StreamStatistics.h"

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxDevice.h>
#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxStream.h>
#include <QxUtils/QxThread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace LxVirtualCameraLib
{

// What a stream core needs from the public stream object that owns it (the
// protected services of LxStream).
struct StreamOwnerHooks
{
    std::function<void(LxBuffer*)> mNotifyBufferRetrieved;
    std::function<void()> mCountPipelineBlockDropped;
    std::function<void()> mResetPipelineBlocksDropped;
    std::function<uint64_t()> mGetPipelineBlocksDropped;
};

// The implementation of the virtual streams of every kind: the buffer queues,
// the thread that fills queued buffers with the device's blocks, and the
// statistics parameters.
class StreamCore : public QxUtilsLib::Thread
{
public:
    StreamCore(LxStreamKind aKind, StreamOwnerHooks aHooks);
    ~StreamCore() override;

    LxResult Open(LxDevice* aDevice, uint32_t aChannel);
    LxResult Close();
    bool IsOpen() const;
    LxDevice* GetDevice() const;
    LxStreamKind GetKind() const { return mKind; }
    LxGenParameterArray* GetParameters() { return &mParameters; }

    LxResult QueueBuffer(LxBuffer* aBuffer);
    LxResult RetrieveBuffer(LxBuffer** aBuffer, LxResult* aOperationResult, uint32_t aTimeoutMs);
    LxResult AbortQueuedBuffers();
    // Buffers queued and not yet filled (the one being filled included).
    uint32_t GetQueuedBufferCount() const;
    uint32_t GetQueuedBufferMaximum() const;

    LxDataReceiverType GetDataReceiverType() const;
    uint16_t GetTCPServerPort() const;

    // The device tells the stream that something it waits for may have
    // changed. Called with the device's lock held; takes only the stream's.
    void Wake();
    // The device is being destroyed while the stream is open on it.
    void OnDeviceGone();

protected:
    QxUtilsLib::Result Function() override;

private:
    void CreateParameters();
    void HandleBlock(const BlockPlan& aPlan);
    void StopGenerator();
    bool IsStreamThread() const;

    const LxStreamKind mKind;
    const StreamOwnerHooks mHooks;
    LxGenParameterArray mParameters;
    StreamStatistics mStatistics;
    // Used on the stream's thread only.
    PayloadWriter mWriter;

    // Serialises Open and Close, so that a close never overtakes the open it
    // follows (which would leave the thread running on a closed stream).
    // Held while Close waits for the stream's thread; neither is allowed on
    // that thread. Taken before mMutex.
    std::mutex mControlMutex;
    // Guards the queues, the buffer being filled, the open state, the device
    // and the settings below. Never held while the device is called, nor
    // while a sink or a parameter runs.
    mutable std::mutex mMutex;
    // Wakes the stream's thread: mWakeCount has changed.
    std::condition_variable mWakeCondition;
    // Wakes retrievers (a buffer was filled, or the stream closed) and
    // AbortQueuedBuffers (the buffer being filled is done).
    std::condition_variable mOutputCondition;
    uint64_t mWakeCount = 0;
    bool mOpen = false;
    LxDevice* mDevice = nullptr;
    DeviceCore* mDeviceCore = nullptr;
    std::deque<LxBuffer*> mQueued;
    std::deque<LxBuffer*> mOutput;
    LxBuffer* mInFlight = nullptr;
    int64_t mDataReceiverType = LxDataReceiverTypeVirtual;
    int64_t mTCPServerPort = 0;
};

} // namespace LxVirtualCameraLib
