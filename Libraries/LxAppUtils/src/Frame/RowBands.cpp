/*
 * Shares the rows of an image between the calling thread and helper threads. Run publishes a job
 * under the mutex and raises the generation, the helpers wake and work out their own rows with
 * BandRows, and Run returns once the pending count has fallen to zero. The histogram counter
 * builds on this: it gives the bands separate counters and adds them up after Run, when no helper
 * is writing any more.
 */
#include "Frame/RowBands.h"

#include <algorithm>
#include <system_error>

namespace LxAppUtilsLib
{

namespace
{

constexpr uint32_t kBandCap = 8;
// A band is worth a thread hand-over only with this many pixels or more.
constexpr uint64_t kMinPixelsPerBand = 128 * 1024;

} // namespace

uint32_t RowBands::DefaultBandCount()
{
    // The standard lets hardware_concurrency answer 0 when the number is unknown; the clamp turns
    // that into one band.
    const uint32_t lCores = std::thread::hardware_concurrency();
    return std::clamp<uint32_t>(lCores, 1, kBandCap);
}

uint32_t RowBands::BandsFor(uint64_t aWidth, uint32_t aRows) const
{
    // 640 x 480 is 307200 pixels, and 307200 / 131072 gives 2 bands; 1920 x 1080 gives 15, which
    // mMaxBands then limits. An empty image gives 0 and is lifted to 1.
    const uint64_t lByPixels = (aWidth * aRows) / kMinPixelsPerBand;
    return uint32_t(std::clamp<uint64_t>(std::min<uint64_t>(lByPixels, aRows), 1, mMaxBands));
}

RowBands::RowBands(uint32_t aMaxBands) : mMaxBands(std::max<uint32_t>(aMaxBands, 1))
{
}

RowBands::~RowBands()
{
    {
        // Set under the mutex, so that a helper between testing its wait condition and falling
        // asleep cannot miss the wake-up and leave join waiting forever.
        std::lock_guard<std::mutex> lLock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    for (std::thread& lHelper : mHelpers)
    {
        lHelper.join();
    }
}

void RowBands::BandRows(uint32_t aRows, uint32_t aBands, uint32_t aBand, uint32_t& aFirst, uint32_t& aCount)
{
    // The first aRows % aBands bands take one row more.
    const uint32_t lBase = aRows / aBands;
    const uint32_t lExtra = aRows % aBands;
    // 10 rows in 4 bands: lBase is 2 and lExtra 2, so the bands start at 0, 3, 6 and 8 and hold 3,
    // 3, 2 and 2 rows.
    aFirst = aBand * lBase + std::min(aBand, lExtra);
    aCount = lBase + (aBand < lExtra ? 1 : 0);
}

void RowBands::StartHelpers()
{
    // Band 0 is the caller's; a helper that cannot be started leaves its
    // bands to the caller (see Run).
    mHelpers.reserve(mMaxBands - 1);
    // Helpers start in band order and the loop stops at the first failure, so those running own
    // bands 1 to mHelpers.size() without a gap. Run relies on this to tell which bands are left to
    // it.
    for (uint32_t lBand = 1; lBand < mMaxBands; ++lBand)
    {
        try
        {
            mHelpers.emplace_back(&RowBands::HelperLoop, this, lBand);
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
}

void RowBands::Run(uint32_t aRows, uint32_t aBands, const BandFunction& aBand)
{
    const uint32_t lBands = std::clamp<uint32_t>(aBands, 1, mMaxBands);
    if (lBands > 1 && mHelpers.empty())
    {
        StartHelpers();
    }
    // Bands beyond the helpers that run are done by the caller.
    const uint32_t lHelped = std::min<uint32_t>(lBands - 1, uint32_t(mHelpers.size()));
    if (lHelped > 0)
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mJob = &aBand;
        mJobRows = aRows;
        mJobBands = lBands;
        mPending = lHelped;
        // A helper compares this number with the last one it saw. A thread that gets going late
        // still finds 1 against its initial 0 and joins the first job.
        ++mGeneration;
    }
    if (lHelped > 0)
    {
        mWake.notify_all();
    }

    for (uint32_t lBand = 0; lBand < lBands; ++lBand)
    {
        if (lBand != 0 && lBand <= lHelped)
        {
            continue;
        }
        uint32_t lFirst = 0;
        uint32_t lCount = 0;
        BandRows(aRows, lBands, lBand, lFirst, lCount);
        if (lCount > 0)
        {
            aBand(lFirst, lCount, lBand);
        }
    }

    if (lHelped > 0)
    {
        std::unique_lock<std::mutex> lLock(mMutex);
        // mJob points at the caller's aBand, so Run must not return while a helper may still call
        // it.
        mDone.wait(lLock, [this] { return mPending == 0; });
        mJob = nullptr;
    }
}

void RowBands::HelperLoop(uint32_t aBand)
{
    uint64_t lSeen = 0;
    for (;;)
    {
        const BandFunction* lJob = nullptr;
        uint32_t lRows = 0;
        uint32_t lBands = 0;
        {
            std::unique_lock<std::mutex> lLock(mMutex);
            mWake.wait(lLock, [&] { return mStopping || mGeneration != lSeen; });
            if (mStopping)
            {
                return;
            }
            lSeen = mGeneration;
            // Helpers beyond this job's bands sit it out.
            if (aBand >= mJobBands)
            {
                // Run did not count this helper in mPending, so it must not count itself down
                // either.
                continue;
            }
            lJob = mJob;
            lRows = mJobRows;
            lBands = mJobBands;
        }
        uint32_t lFirst = 0;
        uint32_t lCount = 0;
        BandRows(lRows, lBands, aBand, lFirst, lCount);
        if (lCount > 0)
        {
            (*lJob)(lFirst, lCount, aBand);
        }
        {
            // Counted down even when the band was empty, because Run counted the helper by its
            // band index and not by its rows.
            std::lock_guard<std::mutex> lLock(mMutex);
            --mPending;
        }
        mDone.notify_one();
    }
}

void BandedHistogram::Count(uint64_t aWidth, uint32_t aRows, size_t aBins, uint32_t* aHistogram,
                            const CountFunction& aCount)
{
    const uint32_t lBands = mBands.BandsFor(aWidth, aRows);
    // Sized for the bands after the first and zeroed again for each job; with one band it is empty
    // and the counts go straight to aHistogram.
    mBandCounts.assign((lBands - 1) * aBins, 0u);
    mBands.Run(aRows, lBands, [&](uint32_t aFirstRow, uint32_t aRowCount, uint32_t aBand) {
        aCount(aFirstRow, aRowCount, aBand == 0 ? aHistogram : mBandCounts.data() + (aBand - 1) * aBins);
    });
    for (uint32_t lBand = 1; lBand < lBands; ++lBand)
    {
        const uint32_t* lCounts = mBandCounts.data() + (lBand - 1) * aBins;
        for (size_t i = 0; i < aBins; ++i)
        {
            // Added to what aHistogram already holds; it is not cleared here, so a caller who
            // wants fresh counts passes zeroed bins.
            aHistogram[i] += lCounts[i];
        }
    }
}

} // namespace LxAppUtilsLib
