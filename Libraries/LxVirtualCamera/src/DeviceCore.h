#pragma once

#include "FrameSettings.h"

#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxStream.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace LxVirtualCameraLib
{

class StreamCore;

enum class AcquisitionMode : int64_t
{
    Continuous = 0,
    SingleFrame = 1,
    MultiFrame = 2,
    SingleFrameReadout = 3,
    MultiFrameReadout = 4,
};

// The virtual camera itself: its features, its settings and the acquisition
// that decides when which block leaves the camera. The stream that is open
// on the device asks it for blocks (TakeBlock) on the stream's thread.
class DeviceCore
{
public:
    DeviceCore();
    ~DeviceCore();
    DeviceCore(const DeviceCore&) = delete;
    DeviceCore& operator=(const DeviceCore&) = delete;

    LxGenParameterArray& GetParameters() { return mParameters; }

    LxResult Connect();
    LxResult Disconnect();
    bool IsConnected() const;
    LxStreamKind GetStreamKind() const;
    LxResult SetNextBlockID(uint64_t aBlockID);

    // A stream opens on / closes from the device. Attach fails with
    // NOT_CONNECTED, NOT_SUPPORTED (another kind) or ALREADY_OPEN (a stream is
    // open already); it restarts the block IDs at 1.
    LxResult AttachStream(StreamCore& aStream, LxStreamKind aKind);
    void DetachStream(StreamCore& aStream);

    // Called by aStream's thread: when a block is due at aNowUs (runtime tick
    // in microseconds), plans it into aPlan and answers true. Otherwise answers
    // false with the microseconds until the next one in aWaitUs (-1: nothing
    // is due until something changes, the stream is woken then). A block of
    // the as-fast-as-queued delivery is due only when aHaveBuffer.
    bool TakeBlock(StreamCore& aStream, int64_t aNowUs, bool aHaveBuffer, BlockPlan& aPlan, int64_t& aWaitUs);

private:
    void CreateFeatures();
    void CreateImageFormatFeatures();
    void CreateAcquisitionFeatures();
    void CreateTransportFeatures();
    void CreateChunkFeatures();
    void CreateTestFeatures();
    LxResult StartAcquisition();
    void StopAcquisition();
    // Publishes the values that follow from the settings ("PayloadSize",
    // "WidthMax", "HeightMax", the selected source's features). Called with
    // mMutex free.
    void RefreshDerivedFeatures();
    void WakeStream();
    uint64_t TakeBlockID();

    LxGenParameterArray mParameters;

    // Guards every field below, including the stream pointer. Taken by the
    // features' write hooks and by the stream's thread; never held while a
    // parameter is read or written (the array's own locks come first).
    mutable std::mutex mMutex;
    bool mConnected = false;
    StreamCore* mStream = nullptr;
    FrameSettings mSettings;
    uint32_t mSelectedSource = 0;
    uint32_t mSelectedChunk = 0;
    LxStreamKind mKind = LxStreamKindGEV;
    AcquisitionMode mMode = AcquisitionMode::Continuous;
    int64_t mFrameCount = 10;

    bool mAcquiring = false;
    int64_t mFrameTarget = 0; // blocks to send, 0 without limit
    int64_t mBlocksSent = 0;
    uint64_t mBlockSequence = 0; // blocks planned in this acquisition
    double mNextDueUs = 0.0;
    int64_t mEpochUs = 0; // device clock zero on the runtime tick
    bool mTriggerMode = false;
    uint64_t mPendingTriggers = 0; // software triggers not yet answered with a frame
    uint64_t mNextBlockID = 1;

    // Features that the device updates itself.
    LxGenInteger* mWidth = nullptr;
    LxGenInteger* mHeight = nullptr;
    LxGenInteger* mOffsetX = nullptr;
    LxGenInteger* mOffsetY = nullptr;
    LxGenInteger* mWidthMax = nullptr;
    LxGenInteger* mHeightMax = nullptr;
    LxGenEnum* mPixelFormat = nullptr;
    LxGenEnum* mTestPattern = nullptr;
    LxGenInteger* mPayloadSize = nullptr;
    LxGenBoolean* mChunkEnable = nullptr;
};

} // namespace LxVirtualCameraLib
