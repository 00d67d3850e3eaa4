/*
 * Measures how many blocks and bits per second arrive, from the reception times of recent blocks.
 * OnArrival appends to a queue and trims its old end, and the rate and bandwidth queries read that
 * queue under the same mutex. The overloads without a time use the whole queue, so their value
 * stands still once blocks stop, while those given aNowUs look only at the second before it and
 * drop to zero when it holds fewer than two blocks.
 */
#include <LxSdk/LxStreamRate.h>

#include <deque>
#include <mutex>

namespace
{

constexpr uint64_t kWindowUs = 1000000;

} // namespace

// The methods ending in Locked take no lock themselves: the caller must already hold mMutex, which
// is not recursive.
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
        if (mArrivals.size() < 2 || mArrivals.back().mTimeUs <= mArrivals.front().mTimeUs)
        {
            return 0.0;
        }
        return double(mArrivals.back().mTimeUs - mArrivals.front().mTimeUs);
    }

    // The blocks after the first of the second before aNowUs, their bytes,
    // and the time they cover: their span while blocks keep coming (the
    // last one no later than two mean intervals before aNowUs), else up to
    // aNowUs. False when fewer than two blocks are in that second.
    bool WindowAtLocked(uint64_t aNowUs, double& aBlocks, double& aBytes, double& aSpanUs) const
    {
        // Clamped at zero, because the unsigned subtraction would wrap for a time under one second
        // and make the arrivals look too old.
        const uint64_t lStart = aNowUs > kWindowUs ? aNowUs - kWindowUs : 0;
        auto lFirst = mArrivals.begin();
        while (lFirst != mArrivals.end() && lFirst->mTimeUs < lStart)
        {
            ++lFirst;
        }
        const size_t lCount = size_t(mArrivals.end() - lFirst);
        // The count is tested first, so lFirst and back() are read only when they exist. The time
        // test keeps the span above zero, so callers can divide by it.
        if (lCount < 2 || mArrivals.back().mTimeUs <= lFirst->mTimeUs)
        {
            return false;
        }
        aBlocks = double(lCount - 1);
        aBytes = 0.0;
        for (auto lIt = lFirst + 1; lIt != mArrivals.end(); ++lIt)
        {
            aBytes += double(lIt->mBytes);
        }
        const double lSpan = double(mArrivals.back().mTimeUs - lFirst->mTimeUs);
        const double lSinceLast = aNowUs > mArrivals.back().mTimeUs ? double(aNowUs - mArrivals.back().mTimeUs) : 0.0;
        // Blocks at 0, 100000 and 200000 give two intervals over 200000, a mean of 100000. At
        // 300000 the span stays 200000 (10 blocks per second); at 500000 the silence of 300000
        // exceeds 200000, so the span becomes 500000 (4 per second).
        aSpanUs = lSinceLast > 2.0 * lSpan / aBlocks ? lSpan + lSinceLast : lSpan;
        return true;
    }
};

LxStreamRateMeter::LxStreamRateMeter() : mImpl(std::make_unique<Impl>()) {}

LxStreamRateMeter::~LxStreamRateMeter() = default;

void LxStreamRateMeter::OnArrival(uint64_t aReceptionUs, uint64_t aBytes)
{
    std::lock_guard<std::mutex> lLock(mImpl->mMutex);
    std::deque<Impl::Arrival>& lArrivals = mImpl->mArrivals;
    lArrivals.push_back({aReceptionUs, aBytes});
    // Two arrivals stay however far apart they are, so a slow stream still has a rate: blocks at 0
    // and 2500000 give 0.4 per second in GetRate().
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
    // Starts at the second block: the first one only marks where the span begins, so its bytes do
    // not belong to it.
    for (size_t lIndex = 1; lIndex < mImpl->mArrivals.size(); ++lIndex)
    {
        lBytes += mImpl->mArrivals[lIndex].mBytes;
    }
    return double(lBytes) * 8.0 * 1e6 / lSpan;
}

double LxStreamRateMeter::GetRate(uint64_t aNowUs) const
{
    std::lock_guard<std::mutex> lLock(mImpl->mMutex);
    double lBlocks = 0.0;
    double lBytes = 0.0;
    double lSpan = 0.0;
    return mImpl->WindowAtLocked(aNowUs, lBlocks, lBytes, lSpan) ? lBlocks * 1e6 / lSpan : 0.0;
}

double LxStreamRateMeter::GetBandwidth(uint64_t aNowUs) const
{
    std::lock_guard<std::mutex> lLock(mImpl->mMutex);
    double lBlocks = 0.0;
    double lBytes = 0.0;
    double lSpan = 0.0;
    return mImpl->WindowAtLocked(aNowUs, lBlocks, lBytes, lSpan) ? lBytes * 8.0 * 1e6 / lSpan : 0.0;
}
