#pragma once

#include "PayloadWriter.h"

#include <LxSdk/LxResult.h>
#include <LxSdk/LxStreamRate.h>

#include <cstdint>
#include <mutex>

namespace LxVirtualCameraLib
{

// The counters and rates a stream publishes as its statistics parameters.
// Written on the stream's thread, read from any thread.
class StreamStatistics
{
public:
    struct Counters
    {
        int64_t mBlockCount = 0;
        int64_t mResendPacketRequested = 0;
        int64_t mBlockIDsMissing = 0;
        int64_t mBlocksDropped = 0;
        int64_t mPartialLineMissing = 0;
        int64_t mFullLineMissing = 0;
        int64_t mErrorCount = 0;
        uint32_t mLastError = 0;
    };

    void Reset();
    // Forgets the last block ID (a new stream session starts counting afresh).
    void ForgetBlockID();
    // A block ID the stream has seen, delivered or dropped for want of a
    // buffer: IDs between it and the one seen before never arrived.
    void OnBlockID(uint64_t aBlockID, bool aExtended);
    // A block handed out in a buffer, with its operation result.
    void OnBlockDelivered(const WriteReport& aReport, const LxResult& aResult, uint64_t aReceptionUs);
    void OnDeviceDrop();

    Counters GetCounters() const;
    // Blocks per second and bits per second over the last second of
    // reception times; 0 until two blocks have arrived.
    double GetAcquisitionRate() const;
    double GetBandwidth() const;

private:
    // Guards the fields below; the rate meter has a lock of its own.
    mutable std::mutex mMutex;
    Counters mCounters;
    uint64_t mLastBlockID = 0;
    LxStreamRateMeter mRate;
};

} // namespace LxVirtualCameraLib
