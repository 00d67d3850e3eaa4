#include <LxSdk/LxStream.h>

#include "Types/SinkList.h"

#include <atomic>
#include <mutex>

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
    // The buffer target, as a list of at most one: the list's calls wait
    // for a target that is being replaced.
    LxSdkLib::SinkList<LxStreamBufferTarget> mTarget;
    // Guards the replacement of the target (remove, then add).
    std::mutex mTargetMutex;
    LxStreamBufferTarget* mCurrentTarget = nullptr;
};

LxStreamBufferTarget::~LxStreamBufferTarget() = default;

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

LxResult LxStream::ForgetBufferMemory()
{
    return LxResult();
}

bool LxStream::HasBufferTargetPath() const
{
    return false;
}

bool LxStream::SetBufferTarget(LxStreamBufferTarget* aTarget)
{
    if (!HasBufferTargetPath())
    {
        return false;
    }
    std::lock_guard<std::mutex> lLock(mImpl->mTargetMutex);
    if (mImpl->mCurrentTarget != nullptr)
    {
        // Registered by this function only: it is there.
        (void)mImpl->mTarget.Remove(mImpl->mCurrentTarget);
    }
    mImpl->mCurrentTarget = aTarget;
    if (aTarget != nullptr)
    {
        // The list is empty here: the target cannot be refused.
        (void)mImpl->mTarget.Add(aTarget);
    }
    return true;
}

bool LxStream::DeliverBuffer(LxBuffer* aBuffer)
{
    const LxStream* const lOuter = tNotifyingStream;
    tNotifyingStream = this;
    mImpl->mSinks.ForEach([aBuffer](LxStreamEventSink* aSink) { aSink->OnBufferRetrieved(aBuffer); });
    bool lDelivered = false;
    mImpl->mTarget.ForEach([&](LxStreamBufferTarget* aTarget) {
        aTarget->OnBufferFilled(aBuffer);
        lDelivered = true;
    });
    tNotifyingStream = lOuter;
    return lDelivered;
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
