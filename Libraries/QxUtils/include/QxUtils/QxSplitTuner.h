#pragma once

#include <QxUtils/QxUtilsExport.h>
#include <QxUtils/QxWorkerPool.h>

#include <chrono>
#include <cstdint>
#include <unordered_map>

namespace QxUtilsLib
{

// Chooses how many threads run one job over an image. The worker pool splits
// by the bytes a job moves, which is right for the kernels that memory
// bounds, but a compute-heavy kernel (demosaicing, YCbCr conversion, a
// histogram) on a small frame takes several times longer for the same bytes
// and gains from threads that the byte count never gives it. The tuner
// learns, per kind of job, the time one thread needs per byte on this
// machine (the fastest it has seen, as a job that the machine held up is
// slower, never faster), and widens the split so that each thread has at
// least kMinWorkPerThread. It learns from every job it runs, split or not
// (a split job's work is the time its bands took, added up), so that a first
// job that was slow (cold caches, the destination's first touch) and made it
// split is corrected by the split jobs that follow. Used by one thread at a
// time (its owner's).
class QXUTILS_EXPORT SplitTuner
{
public:
    // The work that pays for handing a share of a conversion to another
    // thread. A worker that spins between the jobs of a stream of frames
    // takes its share within a microsecond or two; one that sleeps costs the
    // caller the system call that wakes it, and never more: the caller does
    // every band that no worker has taken, so it never waits for a worker
    // that is slow to wake. Measured on 0.3 Mpx frames (12 us of Mono8 to
    // BGRa8, 19 us of RGB8 to BGRa8, on one thread), a split into shares of
    // 4 us pays; the bands of a split job of a kernel that memory bounds
    // take less in all than one thread would (each thread has its own
    // caches), so the share must also hold what the split jobs teach.
    static constexpr std::chrono::nanoseconds kMinWorkPerThread{4'000};

    // The split of a job of kind aKind that moves aBytes over aLines lines,
    // on at most aMaxThreads threads when that is not 0: the pool's own split,
    // or a wider one where the kind's measured speed says that threads pay.
    WorkerPool::Split Choose(const WorkerPool& aPool, uint64_t aKind, uint64_t aBytes, uint32_t aLines,
                             uint32_t aMaxThreads = 0) const;

    // Runs aTask over the bands of aSplit on aPool and learns from it how
    // fast its kind (aKind, moving aBytes) is: from the job's time on one
    // thread, from its bands' times added up on several.
    void Run(WorkerPool& aPool, uint64_t aKind, uint64_t aBytes, const WorkerPool::Split& aSplit,
             const WorkerPool::Task& aTask);

    // Records that a job of kind aKind moved aBytes on one thread in aTime.
    void Record(uint64_t aKind, uint64_t aBytes, std::chrono::nanoseconds aTime);

    // The threads for aWork of one thread's work: one per kMinWorkPerThread,
    // at least 1 and at most aMaxThreads.
    static uint32_t ThreadsFor(std::chrono::nanoseconds aWork, uint32_t aMaxThreads);

private:
    // Per kind of job, the fewest nanoseconds per byte seen on one thread.
    std::unordered_map<uint64_t, double> mNsPerByte;
};

} // namespace QxUtilsLib
