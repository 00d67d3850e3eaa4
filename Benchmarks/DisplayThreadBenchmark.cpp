// Buffers per second through the display thread beside the same pipeline
// drained by a bare retrieve/release loop, and the effect of a slow renderer.
// The table at the end gives the display thread's own cost per buffer over
// ready buffers and its share of the bare loop's rate over the SDK pipeline
// at every buffer count from 2 to 256.
//
// Three sources of buffers:
// - the SDK's LxPipeline over InstantStream, a stream that fills every buffer
//   the moment it is queued: the whole real buffer path as fast as it goes;
// - ReadyPipeline, an LxPipeline whose RetrieveNextBuffer/ReleaseBuffer hand
//   out ready buffers from a pool behind one lock, within a budget that each
//   iteration grants: close to nothing but the display thread's own cost;
// - PacedPipeline, which delivers at a fixed rate from a camera-like pool and
//   counts the payloads it had to drop because no buffer was free.

#include <LxAppUtils/LxDisplayThread.h>
#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxImage.h>
#include <LxSdk/LxPipeline.h>
#include <LxSdk/LxStream.h>

#include "MatchedReport.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr uint32_t kPoolSize = 16;
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 64;

std::vector<std::unique_ptr<LxBuffer>> MakeImages(uint32_t aCount)
{
    std::vector<std::unique_ptr<LxBuffer>> lBuffers;
    for (uint32_t lIndex = 0; lIndex < aCount; lIndex++)
    {
        auto lBuffer = std::make_unique<LxBuffer>(LxPayloadTypeImage);
        // The benchmark measures the work; the tests check its results.
        (void)lBuffer->GetImage()->Alloc(kWidth, kHeight, LxPixelMono8);
        std::memset(lBuffer->GetDataPointer(), static_cast<int>(lIndex), lBuffer->GetPayloadSize());
        lBuffer->SetAcquiredSize(lBuffer->GetPayloadSize());
        lBuffer->SetRequiredSize(lBuffer->GetPayloadSize());
        lBuffers.push_back(std::move(lBuffer));
    }
    return lBuffers;
}

// Fills each queued buffer at once with a ready Mono8 image.
class InstantStream : public LxStream
{
public:
    LxResult Open(LxDevice* /*aDevice*/, uint32_t /*aChannel*/) override
    {
        mOpen.store(true);
        return LxResult(LxResult::OK);
    }
    LxResult Close() override
    {
        mOpen.store(false);
        return LxResult(LxResult::OK);
    }
    bool IsOpen() const override { return mOpen.load(); }
    LxStreamKind GetStreamKind() const override { return LxStreamKindGEV; }
    LxGenParameterArray* GetParameters() override { return &mParameters; }

    LxResult QueueBuffer(LxBuffer* aBuffer) override
    {
        LxImage* lImage = aBuffer->GetImage();
        if (lImage->GetWidth() != kWidth || lImage->GetHeight() != kHeight)
        {
            // The benchmark measures the work; the tests check its results.
            (void)lImage->Alloc(kWidth, kHeight, LxPixelMono8);
        }
        aBuffer->SetAcquiredSize(aBuffer->GetPayloadSize());
        aBuffer->SetRequiredSize(aBuffer->GetPayloadSize());
        aBuffer->SetOperationResult(LxResult(LxResult::OK));
        std::lock_guard<std::mutex> lLock(mMutex);
        mBlockID = mBlockID == 65535 ? 1 : mBlockID + 1;
        aBuffer->SetBlockID(mBlockID);
        mFilled.push_back(aBuffer);
        mChanged.notify_one();
        return LxResult(LxResult::OK);
    }

    LxResult RetrieveBuffer(LxBuffer** aBuffer, LxResult* aOperationResult, uint32_t aTimeoutMs) override
    {
        std::unique_lock<std::mutex> lLock(mMutex);
        if (!mChanged.wait_for(lLock, std::chrono::milliseconds(aTimeoutMs),
                               [this] { return !mFilled.empty(); }))
        {
            return LxResult(LxResult::TIMEOUT);
        }
        *aBuffer = mFilled.front();
        mFilled.pop_front();
        if (aOperationResult != nullptr)
        {
            *aOperationResult = (*aBuffer)->GetOperationResult();
        }
        return LxResult(LxResult::OK);
    }

