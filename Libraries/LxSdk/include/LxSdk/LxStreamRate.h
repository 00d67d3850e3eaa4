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
    // The same as seen at aNowUs (the clock of the reception times): only
    // the blocks of the second before it count, and once blocks stop coming
    // the time since the last one counts too, so that both fall to 0 within
    // a second of the last block.
    double GetRate(uint64_t aNowUs) const;
    double GetBandwidth(uint64_t aNowUs) const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
