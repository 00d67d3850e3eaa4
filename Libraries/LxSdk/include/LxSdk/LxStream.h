#pragma once

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>

#include <cstdint>
#include <memory>

class LxDevice;
class LxStream;

// Told about what a stream hands out.
class LXSDK_EXPORT LxStreamEventSink
{
public:
    virtual ~LxStreamEventSink();
    // Reserved for stream-level notifications; the default does nothing.
    virtual void OnStreamEvent(LxStream* aStream, uint32_t aEvent);
    // Called on the stream's thread for every buffer the stream hands out
    // (including failed and aborted ones), before the buffer reaches its
    // retriever. The sink must not block.
    virtual void OnBufferRetrieved(LxBuffer* aBuffer) = 0;
};

// Takes the buffers a stream fills straight from the stream's thread, in
// place of RetrieveBuffer (see LxStream::SetBufferTarget).
class LXSDK_EXPORT LxStreamBufferTarget
{
public:
    virtual ~LxStreamBufferTarget();
    // A buffer the stream has filled, failed or aborted, after the stream's
    // event sinks heard of it: on the stream's thread, or on the thread that
    // aborts the queue. The target owns the buffer from here on, as a
    // retriever would. The stream holds none of its locks during the call.
    virtual void OnBufferFilled(LxBuffer* aBuffer) = 0;
};

enum LxStreamKind : int32_t
{
    LxStreamKindGEV = 0,
    LxStreamKindU3V = 1,
    LxStreamKindRTP = 2,
};

// A channel that fills queued buffers with payloads from a device. Backends
// derive from it (or from LxStreamGEV / LxStreamRTP).
//
// Buffer flow: QueueBuffer hands an empty buffer to the stream; the stream
// fills it and makes it retrievable; RetrieveBuffer takes the oldest filled
// buffer back. AbortQueuedBuffers makes every queued buffer retrievable at once
// with the operation result ABORTED. The stream never frees a buffer.
// A payload larger than its buffer completes the buffer with the operation
// result BUFFER_TOO_SMALL and its needed size as the required size
// (LxBuffer::SetRequiredSize), so that a pipeline can grow its buffers; a
// payload that finds no buffer queued is dropped and counted with
// CountPipelineBlockDropped.
class LXSDK_EXPORT LxStream
{
public:
    LxStream();
    virtual ~LxStream();
    LxStream(const LxStream&) = delete;
    LxStream& operator=(const LxStream&) = delete;

    virtual LxResult Open(LxDevice* aDevice, uint32_t aChannel = 0) = 0;
    virtual LxResult Close() = 0;
    virtual bool IsOpen() const = 0;
    // The device the stream is open on, null while closed. A pipeline sizes
    // its buffers from this device's payload size. The default answers null
    // (a pipeline then needs LxPipeline::SetBufferSize). Any thread.
    virtual LxDevice* GetDevice() const;
    virtual LxStreamKind GetStreamKind() const = 0;
    // The stream's statistics and settings. Never null.
    virtual LxGenParameterArray* GetParameters() = 0;

    virtual LxResult QueueBuffer(LxBuffer* aBuffer) = 0;
    // Waits at most aTimeoutMs (0xFFFFFFFF: without limit) for a filled buffer.
    // TIMEOUT when none came. aOperationResult, when not null, receives the
    // buffer's operation result.
    virtual LxResult RetrieveBuffer(LxBuffer** aBuffer, LxResult* aOperationResult, uint32_t aTimeoutMs) = 0;
    virtual LxResult AbortQueuedBuffers() = 0;
    // Lets go of every reference the stream keeps to the memory of buffers
    // it no longer holds (a backend may keep its receive descriptors on the
    // buffers across AbortQueuedBuffers, so that a restart costs nothing).
    // Whoever frees or reallocates the memory of buffers that were queued
    // calls it first; the pipeline does (when it deletes buffers, and when
    // a start grows buffers that were in the stream before the last stop).
    // Not from the stream's own thread. The default has nothing to do.
    virtual LxResult ForgetBufferMemory();
    virtual uint32_t GetQueuedBufferCount() const = 0;
    // Largest number of buffers the stream takes at once.
    virtual uint32_t GetQueuedBufferMaximum() const = 0;

    // Hands every buffer the stream completes to aTarget on the stream's own
    // thread, without the stream's queue and RetrieveBuffer in between; null
    // goes back to the queue. False (and nothing changes) for a stream that
    // has no such path, which is the default. Buffers completed before the
    // target was set stay retrievable. When it returns, no call to the
    // earlier target runs on another thread. Any thread.
    bool SetBufferTarget(LxStreamBufferTarget* aTarget);

    // Sinks are told in registration order; a sink registered twice is refused
    // (GENERIC_ERROR), unregistering an unknown one gives NOT_FOUND.
    // INVALID_PARAMETER for null. When UnregisterEventSink returns, no call
    // to the sink runs on another thread (see LxGenParameter). Any thread.
    LxResult RegisterEventSink(LxStreamEventSink* aEventSink);
    LxResult UnregisterEventSink(LxStreamEventSink* aEventSink);

    // Payloads the stream had to drop because no buffer was queued when they
    // arrived: the pipeline could not supply one since the application (or
    // the pipeline's output queue) held every buffer. Backends publish it as
    // the statistics parameter "PipelineBlocksDropped". Any thread.
    uint64_t GetPipelineBlocksDropped() const;

    // True while the calling thread is telling this stream's sinks about a
    // buffer (inside LxStreamEventSink::OnBufferRetrieved). Whoever would
    // wait there for the stream's buffers asks this first: the buffer being
    // told about cannot arrive until the sink returns.
    bool IsNotifyingOnCallingThread() const;

protected:
    // For backends: tells every registered sink about aBuffer, on the calling
    // thread (the stream's), without holding the sink lock while calling.
    void NotifyBufferRetrieved(LxBuffer* aBuffer);
    // For backends with a direct path: whether SetBufferTarget is taken.
    virtual bool HasBufferTargetPath() const;
    // For those backends: tells the sinks about aBuffer, then gives it to
    // the buffer target. False when no target is set: the buffer is then
    // the backend's to queue for RetrieveBuffer. Call it without holding a
    // lock that the target's call could need.
    bool DeliverBuffer(LxBuffer* aBuffer);
    // For backends: counts one payload dropped for want of a queued buffer,
    // or clears the count (when the statistics are reset). Any thread.
    void CountPipelineBlockDropped();
    void ResetPipelineBlocksDropped();

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

// How a GigE Vision stream receives its data.
enum LxDataReceiverType : int32_t
{
    LxDataReceiverTypeSocket = 0,
    LxDataReceiverTypeFilterDriver = 1,
    LxDataReceiverTypeTCP = 2,
    LxDataReceiverTypeVirtual = 3,
};

class LXSDK_EXPORT LxStreamGEV : public LxStream
{
public:
    virtual LxDataReceiverType GetDataReceiverType() const = 0;
};

class LXSDK_EXPORT LxStreamRTP : public LxStream
{
public:
    // 0 when the stream has no TCP server port.
    virtual uint16_t GetTCPServerPort() const = 0;
};