    LxResult AbortQueuedBuffers() override
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        for (LxBuffer* lBuffer : mFilled)
        {
            lBuffer->SetOperationResult(LxResult(LxResult::ABORTED));
        }
        mChanged.notify_all();
        return LxResult(LxResult::OK);
    }

    uint32_t GetQueuedBufferCount() const override { return 0; }
    // Takes every buffer the pipeline has.
    uint32_t GetQueuedBufferMaximum() const override { return 1024; }

private:
    std::atomic<bool> mOpen{false};
    LxGenParameterArray mParameters;
    // Guards mFilled and mBlockID.
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<LxBuffer*> mFilled;
    uint64_t mBlockID = 0;
};

// The SDK's pipeline over an instant stream, started, with aCount buffers.
class InstantPipeline
{
public:
    explicit InstantPipeline(uint32_t aCount = kPoolSize) : mPipeline(&mStream)
    {
        // The benchmark measures the work; the tests check its results.
        (void)mStream.Open(nullptr, 0);
        (void)mPipeline.SetBufferCount(aCount);
        (void)mPipeline.SetBufferSize(kWidth * kHeight);
        (void)mPipeline.Start();
    }
    // Stopping is best effort on the way out.
    ~InstantPipeline() { (void)mPipeline.Stop(); }

    LxPipeline& Get() { return mPipeline; }

private:
    InstantStream mStream;
    LxPipeline mPipeline;
};

// The state both pool pipelines share: the free pool and the ready queue.
class PoolPipeline : public LxPipeline
{
public:
    explicit PoolPipeline(uint32_t aCount) : LxPipeline(nullptr), mBuffers(MakeImages(aCount))
    {
        for (auto& lBuffer : mBuffers)
        {
            mFree.push_back(lBuffer.get());
        }
    }

    LxResult ReleaseBuffer(LxBuffer* aBuffer) override
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mFree.push_back(aBuffer);
        OnReleased();
        return LxResult(LxResult::OK);
    }

protected:
    // Hands out the next buffer with the next block ID; mMutex held.
    LxBuffer* Take(std::deque<LxBuffer*>& aFrom)
    {
        LxBuffer* lBuffer = aFrom.front();
        aFrom.pop_front();
        mBlockID = mBlockID == 65535 ? 1 : mBlockID + 1;
        lBuffer->SetBlockID(mBlockID);
        return lBuffer;
    }

    virtual void OnReleased() {}

    std::vector<std::unique_ptr<LxBuffer>> mBuffers;
    // Guards mFree, mBlockID and what the subclasses add.
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<LxBuffer*> mFree;
    uint64_t mBlockID = 0;
};

class ReadyPipeline : public PoolPipeline
{
public:
    ReadyPipeline() : PoolPipeline(kPoolSize) {}

    LxResult RetrieveNextBuffer(LxBuffer** aBuffer, uint32_t aTimeoutMs,
                                LxResult* /*aOperationResult*/) override
    {
        std::unique_lock<std::mutex> lLock(mMutex);
        if (mBudget == 0 || mFree.empty())
        {
            if (!mChanged.wait_for(lLock, std::chrono::milliseconds(aTimeoutMs),
                                   [this] { return mBudget > 0 && !mFree.empty(); }))
            {
                return LxResult(LxResult::TIMEOUT);
            }
        }
        mBudget--;
        *aBuffer = Take(mFree);
        return LxResult(LxResult::OK);
    }

    void Grant(uint64_t aCount)
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mBudget += aCount;
        mChanged.notify_all();
    }

private:
    void OnReleased() override
    {
        if (mBudget > 0)
        {
            mChanged.notify_all();
        }
    }

    uint64_t mBudget = 0;
};

// Delivers aRate buffers per second, like a camera: a payload that finds no
// free buffer is dropped.
class PacedPipeline : public PoolPipeline
{
public:
    // 64 buffers hold the 40 payloads that arrive at 2000 per second while a
    // 20 ms renderer keeps the display thread busy.
    explicit PacedPipeline(uint32_t aRate)
        : PoolPipeline(64), mPeriod(std::chrono::nanoseconds(1000000000 / aRate))
    {
    }

    LxResult RetrieveNextBuffer(LxBuffer** aBuffer, uint32_t aTimeoutMs,
                                LxResult* /*aOperationResult*/) override
    {
        std::unique_lock<std::mutex> lLock(mMutex);
        if (!mChanged.wait_for(lLock, std::chrono::milliseconds(aTimeoutMs),
                               [this] { return !mReady.empty(); }))
        {
            return LxResult(LxResult::TIMEOUT);
        }
        *aBuffer = mReady.front();
        mReady.pop_front();
        return LxResult(LxResult::OK);
    }

