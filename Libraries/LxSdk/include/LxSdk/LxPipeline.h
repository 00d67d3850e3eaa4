#pragma once

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>

#include <cstdint>
#include <memory>

class LxPipeline;
class LxStream;

// Told about a pipeline's buffers and state. Each method has an empty default.
// OnBufferCreated / OnBufferDeleted come on the thread that changed the buffer
// count (Start, SetBufferCount, the destructor, or ReleaseBuffer giving back
// a buffer beyond a lowered count); growing a buffer keeps the buffer and
// tells neither. OnStart, OnStop and OnReset on the caller's thread of
// Start, Stop and Reset, after the change (OnStop on the pipeline's thread
// for a stop that began where it could not be waited for, see Stop);
// OnBufferTooSmall and OnBufferReady on the thread that sorts the stream's
// buffers: the stream's own for a stream that hands them over directly
// (LxStream::SetBufferTarget), else the pipeline's. No pipeline
// lock is held during any call: a sink may call the pipeline (ReleaseBuffer
// from OnStop, Stop from OnBufferReady, for instance), except Reset or the
// destructor from OnBufferTooSmall or OnBufferReady.
class LXSDK_EXPORT LxPipelineEventSink
{
public:
    virtual ~LxPipelineEventSink();
    virtual void OnBufferCreated(LxPipeline* aPipeline, LxBuffer* aBuffer);
    virtual void OnBufferDeleted(LxPipeline* aPipeline, LxBuffer* aBuffer);
    virtual void OnStart(LxPipeline* aPipeline);
    virtual void OnStop(LxPipeline* aPipeline);
    virtual void OnReset(LxPipeline* aPipeline);
    // A payload did not fit its buffer. *aReallocAll (true on entry): grow
    // every buffer now, rather than each when it next goes to the stream;
    // *aResetStats (false on entry): clear the pipeline's statistics.
    virtual void OnBufferTooSmall(LxPipeline* aPipeline, bool* aReallocAll, bool* aResetStats);
    // A filled buffer has been put in the output queue.
    virtual void OnBufferReady(LxPipeline* aPipeline);
};

// Where each of a pipeline's buffers is at one moment.
struct LxPipelineBufferCounts
{
    uint32_t mInPool = 0;        // free, owned by the pipeline
    uint32_t mInStream = 0;      // queued in the stream
    uint32_t mInOutput = 0;      // filled, waiting to be retrieved
    uint32_t mInApplication = 0; // retrieved and not yet released
    uint32_t Total() const { return mInPool + mInStream + mInOutput + mInApplication; }
};

// Keeps a stream supplied with buffers from its own pool and queues what the
// stream fills for the application. Every buffer is at any moment in exactly
// one of the four places of LxPipelineBufferCounts, and no buffer is lost.
//
// Life of a buffer: the pipeline's thread (and ReleaseBuffer, while started)
// queues free buffers in the stream, as many as the stream takes; what the
// stream fills is appended to the output queue, by the stream's own thread
// where the stream offers a buffer target (no hand-over between threads on
// the way), else by the pipeline's thread, which retrieves it;
// RetrieveNextBuffer hands the oldest one to the application, which gives it
// back with ReleaseBuffer. A payload larger than its buffer (operation result
// BUFFER_TOO_SMALL) grows the buffers to the size it needed: the sinks get
// OnBufferTooSmall, GetBufferReallocations counts it, and the emptied buffer
// goes back to the stream instead of to the application. Aborted buffers go
// back to the pool.
//
// Thread safety: every method may be called from any thread, unless a
// method says otherwise.
class LXSDK_EXPORT LxPipeline
{
public:
    explicit LxPipeline(LxStream* aStream);
    // Stops the pipeline and deletes every buffer, including those the
    // application still holds: release them first.
    virtual ~LxPipeline();
    LxPipeline(const LxPipeline&) = delete;
    LxPipeline& operator=(const LxPipeline&) = delete;

    LxStream* GetStream() const;

