/*
 * Spreads the bands of a job over the calling thread and waiting workers. Run posts the job under
 * mMutex and raises mJob to wake the workers; caller and workers then draw band numbers from
 * mNextBand in RunBands, releasing the mutex only while a task runs. Bands may therefore run at
 * once and finish in any order.
 */
#include "Pixels/WorkerPool.h"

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

void WorkerPool::Run(uint32_t aBands, const Task& aTask)
{
    if (aBands <= 1 || mConcurrency == 1)
    {
        for (uint32_t lBand = 0; lBand < aBands; ++lBand)
        {
            aTask(lBand, 0);
        }
        return;
    }
    if (mThreads.empty())
    {
        mThreads.reserve(mConcurrency - 1);
        for (uint32_t lSlot = 1; lSlot < mConcurrency; ++lSlot)
        {
            mThreads.emplace_back(&WorkerPool::WorkerMain, this, lSlot);
        }
    }
    std::unique_lock<std::mutex> lLock(mMutex);
    mTask = &aTask;
    mBands = aBands;
    mNextBand = 0;
    ++mJob;
    mWake.notify_all();
    RunBands(lLock, 0);
    // No band left to take is not enough, since workers may still be running theirs through mTask,
    // which points to the caller's object.
    mDone.wait(lLock, [this] { return mRunning == 0 && mNextBand >= mBands; });
    mTask = nullptr;
}

void WorkerPool::RunBands(std::unique_lock<std::mutex>& aLock, uint32_t aSlot)
{
    while (mNextBand < mBands)
    {
        const uint32_t lBand = mNextBand++;
        // Counted before the mutex is released, so Run cannot see a taken band as finished.
        ++mRunning;
        const Task* lTask = mTask;
        aLock.unlock();
        (*lTask)(lBand, aSlot);
        aLock.lock();
        --mRunning;
    }
    if (mRunning == 0)
    {
        mDone.notify_all();
    }
}

void WorkerPool::WorkerMain(uint32_t aSlot)
{
    std::unique_lock<std::mutex> lLock(mMutex);
    uint64_t lSeenJob = mJob;
    for (;;)
    {
        mWake.wait(lLock, [this, lSeenJob] { return mStop || mJob != lSeenJob; });
        if (mStop)
        {
            return;
        }
        lSeenJob = mJob;
        RunBands(lLock, aSlot);
    }
}

} // namespace LxSdkLib
