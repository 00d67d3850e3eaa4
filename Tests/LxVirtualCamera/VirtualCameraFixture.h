#pragma once

// A connected virtual camera with an open stream and its own buffers, driven
// directly through the stream's queue, for the camera's tests.

#include <LxSdk/LxSdk.h>
#include <LxVirtualCamera/LxVirtualCamera.h>
#include <QxUtils/QxThread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A tick source the test moves by hand, installed for the object's lifetime.
// Declare it before anything whose threads read the tick.
class ManualTick
{
public:
    explicit ManualTick(int64_t aStart) : mTick(aStart)
    {
        QxUtilsLib::Thread::SetTickSource(
            [this]()
            {
                std::lock_guard<std::mutex> lLock(mMutex);
                return mTick;
            });
    }
    ~ManualTick() { QxUtilsLib::Thread::SetTickSource(nullptr); }
    ManualTick(const ManualTick&) = delete;
    ManualTick& operator=(const ManualTick&) = delete;

    void Advance(int64_t aMs)
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        mTick += aMs;
    }

private:
    // Guards mTick, which the camera's threads read through the tick source.
    std::mutex mMutex;
    int64_t mTick;
};

// Stops aPipeline and gives back whatever still waits in its output queue;
// afterwards each of its aCount buffers must be in the pool.
inline void ExpectStoppedWithEveryBufferInThePool(LxPipeline& aPipeline, uint32_t aCount)
{
    ASSERT_TRUE(aPipeline.Stop().IsOK());
    ASSERT_FALSE(aPipeline.IsStarted());
    LxBuffer* lBuffer = nullptr;
    while (aPipeline.RetrieveNextBuffer(&lBuffer, 0).IsOK())
    {
        ASSERT_TRUE(aPipeline.ReleaseBuffer(lBuffer).IsOK());
    }
    const LxPipelineBufferCounts lCounts = aPipeline.GetBufferCounts();
    EXPECT_EQ(lCounts.mInPool, aCount);
    EXPECT_EQ(lCounts.Total(), aCount);
}

class VirtualCameraFixture : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(mDevice.Connect("virtual").IsOK()); }

    void TearDown() override
    {
        if (mStream)
        {
            EXPECT_TRUE(Features().ExecuteCommand("AcquisitionStop").IsOK());
            EXPECT_TRUE(mDevice.StreamDisable().IsOK());
            EXPECT_TRUE(mStream->Close().IsOK());
        }
    }

    LxGenParameterArray& Features() { return *mDevice.GetParameters(); }
    LxGenParameterArray& Statistics() { return *mStream->GetParameters(); }

    // Sets a device feature from text; the test fails when the camera refuses.
    void Set(const char* aName, const char* aValue)
    {
        LxGenParameter* lParameter = Features().Get(aName);
        ASSERT_NE(lParameter, nullptr) << aName;
        const LxResult lResult = lParameter->FromString(aValue);
        ASSERT_TRUE(lResult.IsOK()) << aName << " = " << aValue << ": "
                                    << lResult.GetDescription().GetAscii();
    }

    int64_t Integer(LxGenParameterArray& aArray, const char* aName)
    {
        int64_t lValue = -1;
        EXPECT_TRUE(aArray.GetIntegerValue(aName, lValue).IsOK()) << aName;
        return lValue;
    }

    // A small image, delivered as fast as buffers are queued.
    void UseSmallFastCamera(const char* aWidth = "64", const char* aHeight = "48")
    {
        Set("FrameDelivery", "AsFastAsQueued");
        Set("Width", aWidth);
        Set("Height", aHeight);
    }

    // Opens the stream and queues aCount buffers of the payload size.
    void Open(uint32_t aCount = 8)
    {
        mStream = mDevice.CreateStream();
        ASSERT_TRUE(mStream->Open(&mDevice).IsOK());
        uint32_t lSize = 0;
        ASSERT_TRUE(mDevice.GetPayloadSize(lSize).IsOK());
        for (uint32_t lIndex = 0; lIndex < aCount; ++lIndex)
        {
            mBuffers.push_back(std::make_unique<LxBuffer>());
            ASSERT_TRUE(mBuffers.back()->Alloc(lSize).IsOK());
            ASSERT_TRUE(mStream->QueueBuffer(mBuffers.back().get()).IsOK());
        }
    }

    void Start()
    {
        ASSERT_TRUE(mDevice.StreamEnable().IsOK());
        ASSERT_TRUE(Features().ExecuteCommand("AcquisitionStart").IsOK());
    }

    void Stop()
    {
        ASSERT_TRUE(Features().ExecuteCommand("AcquisitionStop").IsOK());
        ASSERT_TRUE(mDevice.StreamDisable().IsOK());
    }

    // The next filled buffer (null when none came within aTimeoutMs).
    LxBuffer* Next(uint32_t aTimeoutMs = 10000)
    {
        LxBuffer* lBuffer = nullptr;
        const LxResult lResult = mStream->RetrieveBuffer(&lBuffer, nullptr, aTimeoutMs);
        return lResult.IsOK() ? lBuffer : nullptr;
    }

    void Requeue(LxBuffer* aBuffer) { ASSERT_TRUE(mStream->QueueBuffer(aBuffer).IsOK()); }

    // Retrieves aCount buffers, calling aCheck on each before queueing it again.
    template <class TCheck> void Take(uint32_t aCount, TCheck aCheck)
    {
        for (uint32_t lIndex = 0; lIndex < aCount; ++lIndex)
        {
            LxBuffer* lBuffer = Next();
            ASSERT_NE(lBuffer, nullptr) << "buffer " << lIndex;
            aCheck(*lBuffer, lIndex);
            Requeue(lBuffer);
        }
    }

    // Waits (without assuming a fast machine) until aCondition holds.
    template <class TCondition> static bool WaitFor(TCondition aCondition)
    {
        const auto lDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!aCondition())
        {
            if (std::chrono::steady_clock::now() > lDeadline)
            {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The untouched pattern of source 0 for frame aFrame, as the camera
    // renders it before it leaves the camera.
    std::vector<uint8_t> Reference(LxVirtualTestPattern aPattern, uint64_t aFrame, uint32_t aWidth,
                                   uint32_t aHeight, LxPixelType aType,
                                   LxVirtualField aField = LxVirtualFieldFrame, uint32_t aOffsetX = 0,
                                   uint32_t aOffsetY = 0)
    {
        LxImage lImage;
        EXPECT_TRUE(lImage.Alloc(aWidth, aHeight, aType).IsOK());
        EXPECT_TRUE(LxVirtualPattern::Render(lImage, aPattern, aFrame, aField, aOffsetX, aOffsetY).IsOK());
        return std::vector<uint8_t>(lImage.GetDataPointer(), lImage.GetDataPointer() + lImage.GetImageSize());
    }

    static bool SameBytes(const uint8_t* aData, const std::vector<uint8_t>& aExpected)
    {
        return std::memcmp(aData, aExpected.data(), aExpected.size()) == 0;
    }

    LxVirtualDevice mDevice;
    std::unique_ptr<LxStream> mStream;
    std::vector<std::unique_ptr<LxBuffer>> mBuffers;
};
