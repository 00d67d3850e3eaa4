#include "Frame/BandedHistogram.h"

#include "Analysis/AnalysisKernels.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace
{

using LxAppUtilsLib::BandedHistogram;

// Each row counts once into bin (row % 7), whichever band it falls in; the
// counts are added to what the histogram held, and no two threads share
// counters.
TEST(BandedHistogram, BandsCountApartAndAddIntoTheHistogram)
{
    constexpr size_t kBins = 7;
    BandedHistogram lCounter(4);
    // No rows at all, fewer rows than bands, and counts that do not divide evenly by the bins or
    // the bands.
    for (const uint32_t lRows : {0u, 1u, 3u, 5u, 512u, 1023u})
    {
        for (const uint32_t lBands : {1u, 2u, 3u, 5u, 64u})
        {
            SCOPED_TRACE(::testing::Message() << lRows << " rows in " << lBands << " bands");
            // Starting at 100 instead of 0 tells adding into the histogram from overwriting it.
            std::vector<uint32_t> lHistogram(kBins, 100);
            // The second job reuses the same object, so counts left in its counters by the first
            // would show up in the sums.
            for (int lJob = 0; lJob < 2; ++lJob)
            {
                std::mutex lMutex;
                std::map<const uint32_t*, std::set<std::thread::id>> lCounters;
                lCounter.CountInBands(lBands, lRows, kBins, lHistogram.data(),
                                      [&](uint32_t aFirst, uint32_t aCount, uint32_t* aCounts) {
                                          {
                                              // The lock covers only the map. The counting below
                                              // runs without it, so the callback itself does
                                              // nothing to keep two threads off the same counters.
                                              std::lock_guard<std::mutex> lLock(lMutex);
                                              lCounters[aCounts].insert(std::this_thread::get_id());
                                          }
                                          for (uint32_t lRow = aFirst; lRow < aFirst + aCount; ++lRow)
                                          {
                                              ++aCounts[lRow % kBins];
                                          }
                                      });
                // Within a job: at most one set of counters per band and
                // thread, each used by one thread, the histogram itself by
                // the caller.
                EXPECT_LE(lCounters.size(), std::min({lBands, lRows, 4u}));
                for (const auto& [lCounts, lThreads] : lCounters)
                {
                    EXPECT_EQ(lThreads.size(), 1u);
                    if (lCounts == lHistogram.data())
                    {
                        EXPECT_EQ(*lThreads.begin(), std::this_thread::get_id());
                    }
                }
                // With no rows the map is empty and begin() must not be dereferenced. One band
                // needs no separate counters and counts straight into the histogram.
                if (lBands == 1 && lRows > 0)
                {
                    EXPECT_EQ(lCounters.begin()->first, lHistogram.data());
                }
            }
            for (size_t lBin = 0; lBin < kBins; ++lBin)
            {
                // Bins below the remainder get one row more: 512 rows are 73 * 7 + 1, so bin 0
                // gets 74 per job and ends at 248, while the others end at 246.
                const uint32_t lPerJob = lRows / kBins + (lBin < lRows % kBins ? 1 : 0);
                EXPECT_EQ(lHistogram[lBin], 100 + 2 * lPerJob) << "bin " << lBin;
            }
        }
    }
}

// A histogram of many counters, not a whole number of cache lines: the rows
// count into every bin and every band once more into the last one, so that
// each worker's counters reach the ranges that the threads add, the last
// short one included; a second job finds the workers' counters cleared.
TEST(BandedHistogram, ManyCountersAreAddedRangeByRange)
{
    constexpr size_t kBins = 65537;
    constexpr uint32_t kRows = 4096;
    constexpr uint32_t kBands = 8;
    BandedHistogram lCounter(4);
    std::vector<uint32_t> lHistogram(kBins, 100);
    for (uint32_t lJob = 1; lJob <= 2; ++lJob)
    {
        const auto lEveryBin = [](uint32_t aFirst, uint32_t aCount, uint32_t* aCounts) {
            for (uint32_t lRow = aFirst; lRow < aFirst + aCount; ++lRow)
            {
                for (size_t lBin = lRow; lBin < kBins; lBin += kRows)
                {
                    ++aCounts[lBin];
                }
            }
            ++aCounts[kBins - 1];
        };
        lCounter.CountInBands(kBands, kRows, kBins, lHistogram.data(), lEveryBin);
        for (size_t lBin = 0; lBin + 1 < kBins; ++lBin)
        {
            ASSERT_EQ(lHistogram[lBin], 100 + lJob) << "bin " << lBin << " after job " << lJob;
        }
        EXPECT_EQ(lHistogram[kBins - 1], 100 + lJob * (1 + kBands)) << "after job " << lJob;
    }
}

TEST(BandedHistogram, SmallImagesAndManyCountersStayOnOneBand)
{
    const BandedHistogram lCounter(8);
    EXPECT_EQ(lCounter.SplitFor(64 * 64 * 2, 64, 65536).mThreads, 1u);
    EXPECT_EQ(lCounter.SplitFor(uint64_t{1} << 30, 2048, 256).mThreads, 8u);
    // Every thread reads at least half the bytes of its counters.
    constexpr uint64_t kBytes = 32 * 1024 * 1024;
    EXPECT_EQ(lCounter.SplitFor(kBytes, 2048, 256).mThreads, 8u);
    EXPECT_EQ(lCounter.SplitFor(kBytes, 2048, 1u << 25).mThreads, 1u);
    EXPECT_EQ(lCounter.SplitFor(kBytes, 2048, 1u << 22).mThreads, 4u);
    EXPECT_EQ(lCounter.SplitFor(kBytes, 2048, 1u << 21).mThreads, 8u);
}

// The analysis kernels count the same histogram (and so the same sums)
// whatever the split: Mono16 at every shift, Mono8, and the stretch bins.
TEST(BandedHistogram, KernelCountsAreTheSameForEveryBandSplit)
{
    constexpr uint32_t kWidth = 67;
    constexpr uint32_t kRows = 45;
    std::mt19937 lRandom(7);
    // Sized for the widest pixel, six bytes, plus the three stride bytes, so one image serves
    // every kernel. The fixed seed repeats the same bytes in each run.
    std::vector<uint8_t> lImage(size_t{kRows} * (kWidth * 6 + 3));
    for (uint8_t& lByte : lImage)
    {
        lByte = uint8_t(lRandom());
    }
    BandedHistogram lCounter(8);
    struct Kernel
    {
        const char* mName;
        size_t mBins;
        size_t mBytesPerPixel;
        unsigned int mShift;
    };
    // The bins must cover every value after the shift: 65536 >> 4 is 4096.
    const Kernel lKernels[] = {{"Mono16", 65536, 2, 0}, {"Mono12", 4096, 2, 4}, {"Mono8", 256, 1, 0},
                               {"StretchRGB8", 256, 3, 0}, {"StretchRGB16", 256, 6, 0}};
    std::vector<uint8_t> lTable8(256);
    std::vector<uint16_t> lTable16(65536);
    LxAppUtilsLib::BuildStretchTable8(0, 255, lTable8.data());
    LxAppUtilsLib::BuildStretchTable16(0, 255, lTable16.data());
    for (const Kernel& lKernel : lKernels)
    {
        // An odd stride: rows that start at any byte.
        const size_t lStride = kWidth * lKernel.mBytesPerPixel + 3;
        // A std::string makes the comparisons below compare text and not pointers.
        const std::string lName = lKernel.mName;
        std::vector<uint8_t> lTarget(lImage.size());
        const auto lCount = [&](uint32_t aFirst, uint32_t aCount, uint32_t* aCounts) {
            // Source and target advance by the same stride from aFirst, so bands write to separate
            // rows of the target.
            const LxAppUtilsLib::PixelRows lRows{lImage.data() + aFirst * lStride, kWidth, aCount, lStride};
            const LxAppUtilsLib::TargetRows lOut{lTarget.data() + aFirst * lStride, lStride};
            if (lName == "Mono8")
            {
                LxAppUtilsLib::CountMono8(lRows, aCounts);
            }
            else if (lName == "StretchRGB8")
            {
                LxAppUtilsLib::StretchRGB8(lRows, lOut, lTable8.data(), aCounts);
            }
            else if (lName == "StretchRGB16")
            {
                LxAppUtilsLib::StretchRGB16(lRows, lOut, lTable16.data(), aCounts);
            }
            else
            {
                LxAppUtilsLib::CountMono16(lRows, lKernel.mShift, aCounts);
            }
        };
        std::vector<uint32_t> lOneBand(lKernel.mBins, 0);
        lCounter.CountInBands(1, kRows, lKernel.mBins, lOneBand.data(), lCount);
        uint64_t lTotal = 0;
        for (uint32_t lBin : lOneBand)
        {
            lTotal += lBin;
        }
        // One count per pixel, also for the RGB kernels: 67 * 45 = 3015. Without this check,
        // kernels that count nothing would pass the comparison below.
        ASSERT_EQ(lTotal, uint64_t{kWidth} * kRows) << lName;
        // 13 and 45 exceed the eight threads given above, and 45 bands leave one row for each.
        for (const uint32_t lBands : {2u, 3u, 5u, 8u, 13u, 45u})
        {
            std::vector<uint32_t> lSplit(lKernel.mBins, 0);
            lCounter.CountInBands(lBands, kRows, lKernel.mBins, lSplit.data(), lCount);
            EXPECT_EQ(lSplit, lOneBand) << lName << " in " << lBands << " bands";
        }
    }
}

} // namespace
