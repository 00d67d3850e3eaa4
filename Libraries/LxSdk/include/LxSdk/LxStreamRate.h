#pragma once

#include <LxSdk/LxSdkExport.h>

#include <cstdint>
#include <memory>

// The acquisition rate and bandwidth a stream publishes ("AcquisitionRate",
// "Bandwidth"), for device backends: blocks per second and bits per second
// over the last second of reception times. Any thread.
class LXSDK_EXPORT LxStreamRateMeter
{
public:
    LxStreamRateMeter();
    ~LxStreamRateMeter();
    LxStreamRateMeter(const LxStreamRateMeter&) = delete;
    LxStreamRateMeter& operator=(const LxStreamRateMeter&) = delete;

    // A block that arrived at aReceptionUs (microseconds) with aBytes of payload.
    void OnArrival(uint64_t aReceptionUs, uint64_t aBytes);
    void Reset();
    // 0 until two blocks have arrived.
    double GetRate() const;
    double GetBandwidth() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
