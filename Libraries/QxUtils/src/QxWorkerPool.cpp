#include <QxUtils/QxWorkerPool.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
// How long a worker that has run out of bands, and a caller whose last bands
// are still running, keep watching for the next event before they sleep:
// longer than waking a sleeping thread takes, which is what the spin saves,
// and short enough that threads spinning between the frames of a stream cost
// little.
constexpr std::chrono::microseconds kSpin{50};

// A hint to the core that this thread is spinning.
inline void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until aDone() holds, for at most kSpin; whether it holds.
template <typename Done>
bool SpinUntil(const Done& aDone)
{
    const auto lEnd = std::chrono::steady_clock::now() + kSpin;
    for (uint32_t lRound = 1;; ++lRound)
    {
        if (aDone())
        {
            return true;
        }
        Relax();
        if (lRound % 64 == 0 && std::chrono::steady_clock::now() >= lEnd)
        {
            return aDone();
        }
    }
}

} // namespace

struct WorkerPool::Impl
{
    explicit Impl(uint32_t aConcurrency) : mConcurrency(aConcurrency) {}

    void StartWorkers();
    void WorkerMain(uint32_t aSlot);
    // Takes and runs bands of job aJob until none is left or another job
    // has begun; the caller (aSlot 0) does not wake itself.
    void RunBands(const Task* aTask, uint32_t aBands, uint32_t aJob, uint32_t aSlot);
    // Waits until a job other than aSeenJob has begun or the pool stops:
    // with aSpin first by spinning for a short while, so that a worker which
    // has just finished a band is there at once for the next job of a stream
    // of frames, then asleep on mWake.
    void AwaitJob(uint64_t aSeenJob, bool aSpin);
    // Takes one of job aJob's seats; false when it has none left, or when
    // a later job has begun.
    bool TakeSeat(uint32_t aJob);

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

    // The current job. The caller writes the task and the band count, then
    // publishes them with the job's number; a worker reads them after it has
    // seen the number. The band count carries the job's number (low 32
    // bits) in its high half, so that a worker never pairs one job's count
    // with another's claims. The task needs no number: a worker uses it only
    // after it has taken a band of the job it joined, which keeps the caller
    // in that job's Run.
    std::atomic<const Task*> mTask{nullptr};
    std::atomic<uint64_t> mJobBands{0};
    std::atomic<uint64_t> mJob{0};
    std::atomic<bool> mStop{false};
    // The seats the current job has left for workers, so that it runs on at
    // most the threads of its split even when more workers are awake: the
    // job's number (low 32 bits) in the high half, the seats in the low half.
    std::atomic<uint64_t> mSeats{0};

