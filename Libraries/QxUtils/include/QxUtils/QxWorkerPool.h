#pragma once

#include <QxUtils/QxUtilsExport.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace QxUtilsLib
{

// A small set of persistent threads that run the bands of one job together
// with the calling thread. The threads start with the first job that needs
// them and end with the pool. One job at a time: Run is called by one thread
// at a time (the owner's). A worker that runs out of bands, and a caller
// whose last bands are still running on workers, spin for some 50
// microseconds before they sleep, so that the jobs of a stream of frames
// find the workers awake instead of paying for waking them; a worker that
// found every seat of a job taken (its split uses fewer threads than are
// awake) sleeps at once, and a job wakes only the sleepers that the awake
// workers do not cover.
class QXUTILS_EXPORT WorkerPool
{
public:
    // The cores that this process may run on, at least 1.
    static uint32_t GetMachineConcurrency();

    // aConcurrency: how many bands may run at once, the caller included;
    // 0 takes the machine's cores.
    explicit WorkerPool(uint32_t aConcurrency = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    uint32_t GetConcurrency() const;

    // How a job is split: into mBands bands that mThreads threads (the
    // caller included) take one after the other.
    struct Split
    {
        uint32_t mBands = 1;
        uint32_t mThreads = 1;
    };

    // The split of a job that reads and writes aBytes in all over aLines
    // lines: one thread per share of bytes that pays for handing work to
    // another thread (at most GetConcurrency(), and aMaxThreads when it is
    // not 0), and a few bands per thread, at most one per line, so that a
    // thread that the machine holds up delays the job by a small band. Small
    // jobs get one band and run on the calling thread alone.
    Split SplitFor(uint64_t aBytes, uint32_t aLines, uint32_t aMaxThreads = 0) const;

    // The split of a job over aLines lines on aThreads threads (at most
    // GetConcurrency() and aLines), with the same bands per thread as
    // SplitFor: for a caller that knows better than the bytes how much work
    // a job is.
    Split SplitInto(uint32_t aThreads, uint32_t aLines) const;

    // Lines [aFirst, aEnd) of band aBand when aLines lines are split into
    // aBands bands of nearly equal size (the later bands take the extra lines).
    static void BandLines(uint32_t aLines, uint32_t aBands, uint32_t aBand, uint32_t& aFirst, uint32_t& aEnd);

    // The task of a job: aBand is the band to do, aSlot the index of the
    // thread that does it (0 for the caller, up to GetConcurrency() - 1), so
    // that a task can keep scratch memory per thread.
    using Task = std::function<void(uint32_t aBand, uint32_t aSlot)>;

    // Runs aTask for every band in [0, aSplit.mBands) on at most
    // aSplit.mThreads threads and returns when all bands have finished. The
    // calling thread takes its share: threads take bands one after the other
    // until none is left, so a band that no worker has taken yet is done by
    // the caller. One band, or one thread, runs on the caller alone.
    void Run(const Split& aSplit, const Task& aTask);
    // The same with one thread per band, as far as the pool has threads.
    void Run(uint32_t aBands, const Task& aTask) { Run(Split{aBands, aBands}, aTask); }

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace QxUtilsLib
