/*
 * Checks how a list of instruction set names takes bits out of a CPU feature mask. The first two
 * tests pass both the mask and the list in, so their results do not depend on the machine. The
 * last one compares the value kept for the process with a fresh detection put through the same
 * masking, and restores LX_CPU_DISABLE when it is done.
 */
#include "Pixels/CpuFeatures.h"

#include <Fixtures/LogCapture.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

using namespace LxSdkLib;

constexpr uint32_t kAll = kCpuSse2 | kCpuSsse3 | kCpuAvx2;

TEST(CpuFeatures, NamedLevelsAndThoseAboveThemAreTakenAway)
{
    struct Case
    {
        uint32_t mFeatures;
        const char* mDisable;
        uint32_t mLeft;
    };
    // Taking a level away also drops the levels above it: "ssse3" clears the AVX2 bit too and
    // leaves only SSE2. Letter case, spaces and empty entries make no difference.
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
        LxTest::LogCapture lLog;
        EXPECT_EQ(MaskCpuFeatures(lCase.mFeatures, lCase.mDisable), lCase.mLeft)
            << (lCase.mDisable != nullptr ? lCase.mDisable : "(null)");
        EXPECT_TRUE(lLog.GetRecords().empty());
    }
}

TEST(CpuFeatures, UnknownNamesAreIgnoredWithAWarning)
{
    LxTest::LogCapture lLog;
    EXPECT_EQ(MaskCpuFeatures(kAll, "avx512, avx2,neon"), kCpuSse2 | kCpuSsse3);
    // An ASSERT, because the next statement reads record 0. Both unknown names must share that one
    // record.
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
    // Copied because the pointer from getenv may no longer be valid after setenv.
    const std::string lBefore = lDisable != nullptr ? lDisable : "";
    const uint32_t lFeatures = GetCpuFeatures();
    EXPECT_EQ(lFeatures, MaskCpuFeatures(DetectCpuFeatures(), lDisable));

    ASSERT_EQ(setenv("LX_CPU_DISABLE", "sse2", 1), 0);
    // A second read of the variable would give 0 here, as "sse2" removes every level.
    EXPECT_EQ(GetCpuFeatures(), lFeatures);
    if (lDisable != nullptr)
    {
        setenv("LX_CPU_DISABLE", lBefore.c_str(), 1);
    }
    else
    {
        unsetenv("LX_CPU_DISABLE");
    }
}

} // namespace
