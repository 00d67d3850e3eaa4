#include "Pixels/CacheGeometry.h"

#include <QxUtils/QxWorkerPool.h>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace LxSdkLib
{

namespace
{

// The first line of a sysfs file, empty when it cannot be read.
std::string ReadLine(const std::string& aPath)
{
    std::ifstream lFile(aPath);
    std::string lLine;
    std::getline(lFile, lLine);
    return lLine;
}

// A size such as "32768K" or "1M" in bytes; 0 when the text is not one.
uint64_t ParseSize(const std::string& aText)
{
    uint64_t lValue = 0;
    size_t lAt = 0;
    while (lAt < aText.size() && std::isdigit(static_cast<unsigned char>(aText[lAt])) != 0)
    {
        if (lValue > (UINT64_MAX - 9) / 10)
        {
            return 0;
        }
        lValue = lValue * 10 + uint64_t(aText[lAt] - '0');
        ++lAt;
    }
    if (lAt == 0)
    {
        return 0;
    }
    const char lUnit = lAt < aText.size() ? char(std::toupper(static_cast<unsigned char>(aText[lAt]))) : '\0';
    const unsigned lShift = lUnit == 'K' ? 10 : lUnit == 'M' ? 20 : lUnit == 'G' ? 30 : 0;
    if (lShift != 0 && lValue > (UINT64_MAX >> lShift))
    {
        return 0;
    }
    return lValue << lShift;
}

// How many CPUs a list such as "0-7,16-23" names; 0 when it names none.
uint32_t CountCpus(const std::string& aList)
{
    uint32_t lCount = 0;
    size_t lAt = 0;
    while (lAt < aList.size())
    {
        const size_t lEnd = std::min(aList.find(',', lAt), aList.size());
        const std::string lRange = aList.substr(lAt, lEnd - lAt);
        const size_t lDash = lRange.find('-');
        try
        {
            const unsigned long lFirst = std::stoul(lRange.substr(0, lDash));
            const unsigned long lLast = lDash == std::string::npos ? lFirst : std::stoul(lRange.substr(lDash + 1));
            if (lLast < lFirst)
            {
                return 0;
            }
            lCount += uint32_t(std::min<unsigned long>(lLast - lFirst + 1, 1u << 16));
        }
        catch (const std::logic_error&)
        {
            return 0;
        }
        lAt = lEnd + 1;
    }
    return lCount;
}

} // namespace

CacheGeometry ReadCacheGeometry(const std::string& aCpuFolder, uint32_t aFallbackThreads)
{
    CacheGeometry lBest;
    int lBestLevel = 0;
    // Caches are numbered index0, index1, ... without gaps; a handful covers
    // every machine there is.
    for (int lIndex = 0; lIndex < 16; ++lIndex)
    {
        const std::string lFolder = aCpuFolder + "/cache/index" + std::to_string(lIndex) + "/";
        const std::string lLevelText = ReadLine(lFolder + "level");
        if (lLevelText.empty())
        {
            break;
        }
        if (ReadLine(lFolder + "type") == "Instruction")
        {
            continue;
        }
        const int lLevel = std::atoi(lLevelText.c_str());
        const uint64_t lBytes = ParseSize(ReadLine(lFolder + "size"));
        const uint32_t lSharing = CountCpus(ReadLine(lFolder + "shared_cpu_list"));
        if (lLevel > lBestLevel && lBytes != 0)
        {
            lBestLevel = lLevel;
            lBest.mLastLevelBytes = lBytes;
            lBest.mSharingThreads = std::max<uint32_t>(lSharing, 1);
        }
    }
    if (lBest.mLastLevelBytes == 0)
    {
        lBest.mLastLevelBytes = kDefaultLastLevelBytes;
        lBest.mSharingThreads = std::max<uint32_t>(aFallbackThreads, 1);
    }
    return lBest;
}

const CacheGeometry& GetCacheGeometry()
{
    static const CacheGeometry sGeometry =
        ReadCacheGeometry("/sys/devices/system/cpu/cpu0", QxUtilsLib::WorkerPool::GetMachineConcurrency());
    return sGeometry;
}

bool WantsStreamingStores(uint64_t aBytes, uint32_t aThreads, const CacheGeometry& aCache)
{
    // Threads beyond one cache's sharers run on cores of another instance
    // (the scheduler spreads them), each bringing its own cache.
    const uint64_t lInstances = (uint64_t(std::max<uint32_t>(aThreads, 1)) + aCache.mSharingThreads - 1) /
                                std::max<uint32_t>(aCache.mSharingThreads, 1);
    return aBytes > aCache.mLastLevelBytes * lInstances;
}

} // namespace LxSdkLib