    // Guards the hand-over between a thread going to sleep and the one that
    // wakes it: a worker counts itself in mSleepers and checks for a new
    // job under the mutex, and the caller takes the mutex before it
    // notifies, so no wake-up is lost. mWake tells sleeping workers of a new
    // job or of the end, mDone a sleeping caller that the last band is done.
    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mDone;
    std::atomic<uint32_t> mSleepers{0};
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
    mImpl->mStop.store(true);
    {
        std::lock_guard<std::mutex> lLock(mImpl->mMutex);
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
    return SplitInto(uint32_t(std::min<uint64_t>(lThreads, aLines)), aLines);
}

WorkerPool::Split WorkerPool::SplitInto(uint32_t aThreads, uint32_t aLines) const
{
    const uint32_t lThreads = std::clamp<uint32_t>(std::min(aThreads, aLines), 1, mImpl->mConcurrency);
    if (lThreads == 1)
    {
        return Split{};
    }
    const uint64_t lBands = std::min<uint64_t>(uint64_t{lThreads} * kBandsPerThread, aLines);
    return Split{uint32_t(lBands), lThreads};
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
    // Wake only as many workers as the split has threads beside the caller
    // and the workers still awake (spinning after the last job, or about to)
    // do not cover: a wake-up is a system call on the caller's way to its
    // own bands.
    const uint32_t lWorkers = uint32_t(lImpl.mThreads.size());
    const uint32_t lHelpers = std::min<uint32_t>(std::min(lBands, aSplit.mThreads) - 1, lWorkers);
    const uint32_t lJob = uint32_t(lImpl.mJob.load(std::memory_order_relaxed) + 1);
    lImpl.mTask.store(&aTask, std::memory_order_relaxed);
    lImpl.mJobBands.store(uint64_t{lJob} << 32 | lBands, std::memory_order_relaxed);
    lImpl.mDoneBands.store(0, std::memory_order_relaxed);
    lImpl.mSeats.store(uint64_t{lJob} << 32 | lHelpers, std::memory_order_relaxed);
    lImpl.mClaim.store(uint64_t{lJob} << 32, std::memory_order_release);
    // Sequentially consistent, against the worker's count of itself as a
    // sleeper: either the worker sees this job before it sleeps, or this
    // thread sees it asleep and wakes it.
    lImpl.mJob.fetch_add(1);
    const uint32_t lSleepers = std::min(lImpl.mSleepers.load(), lWorkers);
    const uint32_t lAwake = lWorkers - lSleepers;
    const uint32_t lWakes = lHelpers > lAwake ? std::min(lHelpers - lAwake, lSleepers) : 0;
    if (lWakes != 0)
    {
        {
            std::lock_guard<std::mutex> lLock(lImpl.mMutex);
        }
        for (uint32_t lWake = 0; lWake < lWakes; ++lWake)
        {
            lImpl.mWake.notify_one();
        }
    }
    lImpl.RunBands(&aTask, lBands, lJob, 0);
    // Every band has been taken; those that workers took may still run,
    // most often for less than the spin.
    const auto lAllDone = [&] { return lImpl.mDoneBands.load(std::memory_order_acquire) == lBands; };
    if (!SpinUntil(lAllDone))
    {
        std::unique_lock<std::mutex> lLock(lImpl.mMutex);
        lImpl.mDone.wait(lLock, lAllDone);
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

void WorkerPool::Impl::AwaitJob(uint64_t aSeenJob, bool aSpin)
{
    const auto lWoken = [this, aSeenJob] { return mStop.load() || mJob.load() != aSeenJob; };
    if (aSpin && SpinUntil(lWoken))
    {
        return;
    }
    std::unique_lock<std::mutex> lLock(mMutex);
    mSleepers.fetch_add(1);
    mWake.wait(lLock, lWoken);
    mSleepers.fetch_sub(1);
}

bool WorkerPool::Impl::TakeSeat(uint32_t aJob)
{
    uint64_t lSeats = mSeats.load(std::memory_order_relaxed);
    while (uint32_t(lSeats >> 32) == aJob && uint32_t(lSeats) != 0)
    {
        if (mSeats.compare_exchange_weak(lSeats, lSeats - 1, std::memory_order_relaxed))
        {
            return true;
        }
    }
    return false;
}

void WorkerPool::Impl::WorkerMain(uint32_t aSlot)
{
    uint64_t lSeenJob = mJob.load(std::memory_order_acquire);
    // A worker that found no seat in a job is one more than the jobs of
    // this stream of frames use: it sleeps at once instead of spinning,
    // since a spinning thread that no job needs takes a core from the
    // threads that do work (the caller and the seated workers, or another
    // program's) on a machine that has no core to spare.
    bool lSpin = true;
    for (;;)
    {
        AwaitJob(lSeenJob, lSpin);
        if (mStop.load())
        {
            return;
        }
        lSeenJob = mJob.load(std::memory_order_acquire);
        const uint64_t lJobBands = mJobBands.load(std::memory_order_relaxed);
        lSpin = uint32_t(lJobBands >> 32) == uint32_t(lSeenJob) && TakeSeat(uint32_t(lSeenJob));
        if (lSpin)
        {
            RunBands(mTask.load(std::memory_order_relaxed), uint32_t(lJobBands), uint32_t(lSeenJob), aSlot);
        }
    }
}

} // namespace QxUtilsLib
