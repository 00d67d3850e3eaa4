#pragma once

#include <LxSdk/LxResult.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace LxSdkLib
{

// The event sinks of one SDK object, told in registration order.
//
// Notification walks a copy of the list and calls no sink with the list's
// lock held, so a sink may register or unregister sinks (itself included)
// from inside its call. A sink unregistered during a walk is not called any
// more by that walk. Remove waits until no other thread is inside a call to
// the sink it removes, so the caller may destroy the sink once Remove returns;
// a call on the removing thread itself (a sink removing itself) is not waited
// for.
template <typename Sink>
class SinkList
{
public:
    LxResult Add(Sink* aSink)
    {
        if (aSink == nullptr)
        {
            return LxResult(LxResult::INVALID_PARAMETER, "The event sink cannot be null.");
        }
        std::lock_guard<std::mutex> lLock(mMutex);
        if (std::find(mSinks.begin(), mSinks.end(), aSink) != mSinks.end())
        {
            return LxResult(LxResult::GENERIC_ERROR, "Event sink already registered.");
        }
        mSinks.push_back(aSink);
        return LxResult();
    }

    LxResult Remove(Sink* aSink)
    {
        if (aSink == nullptr)
        {
            return LxResult(LxResult::INVALID_PARAMETER, "The event sink cannot be null.");
        }
        std::unique_lock<std::mutex> lLock(mMutex);
        auto lIt = std::find(mSinks.begin(), mSinks.end(), aSink);
        if (lIt == mSinks.end())
        {
            return LxResult(LxResult::NOT_FOUND);
        }
        mSinks.erase(lIt);
        const std::thread::id lSelf = std::this_thread::get_id();
        mCallEnded.wait(lLock, [&] {
            return std::none_of(mCalls.begin(), mCalls.end(),
                                [&](const Call& aCall) { return aCall.mSink == aSink && aCall.mThread != lSelf; });
        });
        return LxResult();
    }

    bool IsEmpty() const
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        return mSinks.empty();
    }

    // Calls aFunction(sink) for each registered sink, on the calling thread.
    template <typename Function>
    void ForEach(Function&& aFunction)
    {
        std::vector<Sink*> lSnapshot;
        {
            std::lock_guard<std::mutex> lLock(mMutex);
            if (mSinks.empty())
            {
                return;
            }
            lSnapshot = mSinks;
        }
        const std::thread::id lSelf = std::this_thread::get_id();
        for (Sink* lSink : lSnapshot)
        {
            {
                std::lock_guard<std::mutex> lLock(mMutex);
                if (std::find(mSinks.begin(), mSinks.end(), lSink) == mSinks.end())
                {
                    continue;
                }
                mCalls.push_back(Call{lSink, lSelf});
            }
            aFunction(lSink);
            {
                std::lock_guard<std::mutex> lLock(mMutex);
                auto lCall = std::find_if(mCalls.begin(), mCalls.end(), [&](const Call& aCall) {
                    return aCall.mSink == lSink && aCall.mThread == lSelf;
                });
                mCalls.erase(lCall);
            }
            mCallEnded.notify_all();
        }
    }

private:
    struct Call
    {
        Sink* mSink;
        std::thread::id mThread;
    };

    // Guards the sink list and the record of calls in progress.
    mutable std::mutex mMutex;
    std::condition_variable mCallEnded;
    std::vector<Sink*> mSinks;
    std::vector<Call> mCalls;
};

} // namespace LxSdkLib
