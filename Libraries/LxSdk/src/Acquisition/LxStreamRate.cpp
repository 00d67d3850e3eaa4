/*
 * Measures arrivals per second and bits per second over a sliding window of recent arrivals.
 * OnArrival appends to the window and trims it, while GetRate and GetBandwidth divide what it
 * holds by the time between its oldest and newest entry.
 */
#include <LxSdk/LxStreamRate.h>

#include <deque>
#include <mutex>

namespace
{

constexpr uint64_t kWindowUs = 1000000;

} // namespace

struct LxStreamRateMeter::Impl
{
    struct Arrival
    {
        uint64_t mTimeUs;
        uint64_t mBytes;
    };

    // Guards mArrivals.
    mutable std::mutex mMutex;
    std::deque<Arrival> mArrivals;

    // The span of the window in microseconds; 0 when it cannot give a rate.
    double SpanLocked() const
    {
        // Equal or backward times also give 0, which spares the callers a division by zero and the
        // subtraction below an unsigned wrap.
        if (mArrivals.size() < 2 || mArrivals.back().mTimeUs <= mArrivals.front().mTimeUs)
        {
            return 0.0;
        }
        return double(mArrivals.back().mTimeUs - mArrivals.front().mTimeUs);
    }
};

LxStreamRateMeter::LxStreamRateMeter() : mImpl(std::make_unique<Impl>()) {}

LxStreamRateMeter::~LxStreamRateMeter() = default;

void LxStreamRateMeter::OnArrival(uint64_t aReceptionUs, uint64_t aBytes)
{
    std::lock_guard<std::mutex> lLock(mImpl->mMutex);
    std::deque<Impl::Arrival>& lArrivals = mImpl->mArrivals;
    lArrivals.push_back({aReceptionUs, aBytes});
    // Two arrivals always stay, so a stream slower than one arrival per window still has a span to
    // measure.
    while (lArrivals.size() > 2 && lArrivals.back().mTimeUs - lArrivals.front().mTimeUs > kWindowUs)
    {
        lArrivals.pop_front();
    }
}

void LxStreamRateMeter::Reset()
{
    std::lock_guard<std::mutex> lLock(mImpl->mMutex);
    mImpl->mArrivals.clear();
}

double LxStreamRateMeter::GetRate() const
{
    std::lock_guard<std::mutex> lLock(mImpl->mMutex);
    const double lSpan = mImpl->SpanLocked();
    // N arrivals bound N - 1 intervals: 11 arrivals over 500000 us give 10 * 1e6 / 500000 = 20 per
    // second.
    return lSpan > 0.0 ? double(mImpl->mArrivals.size() - 1) * 1e6 / lSpan : 0.0;
}

double LxStreamRateMeter::GetBandwidth() const
{
    std::lock_guard<std::mutex> lLock(mImpl->mMutex);
    const double lSpan = mImpl->SpanLocked();
    if (lSpan <= 0.0)
    {
        return 0.0;
    }
    uint64_t lBytes = 0;
    // The oldest arrival only marks the start of the span, so its bytes do not count. Three
    // arrivals of 1000 bytes over 20000 us give 2000 * 8 * 1e6 / 20000 = 800000 bits per second.
    for (size_t lIndex = 1; lIndex < mImpl->mArrivals.size(); ++lIndex)
    {
        lBytes += mImpl->mArrivals[lIndex].mBytes;
    }
    return double(lBytes) * 8.0 * 1e6 / lSpan;
}
