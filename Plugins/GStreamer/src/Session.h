#pragma once

#include "Formats.h"

#include <LxSdk/LxBufferConverter.h>
#include <LxSdk/LxDevice.h>
#include <LxSdk/LxPipeline.h>
#include <LxSdk/LxStream.h>

#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace LxGstLib
{

// What the element's properties say about the camera, taken when it starts.
struct SourceSettings
{
    std::string mDevice = "virtual";
    std::string mFeatures;
    uint32_t mBufferCount = 16;
    // The virtual camera's settings; empty or 0 leaves the camera's own.
    std::string mPattern;
    double mFrameRate = 0.0;
    uint32_t mFaultMissingPackets = 0;
    uint32_t mFaultSkippedBlockID = 0;
    uint32_t mFaultDeviceDrop = 0;
    uint32_t mFaultResend = 0;
};

// The camera an lxsrc streams from: its device, stream and pipeline, and the
// pipeline buffers lent to GStreamer. The element and every GstBuffer that
// wraps one of the pipeline's buffers share it, so that it lives until
// downstream has freed the last of them; Close ends the camera's part at
// once, whoever still holds buffers.
//
// Threads: Open, Close and the acquisition calls on the element's state
// changes and its streaming thread (which GStreamer never runs at once);
// Retrieve on the streaming thread; Lend's GstBuffers are freed on any
// thread; WakeWaiters and the counters from any thread.
class Session : public std::enable_shared_from_this<Session>
{
public:
    // Opens the camera aSettings name and applies the settings: null with the
    // camera's text in aError; aUnknown tells a name no camera has.
    static std::shared_ptr<Session> Open(const SourceSettings& aSettings, std::string& aError, bool& aUnknown);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Stops acquisition, closes the stream and disconnects the camera.
    void Close();

    // The caps the camera can send now, its current format first.
    GstCaps* GetCaps() const;
    // Fixes the caps' width and height nearest the camera's current ones.
    void Fixate(GstCaps* aCaps) const;
    // Writes the payload form, pixel format, width and height of fixed caps
    // to the camera, stopping and restarting acquisition when it runs.
    bool Configure(const GstStructure* aStructure, std::string& aError);
    bool StartAcquisition(std::string& aError);
    void StopAcquisition();
    bool IsAcquiring() const { return mAcquiring.load(); }

    // The camera's frame period in nanoseconds as acquisition started, 0
    // when unknown.
    GstClockTime GetFramePeriod() const { return mFramePeriod.load(); }
    uint32_t GetBufferCount() const { return mBufferCount; }

    // Waits at most aTimeoutMs for the next buffer of the pipeline.
    LxResult Retrieve(LxBuffer*& aBuffer, LxResult& aOperationResult, uint32_t aTimeoutMs);
    // Gives a retrieved buffer back at once.
    void Release(LxBuffer* aBuffer);
    // A GstBuffer over aBuffer's payload that gives it back when freed:
    // its own memory for the formats that travel as they are, a converted
    // copy for those that do not (aBuffer then goes back at once). With
    // aPlainStrides (downstream reads no GstVideoMeta) lines whose padding
    // differs from GStreamer's default layout are copied too. Null when
    // aBuffer does not hold the negotiated image (a failed buffer).
    GstBuffer* Lend(LxBuffer* aBuffer, bool aPlainStrides);

    // Waits, at most aTimeoutMs, while downstream holds every buffer; true
    // when one is free. WakeWaiters ends a wait early.
    bool WaitForFreeBuffer(uint32_t aTimeoutMs);
    void WakeWaiters();
    uint32_t GetLentCount() const { return mLent.load(); }

    // Ends waits in Retrieve (the pipeline stops, the camera runs on) and
    // takes them up again.
    void Interrupt();
    void Resume();

    // Whether the camera still answers.
    bool IsConnected() const;
    const std::string& GetDeviceID() const { return mDeviceID; }

    // The stream's counters, in a structure named "lxsrc-stats".
    GstStructure* GetStats() const;


private:
    Session(std::unique_ptr<LxDevice> aDevice, std::unique_ptr<LxStream> aStream, std::string aDeviceID,
            uint32_t aBufferCount);
    bool Apply(const SourceSettings& aSettings, std::string& aError);
    bool SetFeature(const std::string& aName, const std::string& aValue, std::string& aError);
    GstStructure* BuildStructure(const char* aMediaType, const char* aFormat) const;
    GstBuffer* Convert(LxBuffer* aBuffer);
    GstBuffer* CopyLines(LxBuffer* aBuffer);
    GstMemory* MemoryOf(LxBuffer* aBuffer, gsize aOffset, gsize aSize);
    static gboolean OnMemoryFreed(GstMiniObject* aMemory);
    GstClockTime ReadFramePeriod() const;

    std::unique_ptr<LxDevice> mDevice;
    std::unique_ptr<LxStream> mStream;
    std::unique_ptr<LxPipeline> mPipeline;
    std::string mDeviceID;
    uint32_t mBufferCount;
    // Written on state changes and the streaming thread, read by the
    // latency query on any thread.
    std::atomic<bool> mAcquiring{false};
    bool mClosed = false;
    std::atomic<GstClockTime> mFramePeriod{0};
    // The negotiated format: null for H.264 or before negotiation.
    const Format* mFormat = nullptr;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    // The line pitch and image size GStreamer assumes without a GstVideoMeta;
    // for Bayer, which has no meta, lines start on four bytes as bayer2rgb
    // reads them.
    uint32_t mDefaultStride = 0;
    gsize mDefaultSize = 0;
    // For the formats whose bits move (streaming thread only).
    LxBufferConverter mConverter{1};

    // One GstMemory per pipeline buffer, over the buffer's whole memory,
    // made on its first lend and kept for the next ones: when downstream
    // frees the last reference, the memory's dispose gives the buffer back
    // to the pipeline and keeps the GstMemory (as GStreamer's own
    // allocators recycle theirs), so that a frame costs no allocation of
    // memory or of a hold. The map is the streaming thread's; a slot's
    // fields are written before its memory goes downstream and read by the
    // dispose, on whatever thread frees it.
    struct Slot
    {
        Session* mOwner = nullptr;
        LxBuffer* mBuffer = nullptr;
        GstMemory* mMemory = nullptr; // the slot's own reference while not lent
        uint8_t* mData = nullptr;
        gsize mCapacity = 0;
        // Keeps the session while the memory is downstream.
        std::shared_ptr<Session> mHold;
    };
    std::unordered_map<LxBuffer*, std::unique_ptr<Slot>> mSlots;

    // Buffers downstream holds.
    std::atomic<uint32_t> mLent{0};
    // Guards nothing but the waits for a free buffer.
    std::mutex mFreeMutex;
    std::condition_variable mFreed;
    bool mWake = false;
};

} // namespace LxGstLib
