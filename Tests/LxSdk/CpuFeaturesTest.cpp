/*
 * Checks how the instruction set levels for the pixel kernels are chosen and masked, and how the
 * last-level cache is found and used to decide on streaming stores. Most tests walk a table of
 * cases, and the cache tests read a made-up sysfs folder, so their results do not depend on the
 * machine. The environment test does depend on it: it works on the process's real LX_CPU_DISABLE
 * and puts it back afterwards.
 */
#include "Pixels/CpuFeatures.h"

#include "Pixels/CacheGeometry.h"

#include <Fixtures/LogCapture.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace LxSdkLib;

constexpr uint32_t kAll = kCpuSse2 | kCpuSsse3 | kCpuAvx2;

// Levels build on each other in the order SSE2, SSSE3, AVX2, so naming one removes it and those
// above: "ssse3" leaves only SSE2, and "sse2" leaves nothing. Null and empty lists remove nothing,
// and case, blanks and empty entries do not matter.
TEST(CpuFeatures, NamedLevelsAndThoseAboveThemAreTakenAway)
{
    struct Case
    {
        uint32_t mFeatures;
        const char* mDisable;
        uint32_t mLeft;
    };
    const Case kCases[] = {
        {kAll, nullptr, kAll},
        {kAll, "", kAll},
        {kAll, "avx2", kCpuSse2 | kCpuSsse3},
        {kAll, "ssse3", kCpuSse2},
        {kAll, "sse2", 0},
        {kAll, "avx2,ssse3", kCpuSse2},
        {kAll, " AVX2 , SSSE3 ", kCpuSse2},
        {kAll, ",,avx2,", kCpuSse2 | kCpuSsse3},
        {kCpuSse2 | kCpuSsse3, "avx2", kCpuSse2 | kCpuSsse3}, // a CPU without AVX2
        {kCpuSse2, "", kCpuSse2},
    };
    for (const Case& lCase : kCases)
    {
        // A new capture for each row keeps one row's records out of the next row's check.
        LxTest::LogCapture lLog;
        EXPECT_EQ(MaskCpuFeatures(lCase.mFeatures, lCase.mDisable), lCase.mLeft)
            << (lCase.mDisable != nullptr ? lCase.mDisable : "(null)");
        // Known names must not be logged, even when the CPU lacks the level, and neither must
        // empty entries.
        EXPECT_TRUE(lLog.GetRecords().empty());
    }
}

TEST(CpuFeatures, UnknownNamesAreIgnoredWithAWarning)
{
    LxTest::LogCapture lLog;
    // The unknown names stand on both sides of avx2, which must still take effect. Both end up in
    // a single warning, in the order given.
    EXPECT_EQ(MaskCpuFeatures(kAll, "avx512, avx2,neon"), kCpuSse2 | kCpuSsse3);
    ASSERT_EQ(lLog.GetRecords().size(), 1u);
    const QxUtilsLib::LogRecord lRecord = lLog.GetRecords()[0];
    EXPECT_EQ(lRecord.mPriority, QxUtilsLib::PriorityWarning);
    EXPECT_EQ(lRecord.mMessage, "LX_CPU_DISABLE: unknown instruction set avx512, neon ignored (known: sse2, ssse3, avx2)");
}

// Run by ctest at every kernel level, with LX_CPU_DISABLE set: the kernels
// see the levels that the variable leaves, and keep them for the process.
TEST(CpuFeatures, TheEnvironmentIsReadOnce)
{
    const char* lDisable = std::getenv("LX_CPU_DISABLE");
    // The text is copied because setenv may invalidate what getenv returned. After that call
    // lDisable serves only to tell whether the variable was set.
    const std::string lBefore = lDisable != nullptr ? lDisable : "";
    // This call has to come before setenv, so that the value is settled from the original
    // environment.
    const uint32_t lFeatures = GetCpuFeatures();
    EXPECT_EQ(lFeatures, MaskCpuFeatures(DetectCpuFeatures(), lDisable));

    // "sse2" would mask every level, so reading the variable again would give 0 and show up
    // whenever lFeatures is not 0 already.
    ASSERT_EQ(setenv("LX_CPU_DISABLE", "sse2", 1), 0);
    EXPECT_EQ(GetCpuFeatures(), lFeatures);
    // Later tests in this process get the variable back as it was, including the difference
    // between unset and empty.
    if (lDisable != nullptr)
    {
        setenv("LX_CPU_DISABLE", lBefore.c_str(), 1);
    }
    else
    {
        unsetenv("LX_CPU_DISABLE");
    }
}

// A CPU folder of sysfs made of the caches given, one index<N> folder each.
class FakeCpuFolder
{
public:
    // The texts go into the files as they are, so a case can hold unreadable values. A null
    // pointer leaves that file out.
    struct Cache
    {
        const char* mLevel;
        const char* mType;
        const char* mSize;
        const char* mShared;
    };

    // The process ID and the counter make the folder name unique among test processes running side
    // by side and among the folders of one process.
    explicit FakeCpuFolder(const std::vector<Cache>& aCaches)
        : mFolder(std::filesystem::path(testing::TempDir()) /
                  ("cpu-" + std::to_string(getpid()) + "-" + std::to_string(sCount++)))
    {
        // Clears what an earlier process with the same ID may have left behind.
        std::filesystem::remove_all(mFolder);
        // Directories are made only here, so an empty list leaves no folder at all, which is what
        // the case without caches reads.
        for (size_t lIndex = 0; lIndex < aCaches.size(); ++lIndex)
        {
            const std::filesystem::path lCache = mFolder / "cache" / ("index" + std::to_string(lIndex));
            std::filesystem::create_directories(lCache);
            Write(lCache / "level", aCaches[lIndex].mLevel);
            Write(lCache / "type", aCaches[lIndex].mType);
            Write(lCache / "size", aCaches[lIndex].mSize);
            Write(lCache / "shared_cpu_list", aCaches[lIndex].mShared);
        }
    }
    ~FakeCpuFolder() { std::filesystem::remove_all(mFolder); }