    // Produces aCount payloads at the rate, then returns.
    void Produce(uint64_t aCount)
    {
        const auto lStart = std::chrono::steady_clock::now();
        for (uint64_t lIndex = 0; lIndex < aCount; lIndex++)
        {
            std::this_thread::sleep_until(lStart + lIndex * mPeriod);
            std::lock_guard<std::mutex> lLock(mMutex);
            if (mFree.empty())
            {
                mDropped++;
                continue;
            }
            mReady.push_back(Take(mFree));
            mChanged.notify_all();
        }
    }

    uint64_t GetDropped()
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        return mDropped;
    }

private:
    std::chrono::nanoseconds mPeriod;
    std::deque<LxBuffer*> mReady;
    uint64_t mDropped = 0;
};

// A display thread with empty callbacks except a count of finished buffers,
// and a renderer that takes a given time per shown frame.
class CountingDisplay : public LxDisplayThread
{
public:
    explicit CountingDisplay(std::chrono::milliseconds aRenderTime = std::chrono::milliseconds(0))
        : mRenderTime(aRenderTime)
    {
    }
    // The benchmark measures the work; the tests check its results.
    ~CountingDisplay() override { (void)Stop(true); }

    // Arms the wake-up for aCount finished buffers; call before they are granted.
    void Expect(uint64_t aCount) { mTarget.store(aCount); }

    void WaitForDone(uint64_t aCount)
    {
        std::unique_lock<std::mutex> lLock(mMutex);
        mTarget.store(aCount);
        mChanged.wait(lLock, [&] { return mDone.load() >= aCount; });
    }

    uint64_t GetDone() const { return mDone.load(); }
    uint64_t GetShown() const { return mShown.load(); }

protected:
    void OnBufferDisplay(LxBuffer* /*aBuffer*/) override
    {
        mShown.fetch_add(1, std::memory_order_relaxed);
        if (mRenderTime.count() > 0)
        {
            std::this_thread::sleep_for(mRenderTime);
        }
    }

    void OnBufferDone(LxBuffer* /*aBuffer*/) override
    {
        // Only the display thread counts: a load and a store, not a locked
        // increment, so that the count adds next to nothing to the figure.
        const uint64_t lDone = mDone.load(std::memory_order_relaxed) + 1;
        mDone.store(lDone, std::memory_order_relaxed);
        if (lDone >= mTarget.load(std::memory_order_relaxed))
        {
            std::lock_guard<std::mutex> lLock(mMutex);
            mChanged.notify_all();
        }
    }

private:
    std::chrono::milliseconds mRenderTime;
    std::atomic<uint64_t> mDone{0};
    std::atomic<uint64_t> mShown{0};
    std::atomic<uint64_t> mTarget{~0ull};
    // Guards nothing but the wake-up of WaitForDone.
    std::mutex mMutex;
    std::condition_variable mChanged;
};

constexpr uint64_t kBatch = 20000;

void BM_ReadyPipelineBareLoop(benchmark::State& aState)
{
    ReadyPipeline lPipeline;
    for (auto _ : aState)
    {
        lPipeline.Grant(kBatch);
        for (uint64_t lIndex = 0; lIndex < kBatch; lIndex++)
        {
            LxBuffer* lBuffer = nullptr;
            // The benchmark measures the work; the tests check its results.
            (void)lPipeline.RetrieveNextBuffer(&lBuffer, 0xFFFFFFFF, nullptr);
            benchmark::DoNotOptimize(lBuffer);
            // The benchmark measures the work; the tests check its results.
            (void)lPipeline.ReleaseBuffer(lBuffer);
        }
    }
    aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations() * kBatch));
}

// aState.range(0): the pipeline's buffers.
void BM_InstantPipelineBareLoop(benchmark::State& aState)
{
    InstantPipeline lPipeline(uint32_t(aState.range(0)));
    for (auto _ : aState)
    {
        for (uint64_t lIndex = 0; lIndex < kBatch; lIndex++)
        {
            LxBuffer* lBuffer = nullptr;
            // The benchmark measures the work; the tests check its results.
            (void)lPipeline.Get().RetrieveNextBuffer(&lBuffer, 0xFFFFFFFF, nullptr);
            benchmark::DoNotOptimize(lBuffer);
            // The benchmark measures the work; the tests check its results.
            (void)lPipeline.Get().ReleaseBuffer(lBuffer);
        }
    }
    aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations() * kBatch));
}

