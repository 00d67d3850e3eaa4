#include "Frame/BandedHistogram.h"

#include <algorithm>
#include <chrono>

namespace LxAppUtilsLib
{

BandedHistogram::BandedHistogram(uint32_t aConcurrency) : mPool(aConcurrency)
{
}

QxUtilsLib::WorkerPool::Split BandedHistogram::SplitFor(uint64_t aBytes, uint32_t aRows, size_t aBins) const
{
    const uint64_t lCounterBytes = std::max<uint64_t>(uint64_t{aBins} * sizeof(uint32_t), 1);
    const uint64_t lByCounters = std::clamp<uint64_t>(aBytes / (2 * lCounterBytes), 1, mPool.GetConcurrency());
    return mTuner.Choose(mPool, aBins, aBytes, aRows, uint32_t(lByCounters));
}

void BandedHistogram::Count(uint64_t aBytes, uint32_t aRows, size_t aBins, uint32_t* aHistogram,
                            const CountFunction& aCount)
{
    CountIn(SplitFor(aBytes, aRows, aBins), aBytes, aRows, aBins, aHistogram, aCount);
}

void BandedHistogram::CountInBands(uint32_t aBands, uint32_t aRows, size_t aBins, uint32_t* aHistogram,
                                   const CountFunction& aCount)
{
    // No bytes: a split the test chose teaches the tuner nothing.
    CountIn(QxUtilsLib::WorkerPool::Split{aBands, aBands}, 0, aRows, aBins, aHistogram, aCount);
}

void BandedHistogram::CountIn(const QxUtilsLib::WorkerPool::Split& aSplit, uint64_t aBytes, uint32_t aRows,
                              size_t aBins, uint32_t* aHistogram, const CountFunction& aCount)
{
    const uint32_t lBands = std::max<uint32_t>(std::min(aSplit.mBands, aRows), 1);
    if (lBands == 1 || aSplit.mThreads <= 1 || mPool.GetConcurrency() == 1)
    {
        if (aRows > 0)
        {
            const auto lStart = std::chrono::steady_clock::now();
            aCount(0, aRows, aHistogram);
            mTuner.Record(aBins, aBytes, std::chrono::steady_clock::now() - lStart);
        }
        return;
    }
    const uint32_t lWorkers = mPool.GetConcurrency() - 1;
    mWorkerCounts.resize(size_t{lWorkers} * aBins);
    mWorkerUsed.assign(lWorkers, 0);
    // Counting is bound by the processor, not by memory, so the time of a
    // split job times its threads is close to what one thread would take:
    // the tuner learns from every job, and a frame that the bytes give two
    // threads gets as many as its counting is worth.
    const auto lStart = std::chrono::steady_clock::now();
    mPool.Run(QxUtilsLib::WorkerPool::Split{lBands, aSplit.mThreads}, [&](uint32_t aBand, uint32_t aSlot) {
        uint32_t lFirst = 0;
        uint32_t lEnd = 0;
        QxUtilsLib::WorkerPool::BandLines(aRows, lBands, aBand, lFirst, lEnd);
        uint32_t* lCounts = aHistogram;
        if (aSlot > 0)
        {
            // Each worker clears its own counters before its first band, so
            // that the clearing is split too and unused counters cost nothing.
            lCounts = mWorkerCounts.data() + (aSlot - 1) * aBins;
            if (mWorkerUsed[aSlot - 1] == 0)
            {
                std::fill(lCounts, lCounts + aBins, 0u);
                mWorkerUsed[aSlot - 1] = 1;
            }
        }
        aCount(lFirst, lEnd - lFirst, lCounts);
    });
    mTuner.Record(aBins, aBytes, (std::chrono::steady_clock::now() - lStart) * aSplit.mThreads);
    std::vector<const uint32_t*> lUsed;
    for (uint32_t lWorker = 0; lWorker < lWorkers; ++lWorker)
    {
        if (mWorkerUsed[lWorker] != 0)
        {
            lUsed.push_back(mWorkerCounts.data() + lWorker * aBins);
        }
    }
    if (lUsed.empty())
    {
        return;
    }
    // The workers' counters are added bin range by bin range, the ranges split
    // over the threads as well when there are many counters.
    const QxUtilsLib::WorkerPool::Split lMerge =
        mPool.SplitFor(uint64_t{lUsed.size() + 1} * aBins * sizeof(uint32_t), uint32_t(aBins));
    mPool.Run(lMerge, [&](uint32_t aBand, uint32_t) {
        uint32_t lFirst = 0;
        uint32_t lEnd = 0;
        QxUtilsLib::WorkerPool::BandLines(uint32_t(aBins), lMerge.mBands, aBand, lFirst, lEnd);
        for (const uint32_t* lCounts : lUsed)
        {
            for (uint32_t i = lFirst; i < lEnd; ++i)
            {
                aHistogram[i] += lCounts[i];
            }
        }
    });
}

} // namespace LxAppUtilsLib
