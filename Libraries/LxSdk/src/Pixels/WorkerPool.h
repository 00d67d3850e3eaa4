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

    // The task of a job: aBand is the band to do, aSlot the index of the
    // thread that does it (0 for the caller, up to GetConcurrency() - 1), so
    // that a task can keep scratch memory per thread.
    using Task = std::function<void(uint32_t aBand, uint32_t aSlot)>;

    // Runs aTask for every band in [0, aBands) and returns when all have
    // finished; the calling thread takes its share. Threads take bands one
    // after the other until none is left.
    void Run(uint32_t aBands, const Task& aTask);

private:
    void WorkerMain(uint32_t aSlot);
    // Takes and runs bands of the current job until none is left; called
    // with mMutex held, returns with it held.
    void RunBands(std::unique_lock<std::mutex>& aLock, uint32_t aSlot);

    const uint32_t mConcurrency;
    std::vector<std::thread> mThreads;

    // Guards everything below: the current job, its progress and the stop flag.
    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mDone;
    const Task* mTask = nullptr;
    uint32_t mBands = 0;
    uint32_t mNextBand = 0;
    uint32_t mRunning = 0;
    uint64_t mJob = 0;
    bool mStop = false;
};

} // namespace LxSdkLib
