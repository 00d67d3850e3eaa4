/*
 * Chooses how many threads a job gets from the speed earlier jobs of its kind showed. Run times a
 * job and passes the time to Record, which keeps the lowest nanoseconds per byte seen for the
 * kind. Choose turns that rate into expected work and may raise the pool's own split, never lower
 * it. No lock here guards the map of rates, so calls that use one tuner must not overlap.
 */
#include <QxUtils/QxSplitTuner.h>

#include <algorithm>
#include <atomic>

namespace QxUtilsLib
{

WorkerPool::Split SplitTuner::Choose(const WorkerPool& aPool, uint64_t aKind, uint64_t aBytes, uint32_t aLines,
                                     uint32_t aMaxThreads) const
{
    const WorkerPool::Split lSplit = aPool.SplitFor(aBytes, aLines, aMaxThreads);
    const auto lFound = mNsPerByte.find(aKind);
    if (lFound == mNsPerByte.end())
    {
        return lSplit;
    }
    // The cap keeps a huge product within int64_t before the conversion.
    const std::chrono::nanoseconds lWork(int64_t(std::min(lFound->second * double(aBytes), 1e15)));
    uint32_t lMax = std::min(aPool.GetConcurrency(), aLines);
    if (aMaxThreads != 0)
    {
        lMax = std::min(lMax, aMaxThreads);
    }
    const uint32_t lThreads = ThreadsFor(lWork, lMax);
    // SplitInto goes by the thread count alone, so a costly job of few bytes can still be shared
    // out.
    return lThreads > lSplit.mThreads ? aPool.SplitInto(lThreads, aLines) : lSplit;
}

void SplitTuner::Run(WorkerPool& aPool, uint64_t aKind, uint64_t aBytes, const WorkerPool::Split& aSplit,
                     const WorkerPool::Task& aTask)
{
    if (aSplit.mThreads <= 1)
    {
        const auto lStart = std::chrono::steady_clock::now();
        aPool.Run(aSplit, aTask);
        Record(aKind, aBytes, std::chrono::steady_clock::now() - lStart);
        return;
    }
    // The bands' own times, not the job's: what one thread would need for
    // the whole, without the hand-overs and the waits of the split.
    std::atomic<int64_t> lWork{0};
    // Relaxed adds are enough: the pool's Run returns after the last band is counted done, which
    // makes the sums visible here. Four bands of 3 ms on two threads record 12 ms, not the 6 ms
    // that passed.
    aPool.Run(aSplit, [&](uint32_t aBand, uint32_t aSlot) {
        const auto lStart = std::chrono::steady_clock::now();
        aTask(aBand, aSlot);
        lWork.fetch_add((std::chrono::steady_clock::now() - lStart).count(), std::memory_order_relaxed);
    });
    Record(aKind, aBytes, std::chrono::steady_clock::duration(lWork.load(std::memory_order_relaxed)));
}

void SplitTuner::Record(uint64_t aKind, uint64_t aBytes, std::chrono::nanoseconds aTime)
{
    if (aBytes == 0)
    {
        return;
    }
    const double lNsPerByte = double(aTime.count()) / double(aBytes);
    const auto [lAt, lNew] = mNsPerByte.try_emplace(aKind, lNsPerByte);
    if (!lNew)
    {
        // The lowest rate wins, since a busy machine can only make a job look dearer than it is.
        lAt->second = std::min(lAt->second, lNsPerByte);
    }
}

uint32_t SplitTuner::ThreadsFor(std::chrono::nanoseconds aWork, uint32_t aMaxThreads)
{
    const int64_t lThreads = aWork.count() / kMinWorkPerThread.count();
    // The inner max keeps the upper bound at 1 or more, as clamp needs, even for zero lines.
    return uint32_t(std::clamp<int64_t>(lThreads, 1, std::max<uint32_t>(aMaxThreads, 1)));
}

} // namespace QxUtilsLib
