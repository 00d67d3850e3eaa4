#pragma once

// Side-by-side figures: benchmarks named "<case>/<side>" are run as usual and
// then summed up in one table, one line per case, with every side's time
// beside the first side's ("Ours") and the ratio of the two. A side named
// "Memcpy" is the memory floor: its line gives ours as a multiple of it.
// With --benchmark_repetitions the medians are compared.

#include <QxUtils/QxWorkerPool.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace LxBench
{

// The thread counts at which ours and every peer are measured side by side:
// 1, 2, 4, 8 and the machine's cores (once each).
inline std::vector<int> MatchedThreadCounts()
{
    std::vector<int> lCounts = {1, 2, 4, 8};
    const int lCores = int(QxUtilsLib::WorkerPool::GetMachineConcurrency());
    while (!lCounts.empty() && lCounts.back() >= lCores)
    {
        lCounts.pop_back();
    }
    lCounts.push_back(lCores);
    return lCounts;
}

// The image sizes of the matched runs: VGA, a 5 Mpx and a 20 Mpx sensor, so
// that the smallest fits the caches and the largest fits none.
struct FrameSize
{
    const char* mName;
    uint32_t mWidth;
    uint32_t mHeight;
};
inline constexpr FrameSize kMatchedSizes[] = {{"0.3Mpx", 640, 480}, {"5Mpx", 2448, 2048}, {"20Mpx", 5472, 3648}};

// The first line of the machine's load average, for the record.
inline std::string LoadAverage()
{
    std::ifstream lFile("/proc/loadavg");
    std::string lLine;
    std::getline(lFile, lLine);
    return lLine.empty() ? "unknown" : lLine;
}

class MatchedReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& aRuns) override
    {
        benchmark::ConsoleReporter::ReportRuns(aRuns);
        for (const Run& lRun : aRuns)
        {
            const bool lRepeated = lRun.repetitions > 1;
            if (lRun.error_occurred || (lRepeated && lRun.run_type != Run::RT_Aggregate) ||
                (lRun.run_type == Run::RT_Aggregate && lRun.aggregate_name != "median"))
            {
                continue;
            }
            const std::string& lName = lRun.run_name.function_name;
            const size_t lSlash = lName.rfind('/');
            if (lSlash == std::string::npos)
            {
                continue;
            }
            const std::string lCase = lName.substr(0, lSlash);
            if (mTimes.find(lCase) == mTimes.end())
            {
                mOrder.push_back(lCase);
            }
            // Milliseconds per iteration.
            const double lMs = lRun.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                               benchmark::GetTimeUnitMultiplier(lRun.time_unit);
            // Nanoseconds per item where the benchmark counts items.
            const auto lItems = lRun.counters.find("items_per_second");
            const double lNsPerItem = lItems != lRun.counters.end() && lItems->second.value > 0
                                          ? 1e9 / lItems->second.value
                                          : 0.0;
            mTimes[lCase].push_back({lName.substr(lSlash + 1), lMs, lNsPerItem});
        }
    }

    void Finalize() override
    {
        benchmark::ConsoleReporter::Finalize();
        std::FILE* lOut = stdout;
        std::fprintf(lOut, "\nSide by side (ms per iteration; ratio = side / ours, above 1 ours is faster; "
                           "load average at the end: %s)\n",
                     LoadAverage().c_str());
        for (const std::string& lCase : mOrder)
        {
            // Ours first, whatever order the runs came in (they may be
            // interleaved).
            std::vector<Side> lSides = mTimes[lCase];
            if (lSides.size() < 2)
            {
                continue;
            }
            for (size_t i = 1; i < lSides.size(); ++i)
            {
                if (lSides[i].mSide == "Ours")
                {
                    std::rotate(lSides.begin(), lSides.begin() + long(i), lSides.begin() + long(i) + 1);
                }
            }
            std::fprintf(lOut, "%-48s", lCase.c_str());
            const double lOurs = lSides.front().mMs;
            const double lOursPerItem = lSides.front().mNsPerItem;
            std::fprintf(lOut, "  %s %9.4f", lSides.front().mSide.c_str(), lOurs);
            if (lOursPerItem > 0)
            {
                std::fprintf(lOut, " (%.1f ns per item)", lOursPerItem);
            }
            for (size_t i = 1; i < lSides.size(); ++i)
            {
                const Side& lSide = lSides[i];
                if (lSide.mSide == "Memcpy")
                {
                    std::fprintf(lOut, " | %s %9.4f (ours %.2fx the floor)", lSide.mSide.c_str(), lSide.mMs,
                                 lOurs / lSide.mMs);
                }
                else
                {
                    std::fprintf(lOut, " | %s %9.4f (ratio %.2f)", lSide.mSide.c_str(), lSide.mMs, lSide.mMs / lOurs);
                }
                if (lOursPerItem > 0 && lSide.mNsPerItem > 0)
                {
                    std::fprintf(lOut, " (%.1f ns per item, ours %.1f ns more)", lSide.mNsPerItem,
                                 lOursPerItem - lSide.mNsPerItem);
                }
            }
            // Ours against ours on one thread: how close to linear it scales.
            const size_t lThreadsAt = lCase.find("/threads:");
            if (lThreadsAt != std::string::npos)
            {
                const size_t lEnd = lCase.find('/', lThreadsAt + 1);
                const int lThreads = std::atoi(lCase.c_str() + lThreadsAt + 9);
                const std::string lSingle = lCase.substr(0, lThreadsAt) + "/threads:1" +
                                            (lEnd == std::string::npos ? "" : lCase.substr(lEnd));
                const auto lFound = mTimes.find(lSingle);
                if (lThreads > 1 && lFound != mTimes.end())
                {
                    double lSingleMs = lFound->second.front().mMs;
                    for (const Side& lSide : lFound->second)
                    {
                        lSingleMs = lSide.mSide == "Ours" ? lSide.mMs : lSingleMs;
                    }
                    const double lSpeedUp = lSingleMs / lOurs;
                    std::fprintf(lOut, " | speed-up %.2f of %d (%.0f%%)", lSpeedUp, lThreads,
                                 100.0 * lSpeedUp / lThreads);
                }
            }
            std::fprintf(lOut, "\n");
        }
        std::fflush(lOut);
    }

private:
    struct Side
    {
        std::string mSide;
        double mMs;
        double mNsPerItem;
    };
    std::vector<std::string> mOrder;
    std::map<std::string, std::vector<Side>> mTimes;
};

// Runs the registered benchmarks with the side-by-side table at the end.
inline int RunMatched(int aArgc, char** aArgv)
{
    benchmark::Initialize(&aArgc, aArgv);
    if (benchmark::ReportUnrecognizedArguments(aArgc, aArgv))
    {
        return 1;
    }
    std::printf("Load average at the start: %s\n", LoadAverage().c_str());
    MatchedReporter lReporter;
    benchmark::RunSpecifiedBenchmarks(&lReporter);
    benchmark::Shutdown();
    return 0;
}

// Copies aBytes in aBands bands on aPool, as a kernel's bands move them: the
// memory floor at a thread count.
inline void BandedCopy(QxUtilsLib::WorkerPool& aPool, uint32_t aBands, uint8_t* aTo, const uint8_t* aFrom,
                       size_t aBytes)
{
    aPool.Run(aBands, [&](uint32_t aBand, uint32_t) {
        const size_t lFirst = aBytes * aBand / aBands;
        const size_t lEnd = aBytes * (aBand + 1) / aBands;
        std::memcpy(aTo + lFirst, aFrom + lFirst, lEnd - lFirst);
    });
}

} // namespace LxBench
