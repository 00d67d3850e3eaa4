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
// count; OnStart, OnStop and OnReset on the caller's thread of Start, Stop and
// Reset; OnBufferTooSmall and OnBufferReady on the pipeline's thread.
class LXSDK_EXPORT LxPipelineEventSink
{
public:
    virtual ~LxPipelineEventSink();
    virtual void OnBufferCreated(LxPipeline* aPipeline, LxBuffer* aBuffer);
    virtual void OnBufferDeleted(LxPipeline* aPipeline, LxBuffer* aBuffer);
    virtual void OnStart(LxPipeline* aPipeline);
    virtual void OnStop(LxPipeline* aPipeline);
    virtual void OnReset(LxPipeline* aPipeline);
    virtual void OnBufferTooSmall(LxPipeline* aPipeline, bool* aReallocAll, bool* aResetStats);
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
// one of the four places of LxPipelineBufferCounts.
//
// Thread safety: every method may be called from any thread.
class LXSDK_EXPORT LxPipeline
{
public:
    explicit LxPipeline(LxStream* aStream);
    virtual ~LxPipeline();
    LxPipeline(const LxPipeline&) = delete;
    LxPipeline& operator=(const LxPipeline&) = delete;

    LxStream* GetStream() const;

    // Buffers are sized from the device's payload size (or SetBufferSize).
    LxResult SetBufferCount(uint32_t aCount);
    uint32_t GetBufferCount() const;
    LxResult SetBufferSize(uint32_t aSize);
    uint32_t GetBufferSize() const;

    // Start fills the stream's queue and starts the pipeline's thread; Stop
    // ends the thread, aborts the stream's queue and brings every buffer back
    // to the pool except those the application holds; Reset also drops the
    // filled buffers not yet retrieved.
    virtual LxResult Start();
    virtual LxResult Stop();
    virtual LxResult Reset();
    bool IsStarted() const;

    // Waits at most aTimeoutMs (0xFFFFFFFF: without limit) for a filled buffer.
    // TIMEOUT when none came; STATE_ERROR when the pipeline is not started.
    // aOperationResult, when not null, receives the buffer's operation result.
    // The caller owns the buffer until ReleaseBuffer.
    virtual LxResult RetrieveNextBuffer(LxBuffer** aBuffer, uint32_t aTimeoutMs = 0xFFFFFFFF,
                                        LxResult* aOperationResult = nullptr);
    // Gives a retrieved buffer back. INVALID_PARAMETER for a buffer the
    // pipeline did not hand out.
    virtual LxResult ReleaseBuffer(LxBuffer* aBuffer);
    uint32_t GetOutputQueueSize() const;

    LxResult RegisterEventSink(LxPipelineEventSink* aEventSink);
    LxResult UnregisterEventSink(LxPipelineEventSink* aEventSink);

    LxPipelineBufferCounts GetBufferCounts() const;
    // Payloads the pipeline could not take because no buffer was free
    // (also the stream's "PipelineBlocksDropped").
    uint64_t GetBlocksDropped() const;
    // How often buffers were grown for a payload larger than them.
    uint64_t GetBufferReallocations() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