    // The number of buffers (16 until set). Buffers are created by Start, or
    // by SetBufferCount on a pipeline that has created its buffers already;
    // lowering the count deletes free buffers at once and the others when
    // they come back (so Total() may exceed the count until then).
    // INVALID_PARAMETER for 0, STATE_ERROR while started.
    LxResult SetBufferCount(uint32_t aCount);
    uint32_t GetBufferCount() const;
    // A buffer count for a camera that sends aFrameRate blocks per second
    // of aPayloadSize bytes: enough for kBufferSeconds of blocks (an
    // incomplete block can keep its buffer for the stream's frame
    // retention, 100 ms by default, and the application holds some), at
    // least the default 16 and at most 1024, and no more than
    // kBufferBytesMaximum of memory in all (but 2 buffers at least). Any thread.
    static constexpr double kBufferSeconds = 0.25;
    static constexpr uint64_t kBufferBytesMaximum = uint64_t(1) << 30;
    static uint32_t BufferCountFor(double aFrameRate, uint32_t aPayloadSize);
    // The least size of a buffer. Start sizes buffers to the larger of this
    // and the device's payload size (LxStream::GetDevice, LxDevice::
    // GetPayloadSize); a payload too large grows them further. STATE_ERROR
    // while started. GetBufferSize gives the size buffers have now.
    LxResult SetBufferSize(uint32_t aSize);
    uint32_t GetBufferSize() const;

    // Start creates the buffers, fills the stream's queue and starts the
    // pipeline's thread: INVALID_PARAMETER without a stream, NOT_CONNECTED
    // when the stream is not open, INVALID_IMAGE_SIZE when no buffer size is
    // known, STATE_ERROR when started already.
    //
    // Stop ends the thread, aborts the stream's queue and brings the aborted
    // buffers back to the pool. Filled buffers waiting in the output queue
    // stay there and can still be retrieved; a RetrieveNextBuffer that waits
    // when Stop runs returns at once with ABORTED, so that no consumer hangs
    // after Stop, and later calls on an empty output queue of a stopped
    // pipeline fail at once with STATE_ERROR. OK also when not started (then
    // nothing is told).
    //
    // Start and Stop may be called from any thread at any time; they never
    // interleave. Stop returns once the pipeline is stopped, its buffers are
    // back and OnStop has been told, also when another thread's stop was
    // under way. Two callers cannot wait for that: a sink of the stream,
    // inside LxStreamEventSink::OnBufferRetrieved (the buffer told about
    // reaches the pipeline only once the sink returns), and a sink on the
    // pipeline's own thread. There Stop begins the stop and returns at once,
    // and the pipeline's thread ends it. Start waits for a stop under way to
    // end; where it may not wait, it fails with STATE_ERROR.
    //
    // Reset gives the filled buffers not yet retrieved back to the pool (or,
    // while started, back to the stream). Any state. Buffers the application
    // holds stay with it. Must not be called from a pipeline event sink.
    virtual LxResult Start();
    virtual LxResult Stop();
    virtual LxResult Reset();
    bool IsStarted() const;

    // Waits at most aTimeoutMs (0xFFFFFFFF: without limit) for a filled buffer.
    // INVALID_PARAMETER for a null aBuffer; TIMEOUT when none came; ABORTED
    // when Stop ended the wait; STATE_ERROR on a stopped pipeline whose output
    // queue is empty. aOperationResult, when not null, receives the buffer's
    // operation result. The caller owns the buffer until ReleaseBuffer. Any
    // number of threads may wait at once; each buffer goes to one of them.
    virtual LxResult RetrieveNextBuffer(LxBuffer** aBuffer, uint32_t aTimeoutMs = 0xFFFFFFFF,
                                        LxResult* aOperationResult = nullptr);
    // Gives a retrieved buffer back. INVALID_PARAMETER for a buffer the
    // application does not hold from this pipeline (null, never handed out,
    // or released already).
    virtual LxResult ReleaseBuffer(LxBuffer* aBuffer);
    uint32_t GetOutputQueueSize() const;

    // Sinks are told in registration order. INVALID_PARAMETER for null,
    // GENERIC_ERROR for a sink registered already, NOT_FOUND for one that is
    // not. When UnregisterEventSink returns, no call to the sink runs on
    // another thread.
    LxResult RegisterEventSink(LxPipelineEventSink* aEventSink);
    LxResult UnregisterEventSink(LxPipelineEventSink* aEventSink);

    LxPipelineBufferCounts GetBufferCounts() const;
    // Payloads lost because no buffer was free: the application held every
    // buffer, or left them in the output queue (the stream's
    // GetPipelineBlocksDropped, counted since the last ResetStatistics).
    uint64_t GetBlocksDropped() const;
    // How often buffers were grown for a payload larger than them.
    uint64_t GetBufferReallocations() const;
    // Clears the two counters above.
    void ResetStatistics();

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
