/*
 * Turns measured single-thread conversion times into thread counts: Record keeps the lowest cost
 * per byte for each kind, and Choose uses it to widen the pool's split, never to narrow it.
 */
#include "Pixels/SplitTuner.h"

#include <algorithm>

namespace LxSdkLib
{

QxUtilsLib::WorkerPool::Split SplitTuner::Choose(const QxUtilsLib::WorkerPool& aPool, uint64_t aKind,
                                                 uint64_t aBytes, uint32_t aLines) const
{
    const QxUtilsLib::WorkerPool::Split lSplit = aPool.SplitFor(aBytes, aLines);
    const auto lFound = mNsPerByte.find(aKind);
    if (lFound == mNsPerByte.end())
    {
        return lSplit;
    }
    // The cap keeps the estimate within int64_t's range before the conversion from double.
    const std::chrono::nanoseconds lWork(int64_t(std::min(lFound->second * double(aBytes), 1e15)));
    const uint32_t lThreads = ThreadsFor(lWork, std::min(aPool.GetConcurrency(), aLines));
    return lThreads > lSplit.mThreads ? aPool.SplitInto(lThreads, aLines) : lSplit;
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
        lAt->second = std::min(lAt->second, lNsPerByte);
    }
}

uint32_t SplitTuner::ThreadsFor(std::chrono::nanoseconds aWork, uint32_t aMaxThreads)
{
    // Division rounds down: 35,000 ns gives 3 threads, and 9,000 ns gives 0, raised to 1.
    const int64_t lThreads = aWork.count() / kMinWorkPerThread.count();
    return uint32_t(std::clamp<int64_t>(lThreads, 1, std::max<uint32_t>(aMaxThreads, 1)));
}

} // namespace LxSdkLib