// aState.range(0): the pipeline's buffers; range(1): milliseconds the
// renderer takes per shown frame.
void BM_InstantPipelineDisplayThread(benchmark::State& aState)
{
    InstantPipeline lPipeline(uint32_t(aState.range(0)));
    CountingDisplay lDisplay(std::chrono::milliseconds(aState.range(1)));
    // The benchmark measures the work; the tests check its results.
    (void)lDisplay.Start(&lPipeline.Get(), nullptr);
    for (auto _ : aState)
    {
        const uint64_t lGoal = lDisplay.GetDone() + kBatch;
        lDisplay.WaitForDone(lGoal);
    }
    // The benchmark measures the work; the tests check its results.
    (void)lDisplay.Stop(true);
    aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations() * kBatch));
    aState.counters["shown/s"] =
        benchmark::Counter(static_cast<double>(lDisplay.GetShown()), benchmark::Counter::kIsRate);
}

// aState.range(0): milliseconds the renderer takes per shown frame.
void BM_ReadyPipelineDisplayThread(benchmark::State& aState)
{
    ReadyPipeline lPipeline;
    CountingDisplay lDisplay(std::chrono::milliseconds(aState.range(0)));
    // The benchmark measures the work; the tests check its results.
    (void)lDisplay.Start(&lPipeline, nullptr);
    for (auto _ : aState)
    {
        const uint64_t lGoal = lDisplay.GetDone() + kBatch;
        lDisplay.Expect(lGoal);
        lPipeline.Grant(kBatch);
        lDisplay.WaitForDone(lGoal);
    }
    // The benchmark measures the work; the tests check its results.
    (void)lDisplay.Stop(true);
    aState.SetItemsProcessed(static_cast<int64_t>(aState.iterations() * kBatch));
    aState.counters["shown"] = static_cast<double>(lDisplay.GetShown());
}

// A camera at 2000 buffers per second for one second per iteration: the
// display thread keeps up with or without a 20 ms renderer, and no payload
// is dropped.
void BM_PacedCameraDisplayThread(benchmark::State& aState)
{
    constexpr uint32_t kRate = 2000;
    PacedPipeline lPipeline(kRate);
    CountingDisplay lDisplay(std::chrono::milliseconds(aState.range(0)));
    // The benchmark measures the work; the tests check its results.
    (void)lDisplay.Start(&lPipeline, nullptr);
    uint64_t lProduced = 0;
    for (auto _ : aState)
    {
        lPipeline.Produce(kRate);
        lProduced += kRate;
        lDisplay.WaitForDone(lProduced - lPipeline.GetDropped());
    }
    // The benchmark measures the work; the tests check its results.
    (void)lDisplay.Stop(true);
    aState.SetItemsProcessed(static_cast<int64_t>(lDisplay.GetDone()));
    aState.counters["dropped"] = static_cast<double>(lPipeline.GetDropped());
    aState.counters["shown/s"] =
        benchmark::Counter(static_cast<double>(lDisplay.GetShown()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PacedCameraDisplayThread)
    ->Arg(0)
    ->Arg(20)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void Register()
{
    // The display thread beside the bare loop over the same pipeline: its
    // own cost per buffer over ready buffers, and its share of the bare
    // loop's rate over the SDK pipeline at every buffer count.
    benchmark::RegisterBenchmark("ReadyPipeline/Ours", BM_ReadyPipelineDisplayThread)
        ->Args({0})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReadyPipeline/BareLoop", BM_ReadyPipelineBareLoop)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    for (const int64_t lBuffers : {2, 4, 8, 16, 32, 64, 128, 256})
    {
        const std::string lCase = "SDKPipeline/buffers:" + std::to_string(lBuffers) + "/";
        benchmark::RegisterBenchmark((lCase + "Ours").c_str(), BM_InstantPipelineDisplayThread)
            ->Args({lBuffers, 0})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((lCase + "BareLoop").c_str(), BM_InstantPipelineBareLoop)
            ->Args({lBuffers})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    // A slow renderer: the rate of finished buffers stays up.
    benchmark::RegisterBenchmark("SlowRendererOverReadyPipeline", BM_ReadyPipelineDisplayThread)
        ->Args({20})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SlowRendererOverSDKPipeline", BM_InstantPipelineDisplayThread)
        ->Args({kPoolSize, 20})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int aArgc, char** aArgv)
{
    Register();
    return LxBench::RunMatched(aArgc, aArgv);
}
