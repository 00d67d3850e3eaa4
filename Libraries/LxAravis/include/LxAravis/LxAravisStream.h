#pragma once

#include <LxAravis/LxAravisExport.h>
#include <LxSdk/LxStream.h>

#include <cstdint>
#include <memory>

namespace LxAravisLib
{
class StreamCore;
}

// The stream of an LxAravisDevice. Open it on a connected LxAravisDevice
// (CreateStream gives the right class): NOT_CONNECTED when the device is not
// connected, NOT_SUPPORTED for another kind of device, ALREADY_OPEN when this
// stream is open.
//
// Buffers are lent to Aravis as they are: the camera's payload is written
// into the memory of the queued LxBuffer, without a copy. Each buffer handed
// out carries the payload type, block ID (64-bit with extended IDs), device
// timestamp, reception time (microseconds of the runtime tick, as the
// virtual camera's) and an operation result from Aravis's buffer status:
// MISSING_PACKETS, TIMEOUT, BUFFER_TOO_SMALL (with the payload size as the
// required size, so that a pipeline grows its buffers), ABORTED. A complete
// block also carries its image geometry and pixel format, the chunk data as
// the camera sends it (the GigE Vision layout) and its multi-part sections;
// an incomplete one keeps its bytes without a geometry, since Aravis
// describes complete blocks only. Event sinks hear of every buffer on
// Aravis's stream thread, before it can be retrieved; a buffer target
// (LxStream::SetBufferTarget, which a pipeline sets) receives it there too,
// with no thread in between.
//
// AbortQueuedBuffers hands the queued buffers out aborted at once and keeps
// Aravis's thread and its receive buffers as they are, so that a stop and a
// start cost next to nothing; Aravis still knows the buffers' memory until
// ForgetBufferMemory or Close (a block that comes meanwhile is dropped).
//
// Parameters (the stream's array):
// - Root\Statistics, read-only and live: "BlockCount" (blocks handed out,
//   failed ones included), "AcquisitionRate" (complete blocks per second
//   over the last second before the read, so 0 within a second of the last
//   block), "Bandwidth" (bits per second of the same complete blocks),
//   "ResendPacketRequested" (packet resends requested), "PacketsResent",
//   "PacketsMissing", "BlockIDsMissing" (blocks that never arrived, from the
//   gaps in the block IDs), "PipelineBlocksDropped" (blocks that found no
//   buffer queued, counted in blocks), "ErrorCount" (failed blocks),
//   "BlocksRefused" (blocks whose leader claimed more than arrived, or that
//   outgrew the camera's PayloadSize: failed, never grown into),
//   "LastError" (an enumeration of result names, 0 "OK"
//   until a buffer fails); the command "ResetStatistics".
// - Root\Settings (GigE Vision only), read from Aravis's stream while it is
//   open and written to it at once (or when it opens): "PacketSize" (bytes
//   per stream packet, written to the camera), "PacketResend" (boolean; as
//   Aravis chose for the camera until set: on only for a camera that says it
//   answers resend requests), "PacketTimeout", "InitialPacketTimeout" and
//   "FrameRetention" (microseconds), "PacketRequestRatio" (the share of a
//   block's packets that may be asked for again), "SocketBufferSize" (bytes
//   of the UDP socket's buffer; 0 takes as many as the system allows),
//   "DataReceiverType": 1 (LxDataReceiverTypeFilterDriver, the default)
//   receives through Aravis's packet socket, a ring that the kernel fills
//   from the network interface, where the process may open one (CAP_NET_RAW),
//   else through the UDP socket; 0 (LxDataReceiverTypeSocket) always through
//   Aravis's UDP socket. Either is guarded against hostile datagrams (see
//   docs/ARCHITECTURE.md); a packet socket that cannot be guarded gives way
//   to the UDP socket. Read while open it is the receiver in use, as
//   GetDataReceiverType says; it changes while the stream is open only
//   when no buffer is queued (a stopped pipeline's; STATE_ERROR otherwise).
//
// Thread safety: every method may be called from any thread.
template <class TBase>
class LXARAVIS_EXPORT LxAravisStreamBase : public TBase
{
public:
    ~LxAravisStreamBase() override;

    LxResult Open(LxDevice* aDevice, uint32_t aChannel = 0) override;
    LxResult Close() override;
    bool IsOpen() const override;
    LxDevice* GetDevice() const override;
    LxStreamKind GetStreamKind() const override;
    LxGenParameterArray* GetParameters() override;
    LxResult QueueBuffer(LxBuffer* aBuffer) override;
    LxResult RetrieveBuffer(LxBuffer** aBuffer, LxResult* aOperationResult, uint32_t aTimeoutMs) override;
    LxResult AbortQueuedBuffers() override;
    // Takes back the buffers an abort left in Aravis's queue (see above);
    // restarts Aravis's thread when there were any.
    LxResult ForgetBufferMemory() override;
    uint32_t GetQueuedBufferCount() const override;
    uint32_t GetQueuedBufferMaximum() const override;

protected:
    explicit LxAravisStreamBase(LxStreamKind aKind);
    // Buffers go from Aravis's thread straight to a buffer target.
    bool HasBufferTargetPath() const override;

    std::unique_ptr<LxAravisLib::StreamCore> mCore;
};

extern template class LxAravisStreamBase<LxStreamGEV>;
extern template class LxAravisStreamBase<LxStream>;

class LXARAVIS_EXPORT LxAravisStreamGEV : public LxAravisStreamBase<LxStreamGEV>
{
public:
    LxAravisStreamGEV();
    ~LxAravisStreamGEV() override;

    LxDataReceiverType GetDataReceiverType() const override;
};

class LXARAVIS_EXPORT LxAravisStreamU3V : public LxAravisStreamBase<LxStream>
{
public:
    LxAravisStreamU3V();
    ~LxAravisStreamU3V() override;
};
