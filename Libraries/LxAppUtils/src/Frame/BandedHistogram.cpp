#include "Frame/BandedHistogram.h"

#include <algorithm>
#include <chrono>

namespace LxAppUtilsLib
{

namespace
{

// The workers' counters that one thread of the merge adds at least: reading
// them from the caches of the threads that filled them takes some
// microseconds, more than handing a share of the merge to a thread that is
// still awake from the counting.
constexpr uint64_t kMergeBytesPerThread = 128 * 1024;

// The most bytes of counters that a thread clears and adds for each byte of
// pixels it counts: counting a byte of pixels takes some ten times as long as
// clearing and adding a byte of counters in the caches, so two keeps the
// counters' cost at a fraction of the counting (a 0.3 Mpx Mono16 frame, 600 kB
// into 256 kB of counters, gains from up to four threads, and little more
// from eight, which a busy machine holds up more often; a 64 x 64 one stays on
// one).
constexpr uint64_t kCounterBytesPerPixelByte = 2;

} // namespace

BandedHistogram::BandedHistogram(uint32_t aConcurrency) : mPool(aConcurrency)
{
}

QxUtilsLib::WorkerPool::Split BandedHistogram::SplitFor(uint64_t aBytes, uint32_t aRows, size_t aBins) const
{
    const uint64_t lCounterBytes = std::max<uint64_t>(uint64_t{aBins} * sizeof(uint32_t), 1);
    const uint64_t lByCounters =
        std::clamp<uint64_t>(aBytes * kCounterBytesPerPixelByte / lCounterBytes, 1, mPool.GetConcurrency());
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
    // The workers' counters are added range of bins by range of bins, on as
    // many of the threads that counted (awake, spinning for the next job) as
    // the counters are worth: the counters of 65536 bins sit in the caches of
    // the threads that filled them, and one thread that read them all would
    // take longer than the counting. Ranges are whole cache lines of the
    // histogram, so that no two threads write to one line.
    constexpr uint32_t kBinsPerLine = 64 / sizeof(uint32_t);
    const uint32_t lRanges = uint32_t((aBins + kBinsPerLine - 1) / kBinsPerLine);
    const uint64_t lMergeBytes = uint64_t{lUsed.size()} * aBins * sizeof(uint32_t);
    const uint32_t lMergeThreads =
        uint32_t(std::min<uint64_t>(lMergeBytes / kMergeBytesPerThread, aSplit.mThreads));
    const QxUtilsLib::WorkerPool::Split lMerge = mPool.SplitInto(lMergeThreads, lRanges);
    mPool.Run(lMerge, [&](uint32_t aBand, uint32_t) {
        uint32_t lFirst = 0;
        uint32_t lEnd = 0;
        QxUtilsLib::WorkerPool::BandLines(lRanges, lMerge.mBands, aBand, lFirst, lEnd);
        const size_t lEndBin = std::min<size_t>(size_t{lEnd} * kBinsPerLine, aBins);
        for (const uint32_t* lCounts : lUsed)
        {
            for (size_t i = size_t{lFirst} * kBinsPerLine; i < lEndBin; ++i)
            {
                aHistogram[i] += lCounts[i];
            }
        }
    });
}

} // namespace LxAppUtilsLib
