/*
 * Splits a job into numbered bands that the calling thread and lazily started workers take from a
 * shared counter under mMutex, with the lock released while a band runs. Run publishes the job,
 * wakes the workers, takes bands itself and then waits until no band is left or running.
 */
#include "WorkerPool.h"

namespace LxSdkLib
{

WorkerPool::WorkerPool(uint32_t aConcurrency) : mConcurrency(aConcurrency < 1 ? 1 : aConcurrency) {}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    for (std::thread& lThread : mThreads)
    {
        lThread.join();
    }
}

void WorkerPool::Run(uint32_t aBands, const std::function<void(uint32_t)>& aTask)
{
    if (aBands <= 1 || mConcurrency == 1)
    {
        for (uint32_t lBand = 0; lBand < aBands; ++lBand)
        {
            aTask(lBand);
        }
        return;
    }
    if (mThreads.empty())
    {
        mThreads.reserve(mConcurrency - 1);
        // Counts from 1 because the caller is one of the runners: a concurrency of 4 starts 3
        // threads.
        for (uint32_t lI = 1; lI < mConcurrency; ++lI)
        {
            mThreads.emplace_back(&WorkerPool::WorkerMain, this);
        }
    }
    std::unique_lock<std::mutex> lLock(mMutex);
    mTask = &aTask;
    mBands = aBands;
    mNextBand = 0;
    ++mJob;
    mWake.notify_all();
    RunBands(lLock);
    mDone.wait(lLock, [this] { return mRunning == 0 && mNextBand >= mBands; });
    mTask = nullptr;
}

void WorkerPool::RunBands(std::unique_lock<std::mutex>& aLock)
{
    while (mNextBand < mBands)
    {
        const uint32_t lBand = mNextBand++;
        ++mRunning;
        const std::function<void(uint32_t)>* lTask = mTask;
        aLock.unlock();
        (*lTask)(lBand);
        aLock.lock();
        --mRunning;
    }
    if (mRunning == 0)
    {
        mDone.notify_all();
    }
}

void WorkerPool::WorkerMain()
{
    std::unique_lock<std::mutex> lLock(mMutex);
    // A thread that first gets the lock after a job was published skips that job; the caller's own
    // loop still finishes it.
    uint64_t lSeenJob = mJob;
    for (;;)
    {
        mWake.wait(lLock, [this, lSeenJob] { return mStop || mJob != lSeenJob; });
        if (mStop)
        {
            return;
        }
        lSeenJob = mJob;
        RunBands(lLock);
    }
}

} // namespace LxSdkLib
