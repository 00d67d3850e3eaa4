#include <QxUtils/QxWorkerPool.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace QxUtilsLib
{

namespace
{

// The bytes that one band must move to pay for its hand-over: waking a
// sleeping worker and waiting for it costs some ten microseconds on a busy
// machine, in which one core moves about this much memory. With fewer bytes
// per band a split job can end later than the same job on one thread.
constexpr uint64_t kBytesPerBand = 512 * 1024;
// Bands per thread at most: enough that a thread which is held up in the
// middle of a band delays the job by a small part of it.
constexpr uint32_t kMaxBandsPerThread = 16;
// More threads than this are never started, whatever is asked.
constexpr uint32_t kMaxConcurrency = 256;

} // namespace

struct WorkerPool::Impl
{
    explicit Impl(uint32_t aConcurrency) : mConcurrency(aConcurrency) {}

    void StartWorkers();
    void WorkerMain(uint32_t aSlot);
    // Takes and runs bands of the current job until none is left.
    void RunBands(const Task& aTask, uint32_t aBands, uint32_t aSlot);

    const uint32_t mConcurrency;
    std::vector<std::thread> mThreads;

    // Taken by the threads without the mutex: the next band to do. A worker
    // reads it only between joining a job and leaving it (see mActive).
    std::atomic<uint32_t> mNextBand{0};

    // Guards everything below. mWake tells the workers of a new job or of
    // the end, mDone the caller that the last worker has left a job.
    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mDone;
    // The open job; null once the caller has done its share and closed it,
    // so that a worker that wakes late does not join it.
    const Task* mTask = nullptr;
    uint32_t mBands = 0;
    // The workers that joined the open or the last job and have not left it.
    uint32_t mActive = 0;
    uint64_t mJob = 0;
    bool mStop = false;
};

uint32_t WorkerPool::GetMachineConcurrency()
{
    return std::max<uint32_t>(std::thread::hardware_concurrency(), 1);
}

WorkerPool::WorkerPool(uint32_t aConcurrency)
    : mImpl(std::make_unique<Impl>(
          std::min(aConcurrency == 0 ? GetMachineConcurrency() : aConcurrency, kMaxConcurrency)))
{
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lLock(mImpl->mMutex);
        mImpl->mStop = true;
    }
    mImpl->mWake.notify_all();
    for (std::thread& lThread : mImpl->mThreads)
    {
        lThread.join();
    }
}

uint32_t WorkerPool::GetConcurrency() const
{
    return mImpl->mConcurrency;
}

uint32_t WorkerPool::BandsFor(uint64_t aBytes, uint32_t aLines) const
{
    if (mImpl->mConcurrency == 1)
    {
        return 1;
    }
    const uint64_t lByBytes = aBytes / kBytesPerBand;
    const uint64_t lMost = std::min<uint64_t>(aLines, uint64_t{kMaxBandsPerThread} * mImpl->mConcurrency);
    return uint32_t(std::clamp<uint64_t>(lByBytes, 1, std::max<uint64_t>(lMost, 1)));
}

void WorkerPool::BandLines(uint32_t aLines, uint32_t aBands, uint32_t aBand, uint32_t& aFirst, uint32_t& aEnd)
{
    aFirst = uint32_t(uint64_t(aLines) * aBand / aBands);
    aEnd = uint32_t(uint64_t(aLines) * (aBand + 1) / aBands);
}

void WorkerPool::Impl::StartWorkers()
{
    // A thread that cannot be started leaves its bands to the others: the
    // caller always takes bands until none is left.
    mThreads.reserve(mConcurrency - 1);
    for (uint32_t lSlot = 1; lSlot < mConcurrency; ++lSlot)
    {
        try
        {
            mThreads.emplace_back(&Impl::WorkerMain, this, lSlot);
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
}

void WorkerPool::Run(uint32_t aBands, const Task& aTask)
{
    Impl& lImpl = *mImpl;
    if (aBands <= 1 || lImpl.mConcurrency == 1)
    {
        for (uint32_t lBand = 0; lBand < aBands; ++lBand)
        {
            aTask(lBand, 0);
        }
        return;
    }
    if (lImpl.mThreads.empty())
    {
        lImpl.StartWorkers();
    }
    // Wake only as many workers as there are bands beside the caller's.
    const uint32_t lHelpers = std::min<uint32_t>(aBands - 1, uint32_t(lImpl.mThreads.size()));
    {
        std::lock_guard<std::mutex> lLock(lImpl.mMutex);
        lImpl.mTask = &aTask;
        lImpl.mBands = aBands;
        lImpl.mNextBand.store(0, std::memory_order_relaxed);
        ++lImpl.mJob;
    }
    for (uint32_t lHelper = 0; lHelper < lHelpers; ++lHelper)
    {
        lImpl.mWake.notify_one();
    }
    lImpl.RunBands(aTask, aBands, 0);
    std::unique_lock<std::mutex> lLock(lImpl.mMutex);
    // Every band has been taken; the workers that joined finish theirs.
    lImpl.mTask = nullptr;
    lImpl.mDone.wait(lLock, [&lImpl] { return lImpl.mActive == 0; });
}

void WorkerPool::Impl::RunBands(const Task& aTask, uint32_t aBands, uint32_t aSlot)
{
    for (;;)
    {
        const uint32_t lBand = mNextBand.fetch_add(1, std::memory_order_relaxed);
        if (lBand >= aBands)
        {
            return;
        }
        aTask(lBand, aSlot);
    }
}

void WorkerPool::Impl::WorkerMain(uint32_t aSlot)
{
    std::unique_lock<std::mutex> lLock(mMutex);
    uint64_t lSeenJob = mJob;
    for (;;)
    {
        mWake.wait(lLock, [this, lSeenJob] { return mStop || (mJob != lSeenJob && mTask != nullptr); });
        if (mStop)
        {
            return;
        }
        lSeenJob = mJob;
        ++mActive;
        // The job stays valid until this worker has left it: the caller
        // waits for that before it returns.
        const Task& lTask = *mTask;
        const uint32_t lBands = mBands;
        lLock.unlock();
        RunBands(lTask, lBands, aSlot);
        lLock.lock();
        if (--mActive == 0 && mTask == nullptr)
        {
            mDone.notify_one();
        }
    }
}

} // namespace QxUtilsLib
