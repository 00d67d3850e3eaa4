#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace LxSdkLib
{

// A small set of persistent threads that run the bands of one job together
// with the calling thread. The threads start with the first job that needs
// them and end with the pool. One job at a time: Run is called by one thread
// at a time (the owner's).
class WorkerPool
{
public:
    // aConcurrency: how many bands may run at once, the caller included.
    explicit WorkerPool(uint32_t aConcurrency);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    uint32_t GetConcurrency() const { return mConcurrency; }

    // Runs aTask(band) for every band in [0, aBands) and returns when all
    // have finished; the calling thread takes its share.
    void Run(uint32_t aBands, const std::function<void(uint32_t)>& aTask);

private:
    void WorkerMain();
    // Takes and runs bands of the current job until none is left; called
    // with mMutex held, returns with it held.
    void RunBands(std::unique_lock<std::mutex>& aLock);

    const uint32_t mConcurrency;
    std::vector<std::thread> mThreads;

    // Guards everything below: the current job, its progress and the stop flag.
    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mDone;
    const std::function<void(uint32_t)>* mTask = nullptr;
    uint32_t mBands = 0;
    uint32_t mNextBand = 0;
    uint32_t mRunning = 0;
    uint64_t mJob = 0;
    bool mStop = false;
};

} // namespace LxSdkLib
