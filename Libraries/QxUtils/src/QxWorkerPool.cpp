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

// The bytes that each thread of a job must move to pay for waking it and
// waiting for it: some ten microseconds on an idle machine, far more when the
// machine is busy and the woken thread waits for a core, and the time one
// core needs to move this much memory.
constexpr uint64_t kBytesPerThread = 2 * 1024 * 1024;
// Bands per thread: enough that a thread which is held up in the middle of
// a band delays the job by a small part of it, few enough that taking a band
// costs nothing next to converting it.
constexpr uint32_t kBandsPerThread = 4;
// More threads than this are never started, whatever is asked.
constexpr uint32_t kMaxConcurrency = 256;

} // namespace

struct WorkerPool::Impl
{
    explicit Impl(uint32_t aConcurrency) : mConcurrency(aConcurrency) {}

    void StartWorkers();
    void WorkerMain(uint32_t aSlot);
    // Takes and runs bands of job aJob until none is left or another job
    // has begun; the caller (aSlot 0) does not wake itself.
    void RunBands(const Task* aTask, uint32_t aBands, uint32_t aJob, uint32_t aSlot);

    const uint32_t mConcurrency;
    std::vector<std::thread> mThreads;

    // The bands of the current job as the threads take them, without the
    // mutex: the job's number (its low 32 bits) in the high half and the
    // next band in the low half. A thread takes a band only while the number
    // is that of the job it joined, so a worker that wakes after its job has
    // ended takes nothing, and the caller never waits for a worker that has
    // no band: it waits for the bands, not for the threads.
    std::atomic<uint64_t> mClaim{0};
    // The bands of the current job that have been done.
    std::atomic<uint32_t> mDoneBands{0};

    // Guards the job description below and the stop flag. mWake tells the
    // workers of a new job or of the end, mDone the caller that the last
    // band is done.
    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mDone;
    const Task* mTask = nullptr;
    uint32_t mBands = 0;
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

WorkerPool::Split WorkerPool::SplitFor(uint64_t aBytes, uint32_t aLines, uint32_t aMaxThreads) const
{
    uint64_t lThreads = std::min<uint64_t>(aBytes / kBytesPerThread, mImpl->mConcurrency);
    if (aMaxThreads != 0)
    {
        lThreads = std::min<uint64_t>(lThreads, aMaxThreads);
    }
    lThreads = std::clamp<uint64_t>(std::min<uint64_t>(lThreads, aLines), 1, mImpl->mConcurrency);
    if (lThreads == 1)
    {
        return Split{};
    }
    const uint64_t lBands = std::min<uint64_t>(lThreads * kBandsPerThread, aLines);
    return Split{uint32_t(lBands), uint32_t(lThreads)};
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

void WorkerPool::Run(const Split& aSplit, const Task& aTask)
{
    Impl& lImpl = *mImpl;
    const uint32_t lBands = aSplit.mBands;
    if (lBands <= 1 || aSplit.mThreads <= 1 || lImpl.mConcurrency == 1)
    {
        for (uint32_t lBand = 0; lBand < lBands; ++lBand)
        {
            aTask(lBand, 0);
        }
        return;
    }
    if (lImpl.mThreads.empty())
    {
        lImpl.StartWorkers();
    }
    // Wake only as many workers as the split has threads beside the caller.
    const uint32_t lHelpers =
        std::min<uint32_t>(std::min(lBands, aSplit.mThreads) - 1, uint32_t(lImpl.mThreads.size()));
    uint32_t lJob = 0;
    {
        std::lock_guard<std::mutex> lLock(lImpl.mMutex);
        lImpl.mTask = &aTask;
        lImpl.mBands = lBands;
        lJob = uint32_t(++lImpl.mJob);
        lImpl.mDoneBands.store(0, std::memory_order_relaxed);
        lImpl.mClaim.store(uint64_t{lJob} << 32, std::memory_order_release);
    }
    for (uint32_t lHelper = 0; lHelper < lHelpers; ++lHelper)
    {
        lImpl.mWake.notify_one();
    }
    lImpl.RunBands(&aTask, lBands, lJob, 0);
    // Every band has been taken; those that workers took may still run.
    if (lImpl.mDoneBands.load(std::memory_order_acquire) != lBands)
    {
        std::unique_lock<std::mutex> lLock(lImpl.mMutex);
        lImpl.mDone.wait(lLock, [&] { return lImpl.mDoneBands.load(std::memory_order_acquire) == lBands; });
    }
}

void WorkerPool::Impl::RunBands(const Task* aTask, uint32_t aBands, uint32_t aJob, uint32_t aSlot)
{
    uint64_t lClaim = mClaim.load(std::memory_order_acquire);
    for (;;)
    {
        // Another job's number (a later one: the job count runs far ahead of
        // any worker only after 2^32 jobs) or no band left: nothing to take.
        if (uint32_t(lClaim >> 32) != aJob || uint32_t(lClaim) >= aBands)
        {
            return;
        }
        if (!mClaim.compare_exchange_weak(lClaim, lClaim + 1, std::memory_order_acquire,
                                          std::memory_order_acquire))
        {
            continue;
        }
        (*aTask)(uint32_t(lClaim), aSlot);
        if (mDoneBands.fetch_add(1, std::memory_order_acq_rel) + 1 == aBands && aSlot != 0)
        {
            // Taking the mutex orders the count before a caller that is
            // about to wait, so the notification cannot be lost.
            {
                std::lock_guard<std::mutex> lLock(mMutex);
            }
            mDone.notify_one();
        }
        lClaim = mClaim.load(std::memory_order_acquire);
    }
}

void WorkerPool::Impl::WorkerMain(uint32_t aSlot)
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
        // The task is used only after a band of this job has been taken,
        // and the caller stays in Run until that band is done.
        const Task* lTask = mTask;
        const uint32_t lBands = mBands;
        lLock.unlock();
        RunBands(lTask, lBands, uint32_t(lSeenJob), aSlot);
        lLock.lock();
    }
}

} // namespace QxUtilsLib
