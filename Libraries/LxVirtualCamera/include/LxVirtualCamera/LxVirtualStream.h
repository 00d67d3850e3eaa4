#pragma once

#include <LxSdk/LxStream.h>
#include <LxVirtualCamera/LxVirtualCameraExport.h>

#include <cstdint>
#include <memory>

namespace LxVirtualCameraLib
{
class StreamCore;
}

// The virtual camera's streams, one class for each kind a device can present
// (see LxVirtualDevice, "DeviceTLType"); they behave the same apart from the
// kind. Open one on an LxVirtualDevice: NOT_CONNECTED when the device is not
// connected, NOT_SUPPORTED for a device that is not virtual or is of another
// kind, ALREADY_OPEN when this stream or another one is open on the device.
//
// The stream's thread ("Virtual Stream") fills the queued buffers with the
// device's blocks while acquisition runs and tells the event sinks about
// each buffer it hands out. A block that finds no queued buffer is dropped
// and counted ("PipelineBlocksDropped"); a buffer too small for its block is
// handed out with BUFFER_TOO_SMALL and the size it needs.
//
// Parameters (the stream's array), Root\Statistics, all read-only and live:
// "BlockCount" (blocks handed out, failed ones included), "AcquisitionRate"
// (blocks per second over the last second of reception times),
// "Bandwidth" (bits per second, same window), "ResendPacketRequested",
// "BlockIDsMissing", "PipelineBlocksDropped", "BlocksDropped" (dropped on the
// device), "PartialLineMissing", "FullLineMissing", "ErrorCount" (failed
// blocks), "LastError" (an enumeration of result names, 0 "OK" until a
// block fails); the command "ResetStatistics". Root\Settings:
// "DataReceiverType" (GigE Vision streams only; 3, virtual, by default) and
// "TCPServerPort" (RTP streams only; 0, none, by default), both writable
// while the stream is closed.
//
// Thread safety: every method may be called from any thread.
//
// LxVirtualStreamBase holds what the three classes share; TBase is the SDK
// stream class of the kind. Applications use the three classes below.
template <class TBase>
class LXVIRTUALCAMERA_EXPORT LxVirtualStreamBase : public TBase
{
public:
    ~LxVirtualStreamBase() override;

    LxResult Open(LxDevice* aDevice, uint32_t aChannel = 0) override;
    LxResult Close() override;
    bool IsOpen() const override;
    LxDevice* GetDevice() const override;
    LxStreamKind GetStreamKind() const override;
    LxGenParameterArray* GetParameters() override;
    LxResult QueueBuffer(LxBuffer* aBuffer) override;
    LxResult RetrieveBuffer(LxBuffer** aBuffer, LxResult* aOperationResult, uint32_t aTimeoutMs) override;
    LxResult AbortQueuedBuffers() override;
    uint32_t GetQueuedBufferCount() const override;
    uint32_t GetQueuedBufferMaximum() const override;

protected:
    explicit LxVirtualStreamBase(LxStreamKind aKind);

    std::unique_ptr<LxVirtualCameraLib::StreamCore> mCore;
};

// The library builds the three instantiations; users only link them.
extern template class LxVirtualStreamBase<LxStreamGEV>;
extern template class LxVirtualStreamBase<LxStream>;
extern template class LxVirtualStreamBase<LxStreamRTP>;

class LXVIRTUALCAMERA_EXPORT LxVirtualStreamGEV : public LxVirtualStreamBase<LxStreamGEV>
{
public:
    LxVirtualStreamGEV();
    ~LxVirtualStreamGEV() override;

    // "DataReceiverType".
    LxDataReceiverType GetDataReceiverType() const override;
};

class LXVIRTUALCAMERA_EXPORT LxVirtualStreamU3V : public LxVirtualStreamBase<LxStream>
{
public:
    LxVirtualStreamU3V();
    ~LxVirtualStreamU3V() override;
};

class LXVIRTUALCAMERA_EXPORT LxVirtualStreamRTP : public LxVirtualStreamBase<LxStreamRTP>
{
public:
    LxVirtualStreamRTP();
    ~LxVirtualStreamRTP() override;

    // "TCPServerPort".
    uint16_t GetTCPServerPort() const override;
};