    std::string GetPath() const { return mFolder.string(); }

private:
    static void Write(const std::filesystem::path& aPath, const char* aText)
    {
        if (aText != nullptr)
        {
            // The temporary stream closes at the end of the statement, so the text is written out
            // before anything reads it. The line break matches what sysfs puts after a value.
            std::ofstream(aPath) << aText << "\n";
        }
    }

    static inline int sCount = 0;
    std::filesystem::path mFolder;
};

TEST(CacheGeometry, TheHighestDataCacheIsTheLastLevel)
{
    constexpr uint64_t kMiB = 1024 * 1024;
    struct Case
    {
        const char* mName;
        std::vector<FakeCpuFolder::Cache> mCaches;
        uint64_t mBytes;
        uint32_t mSharing;
    };
    // Sharers are counted from the CPU list: "0-14" gives 15, and "0-3,64-67" gives 4 + 4 = 8. The
    // size in the last row has 20 digits and exceeds 2^64-1, about 1.8 * 10^19, even before the K
    // is applied.
    const Case kCases[] = {
        {"one L3 for 15 cores",
         {{"1", "Data", "48K", "0"}, {"1", "Instruction", "32K", "0"}, {"2", "Unified", "1024K", "0"},
          {"3", "Unified", "32768K", "0-14"}},
         32 * kMiB, 15},
        {"an L3 per group of four", {{"2", "Unified", "512K", "0"}, {"3", "Unified", "16M", "0-3,64-67"}}, 16 * kMiB,
         8},
        {"an instruction cache above the data caches is no data cache",
         {{"1", "Data", "32K", "0"}, {"2", "Instruction", "64M", "0-3"}}, 32 * 1024, 1},
        {"a cache without a readable size is skipped",
         {{"2", "Unified", "1024K", "0-1"}, {"3", "Unified", "lots", "0-7"}}, 1 * kMiB, 2},
        {"a sharer list that cannot be read counts the CPU alone", {{"3", "Unified", "8M", "x-y"}}, 8 * kMiB, 1},
        {"no caches: the default for the whole machine", {}, kDefaultLastLevelBytes, 6},
        {"a size too large for 64 bits", {{"3", "Unified", "99999999999999999999K", "0"}}, kDefaultLastLevelBytes, 6},
    };
    for (const Case& lCase : kCases)
    {
        SCOPED_TRACE(lCase.mName);
        const FakeCpuFolder lFolder(lCase.mCaches);
        // 6 stands for the threads of the whole machine and is expected back only where no cache
        // was usable. An unreadable sharer list gives 1 instead, so the two fallbacks can be told
        // apart.
        const CacheGeometry lGeometry = ReadCacheGeometry(lFolder.GetPath(), 6);
        EXPECT_EQ(lGeometry.mLastLevelBytes, lCase.mBytes);
        EXPECT_EQ(lGeometry.mSharingThreads, lCase.mSharing);
    }
}

// The frame is compared with all the cache instances its threads reach, their number rounded up.
// With 16 MiB per four threads, 5 threads reach two instances, and 30 MiB fit into 32; 4 threads
// reach one, and 30 MiB do not fit into 16.
TEST(CacheGeometry, StoresBypassTheCacheOnlyForFramesThatDoNotFitIt)
{
    constexpr uint64_t kMiB = 1024 * 1024;
    const CacheGeometry kOneCache{32 * kMiB, 15};
    const CacheGeometry kCachePerFour{16 * kMiB, 4};
    struct Case
    {
        const char* mName;
        uint64_t mBytes;
        uint32_t mThreads;
        // Refers to one of the two constants above, which have to outlive the table.
        const CacheGeometry& mCache;
        bool mStream;
    };
    // 32 MiB are 33,554,432 bytes, so 25,000,000 fit and 100,000,000 do not. An exact fit still
    // goes through the cache; a single byte more switches to streaming.
    const Case kCases[] = {
        // Mono8 to BGRa8 at 5 Mpx: 5 MB in, 20 MB out, within 32 MiB.
        {"5 Mpx Mono8 to BGRa8 on one thread", 25'000'000, 1, kOneCache, false},
        {"5 Mpx Mono8 to BGRa8 on 15 threads", 25'000'000, 15, kOneCache, false},
        {"exactly the cache", 32 * kMiB, 1, kOneCache, false},
        {"one byte more", 32 * kMiB + 1, 1, kOneCache, true},
        {"20 Mpx Mono8 to BGRa8", 100'000'000, 15, kOneCache, true},
        {"two instances hold twice as much", 30 * kMiB, 5, kCachePerFour, false},
        {"one instance of them does not", 30 * kMiB, 4, kCachePerFour, true},
        {"no thread counts as one", 32 * kMiB + 1, 0, kOneCache, true},
    };
    for (const Case& lCase : kCases)
    {
        // The checks are the same lines for each row, so the name tells which row failed.
        SCOPED_TRACE(lCase.mName);
        EXPECT_EQ(WantsStreamingStores(lCase.mBytes, lCase.mThreads, lCase.mCache), lCase.mStream);
    }
}

} // namespace
