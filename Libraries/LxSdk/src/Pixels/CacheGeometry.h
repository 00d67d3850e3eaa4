#pragma once

#include <cstdint>
#include <string>

namespace LxSdkLib
{

// The caches of the machine, as far as the converter's choice of stores
// needs them: the last level's size and how many of the machine's threads
// share one instance of it (a machine with several instances, one per group
// of cores, gives a conversion on threads of several groups more cache in
// all), and the share of the level below it (the core's own cache, L2) that
// each thread has. The core's own caches hold lines that the last level does
// not (where the last level keeps what the level below evicts, as on AMD's
// cores, or does not keep everything the level below holds), so a frame that
// several threads convert finds room in their own caches as well.
struct CacheGeometry
{
    uint64_t mLastLevelBytes = 0;
    uint32_t mSharingThreads = 1;
    uint64_t mPrivateBytesPerThread = 0;
};

// What a machine that describes no cache is taken to have: a cache this size
// for all its threads, the switch the converter used before it read the
// cache.
constexpr uint64_t kDefaultLastLevelBytes = 16 * 1024 * 1024;

// The highest-level data or unified cache that aCpuFolder (a CPU's folder of
// sysfs, such as "/sys/devices/system/cpu/cpu0") describes in its
// cache/index*/ folders, and the highest level below it (its size over the
// threads that share it, none where there is no such level);
// aFallbackThreads sharing kDefaultLastLevelBytes where it describes none
// that can be read.
CacheGeometry ReadCacheGeometry(const std::string& aCpuFolder, uint32_t aFallbackThreads);

// The first CPU's cache geometry, read once, on first use.
const CacheGeometry& GetCacheGeometry();

// Whether a conversion that reads and writes aBytes in all on aThreads
// threads should write with stores that bypass the caches: only when its
// frames do not fit the last-level cache that those threads share together
// with the threads' own shares of the level below, so that
// a frame that fits stays in the cache for whoever reads it next (the
// window, the encoder, the analysis), and one that does not fit does not
// push everything else out on its way to memory.
bool WantsStreamingStores(uint64_t aBytes, uint32_t aThreads, const CacheGeometry& aCache);

} // namespace LxSdkLib
