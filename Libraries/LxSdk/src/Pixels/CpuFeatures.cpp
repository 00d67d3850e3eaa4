/*
 * Works out which kernel levels may run. Detection combines what the build contains with what the
 * CPU reports, a mask then takes levels away, and the result is cached for the later calls. The
 * mask text is split at commas, each piece is normalised, and a match in the name table clears
 * that level and those above it. Unmatched pieces are gathered and logged together after the loop,
 * and they change no level.
 */
#include "Pixels/CpuFeatures.h"

#include <QxUtils/QxLogger.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace LxSdkLib
{

namespace
{

struct FeatureName
{
    const char* mName;
    uint32_t mFeature;
};

constexpr FeatureName kFeatureNames[] = {{"sse2", kCpuSse2}, {"ssse3", kCpuSsse3}, {"avx2", kCpuAvx2}};

// aFeature and every level above it.
constexpr uint32_t AndAbove(uint32_t aFeature)
{
    // Works for single-bit levels: for kCpuSsse3 = 2 this is ~1, which covers bits 2 and 4 and
    // leaves kCpuSse2 alone.
    return ~(aFeature - 1);
}

// aText without the spaces around it, in lower case.
std::string Normalised(const std::string& aText)
{
    size_t lFirst = 0;
    size_t lEnd = aText.size();
    // The cast matters: isspace and tolower are undefined for negative char values.
    while (lFirst < lEnd && std::isspace(static_cast<unsigned char>(aText[lFirst])) != 0)
    {
        ++lFirst;
    }
    while (lEnd > lFirst && std::isspace(static_cast<unsigned char>(aText[lEnd - 1])) != 0)
    {
        --lEnd;
    }
    std::string lTrimmed = aText.substr(lFirst, lEnd - lFirst);
    for (char& lChar : lTrimmed)
    {
        lChar = static_cast<char>(std::tolower(static_cast<unsigned char>(lChar)));
    }
    return lTrimmed;
}

} // namespace

uint32_t DetectCpuFeatures()
{
    uint32_t lFeatures = 0;
#if defined(__SSE2__)
    // No run-time test: a build with __SSE2__ defined already lets the compiler use SSE2 anywhere.
    lFeatures |= kCpuSse2;
#endif
#if LX_HAVE_SSSE3_KERNELS
    if (__builtin_cpu_supports("ssse3"))
    {
        lFeatures |= kCpuSsse3;
    }
#endif
#if LX_HAVE_AVX2_KERNELS
    if (__builtin_cpu_supports("avx2"))
    {
        lFeatures |= kCpuAvx2;
    }
#endif
    return lFeatures;
}

uint32_t MaskCpuFeatures(uint32_t aFeatures, const char* aDisable)
{
    if (aDisable == nullptr)
    {
        return aFeatures;
    }
    const std::string lList(aDisable);
    std::string lUnknown;
    size_t lStart = 0;
    // With <=, "avx2," yields a last empty piece, which is skipped; lStart then becomes size() + 1
    // and ends the loop.
    while (lStart <= lList.size())
    {
        size_t lEnd = lList.find(',', lStart);
        if (lEnd == std::string::npos)
        {
            lEnd = lList.size();
        }
        const std::string lName = Normalised(lList.substr(lStart, lEnd - lStart));
        lStart = lEnd + 1;
        if (lName.empty())
        {
            continue;
        }
        bool lKnown = false;
        for (const FeatureName& lEntry : kFeatureNames)
        {
            if (lName == lEntry.mName)
            {
                aFeatures &= ~AndAbove(lEntry.mFeature);
                lKnown = true;
            }
        }
        if (!lKnown)
        {
            lUnknown += lUnknown.empty() ? lName : ", " + lName;
        }
    }
    if (!lUnknown.empty())
    {
        QxUtilsLib::Logger lLogger("LxSdk", 0);
        LX_LOG(&lLogger, QxUtilsLib::PriorityWarning,
               "LX_CPU_DISABLE: unknown instruction set %s ignored (known: sse2, ssse3, avx2)", lUnknown.c_str());
    }
    return aFeatures;
}

uint32_t GetCpuFeatures()
{
    // Initialising a local static is thread-safe, so several threads may make the first call
    // together.
    static const uint32_t sFeatures = MaskCpuFeatures(DetectCpuFeatures(), std::getenv("LX_CPU_DISABLE"));
    return sFeatures;
}

} // namespace LxSdkLib
