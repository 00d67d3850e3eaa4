#pragma once

#include <QxUtils/QxWorkerPool.h>

#include <chrono>
#include <cstdint>
#include <unordered_map>

namespace LxSdkLib
{

// Chooses how many threads convert one image. The worker pool splits by the
// bytes a conversion moves, which is right for the kernels that memory
// bounds, but a compute-heavy kernel (demosaicing, YCbCr) on a small frame
// takes several times longer for the same bytes and gains from threads that
// the byte count never gives it. The tuner learns, per kind of conversion,
// the time one thread needs per byte on this machine (the fastest it has
// seen, as a conversion that the machine held up is slower, never faster),
// and widens the split so that each thread has at least kMinWorkPerThread.
// Used by one thread at a time (its converter's).
class SplitTuner
{
public:
    // The work that pays for handing a share of a conversion to another
    // thread: waking a sleeping worker costs some ten microseconds, handing
    // work to a spinning one a few.
    static constexpr std::chrono::nanoseconds kMinWorkPerThread{10'000};

    // The split of a conversion of kind aKind that moves aBytes over aLines
    // lines: the pool's own split, or a wider one where the kind's measured
    // speed says that threads pay.
    QxUtilsLib::WorkerPool::Split Choose(const QxUtilsLib::WorkerPool& aPool, uint64_t aKind, uint64_t aBytes,
                                         uint32_t aLines) const;

    // Records that a conversion of kind aKind moved aBytes on one thread in
    // aTime.
    void Record(uint64_t aKind, uint64_t aBytes, std::chrono::nanoseconds aTime);

    // The threads for aWork of one thread's work: one per kMinWorkPerThread,
    // at least 1 and at most aMaxThreads.
    static uint32_t ThreadsFor(std::chrono::nanoseconds aWork, uint32_t aMaxThreads);

private:
    // Per kind of conversion, the fewest nanoseconds per byte seen on one thread.
    std::unordered_map<uint64_t, double> mNsPerByte;
};

} // namespace LxSdkLib
