#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace LxAppUtilsLib
{

// Splits the rows of one image into bands that the calling thread and a few
// helper threads work on together. The helpers are started with the first
// job that uses them and live until the object ends.
//
// One job at a time: Run is called by one thread at a time (the owner's).
class RowBands
{
public:
    // The most bands a job is split into: the cores, up to a cap, so that a
    // shared machine keeps cores for everybody else.
    static uint32_t DefaultBandCount();

    explicit RowBands(uint32_t aMaxBands = DefaultBandCount());
    ~RowBands();
    RowBands(const RowBands&) = delete;
    RowBands& operator=(const RowBands&) = delete;

    uint32_t GetMaxBands() const { return mMaxBands; }
    // How many bands an image of aRows rows of aWidth pixels is worth: small
    // images stay on the calling thread.
    uint32_t BandsFor(uint64_t aWidth, uint32_t aRows) const;

    // Calls aBand(first row, row count, band index) for aBands consecutive
    // bands (at most GetMaxBands(), at least 1) that cover rows 0 to aRows - 1,
    // band 0 on the calling thread, and returns when every band is done. With
    // fewer rows than bands some bands are empty and are not called.
    using BandFunction = std::function<void(uint32_t aFirstRow, uint32_t aRowCount, uint32_t aBand)>;
    void Run(uint32_t aRows, uint32_t aBands, const BandFunction& aBand);

private:
    void StartHelpers();
    void HelperLoop(uint32_t aBand);
    // The rows of band aBand of aBands over aRows rows.
    static void BandRows(uint32_t aRows, uint32_t aBands, uint32_t aBand, uint32_t& aFirst, uint32_t& aCount);

    const uint32_t mMaxBands;
    std::vector<std::thread> mHelpers;
    // Guards the job description below and mStopping; mWake tells the
    // helpers of a new job or of the end, mDone the caller of a finished band.
    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mDone;
    uint64_t mGeneration = 0;
    const BandFunction* mJob = nullptr;
    uint32_t mJobRows = 0;
    uint32_t mJobBands = 0;
    uint32_t mPending = 0;
    bool mStopping = false;
};

// Counts one histogram over the rows of an image in bands: every band but
// the first counts into counters of its own, which are then added into the
// histogram, so that no two bands share a counter. The first band counts
// straight into the histogram.
//
// One job at a time, like RowBands.
class BandedHistogram
{
public:
    explicit BandedHistogram(uint32_t aMaxBands = RowBands::DefaultBandCount()) : mBands(aMaxBands) {}

    // Calls aCount(first row, row count, counters) for the bands of an image
    // of aRows rows of aWidth pixels; each call adds the counts of its rows to
    // the aBins counters it is given. Adds every count to aHistogram.
    using CountFunction = std::function<void(uint32_t aFirstRow, uint32_t aRowCount, uint32_t* aCounts)>;
    void Count(uint64_t aWidth, uint32_t aRows, size_t aBins, uint32_t* aHistogram, const CountFunction& aCount);

private:
    RowBands mBands;
    // The counters of the bands after the first.
    std::vector<uint32_t> mBandCounts;
};

} // namespace LxAppUtilsLib
