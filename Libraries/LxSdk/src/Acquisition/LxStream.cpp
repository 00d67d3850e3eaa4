/*
 * Keeps a stream's event sinks, its count of dropped pipeline blocks and a per-thread mark of the
 * stream that is notifying. NotifyBufferRetrieved sets the mark while it passes a buffer to the
 * sinks, so code called from a sink can ask IsNotifyingOnCallingThread whether it runs inside this
 * stream's own notification.
 */
#include <LxSdk/LxStream.h>

#include "Types/SinkList.h"

#include <atomic>

namespace
{

// The stream whose NotifyBufferRetrieved runs on this thread, if any (the
// innermost, should one notification lead to another stream's).
thread_local const LxStream* tNotifyingStream = nullptr;

} // namespace

struct LxStream::Impl
{
    LxSdkLib::SinkList<LxStreamEventSink> mSinks;
    std::atomic<uint64_t> mPipelineBlocksDropped{0};
};

LxStreamEventSink::~LxStreamEventSink() = default;

void LxStreamEventSink::OnStreamEvent(LxStream*, uint32_t)
{
}

LxStream::LxStream()
    : mImpl(std::make_unique<Impl>())
{
}

LxStream::~LxStream() = default;

LxDevice* LxStream::GetDevice() const
{
    return nullptr;
}

LxResult LxStream::RegisterEventSink(LxStreamEventSink* aEventSink)
{
    return mImpl->mSinks.Add(aEventSink);
}

LxResult LxStream::UnregisterEventSink(LxStreamEventSink* aEventSink)
{
    return mImpl->mSinks.Remove(aEventSink);
}

uint64_t LxStream::GetPipelineBlocksDropped() const
{
    return mImpl->mPipelineBlocksDropped.load();
}

void LxStream::NotifyBufferRetrieved(LxBuffer* aBuffer)
{
    // Saved and put back rather than cleared: if a sink of stream A sets off stream B, the mark
    // goes A, B, A, and A is still seen as notifying once B is done.
    const LxStream* const lOuter = tNotifyingStream;
    tNotifyingStream = this;
    mImpl->mSinks.ForEach([aBuffer](LxStreamEventSink* aSink) { aSink->OnBufferRetrieved(aBuffer); });
    tNotifyingStream = lOuter;
}

bool LxStream::IsNotifyingOnCallingThread() const
{
    return tNotifyingStream == this;
}

void LxStream::CountPipelineBlockDropped()
{
    mImpl->mPipelineBlocksDropped.fetch_add(1);
}

void LxStream::ResetPipelineBlocksDropped()
{
    mImpl->mPipelineBlocksDropped.store(0);
}
