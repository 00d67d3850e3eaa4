#pragma once

#include <QxUtils/QxSplitTuner.h>
#include <QxUtils/QxWorkerPool.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace LxAppUtilsLib
{

// Counts one histogram over the rows of an image in bands that the calling
// thread and the pool's workers count together: every worker counts into
// counters of its own, which are then added into the histogram, so that no
// two threads share a counter. The calling thread counts straight into the
// histogram, so an image counted on one thread costs nothing beyond its
// counting.
//
// One job at a time: Count is called by one thread at a time (the owner's).
class BandedHistogram
{
public:
    // aConcurrency: the most threads that count at once; 0 for the machine's cores.
    explicit BandedHistogram(uint32_t aConcurrency = 0);

    // How an image of aRows rows is counted when counting it reads aBytes
    // into aBins counters: on as many threads as its bytes are worth
    // (QxUtilsLib::WorkerPool::SplitFor), or as its measured time is worth
    // (counting costs far more per byte than moving the bytes, so the tuner
    // learns it per number of counters), and on fewer when the image is too
    // small for every thread to read at least half the bytes of the
    // counters it clears and adds.
    QxUtilsLib::WorkerPool::Split SplitFor(uint64_t aBytes, uint32_t aRows, size_t aBins) const;

    // Calls aCount(first row, row count, counters) for the bands of an image
    // of aRows rows whose counting reads aBytes; each call adds the counts of
    // its rows to the aBins counters it is given. Adds every count to
    // aHistogram.
    using CountFunction = std::function<void(uint32_t aFirstRow, uint32_t aRowCount, uint32_t* aCounts)>;
    void Count(uint64_t aBytes, uint32_t aRows, size_t aBins, uint32_t* aHistogram, const CountFunction& aCount);
    // The same in a given number of bands on as many threads (at least 1,
    // at most one per row), for the tests that compare band splits.
    void CountInBands(uint32_t aBands, uint32_t aRows, size_t aBins, uint32_t* aHistogram,
                      const CountFunction& aCount);

    uint32_t GetConcurrency() const { return mPool.GetConcurrency(); }

private:
    void CountIn(const QxUtilsLib::WorkerPool::Split& aSplit, uint64_t aBytes, uint32_t aRows, size_t aBins,
                 uint32_t* aHistogram, const CountFunction& aCount);

    QxUtilsLib::WorkerPool mPool;
    QxUtilsLib::SplitTuner mTuner;
    // The counters of the workers (slots 1 and up), and whether each has
    // been cleared and used in the current job.
    std::vector<uint32_t> mWorkerCounts;
    std::vector<uint8_t> mWorkerUsed;
};

} // namespace LxAppUtilsLib
