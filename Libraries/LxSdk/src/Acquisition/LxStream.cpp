#include <LxSdk/LxStream.h>

#include "Types/SinkList.h"

#include <atomic>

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
    mImpl->mSinks.ForEach([aBuffer](LxStreamEventSink* aSink) { aSink->OnBufferRetrieved(aBuffer); });
}

void LxStream::CountPipelineBlockDropped()
{
    mImpl->mPipelineBlocksDropped.fetch_add(1);
}

void LxStream::ResetPipelineBlocksDropped()
{
    mImpl->mPipelineBlocksDropped.store(0);
}
