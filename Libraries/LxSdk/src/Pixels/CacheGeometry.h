#pragma once

#include <cstdint>
#include <string>

namespace LxSdkLib
{

// The last-level cache of the machine, as far as the converter's choice of
// stores needs it: its size and how many of the machine's threads share one
// instance of it (a machine with several instances, one per group of cores,
// gives a conversion on threads of several groups more cache in all).
struct CacheGeometry
{
    uint64_t mLastLevelBytes = 0;
    uint32_t mSharingThreads = 1;
};

// What a machine that describes no cache is taken to have: a cache this size
// for all its threads, the switch the converter used before it read the
// cache.
constexpr uint64_t kDefaultLastLevelBytes = 16 * 1024 * 1024;

// The highest-level data or unified cache that aCpuFolder (a CPU's folder of
// sysfs, such as "/sys/devices/system/cpu/cpu0") describes in its
// cache/index*/ folders; aFallbackThreads sharing kDefaultLastLevelBytes
// where it describes none that can be read.
CacheGeometry ReadCacheGeometry(const std::string& aCpuFolder, uint32_t aFallbackThreads);

// The first CPU's cache geometry, read once, on first use.
const CacheGeometry& GetCacheGeometry();

// Whether a conversion that reads and writes aBytes in all on aThreads
// threads should write with stores that bypass the caches: only when its
// frames do not fit the last-level cache that those threads share, so that
// a frame that fits stays in the cache for whoever reads it next (the
// window, the encoder, the analysis), and one that does not fit does not
// push everything else out on its way to memory.
bool WantsStreamingStores(uint64_t aBytes, uint32_t aThreads, const CacheGeometry& aCache);

} // namespace LxSdkLib
