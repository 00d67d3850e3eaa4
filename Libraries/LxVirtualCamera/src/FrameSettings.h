#pragma once

#include "PatternRenderer.h"

#include <LxSdk/LxPixelType.h>

#include <cstdint>

namespace LxVirtualCameraLib
{

// The numbers below are the integer values of the features' entries.

enum class PayloadForm : int64_t
{
    Image = 0,     // payload type Image; with chunks while "ChunkModeActive"
    ChunkData = 1, // payload type Chunk Data: the image chunk first, then the chunks
    MultiPart = 2, // payload type Multi-Part: one image part per source (+ chunk data part)
    H264 = 3,      // payload type H.264: one access unit per frame
};

enum class ScanType : int64_t
{
    Progressive = 0,
    Interlaced = 1, // odd field, then even field, one block each
};

enum class FrameDelivery : int64_t
{
    RealTime = 0,       // blocks at "AcquisitionFrameRate" on the runtime tick
    AsFastAsQueued = 1, // a block for every queued buffer, timed as if in real time
};

// "ChunkSelector" entries; bit i of the enable mask is entry i.
enum ChunkItem : uint32_t
{
    kChunkImage = 0,
    kChunkWidth,
    kChunkHeight,
    kChunkOffsetX,
    kChunkOffsetY,
    kChunkPixelFormat,
    kChunkStride,
    kChunkTimestamp,
    kChunkLFSR,
    kChunkItemCount,
};

constexpr uint32_t kSourceCount = 2;

// What one source (selected by "SourceSelector") delivers.
struct SourceSettings
{
    uint32_t mWidth = 640;
    uint32_t mHeight = 480;
    uint32_t mOffsetX = 0;
    uint32_t mOffsetY = 0;
    LxPixelType mPixelType = LxPixelMono8;
    TestPattern mPattern = TestPattern::Off;
};

// Everything that decides what a block looks like: a copy is taken for each
// block, so a block is consistent even if a feature changes meanwhile.
struct FrameSettings
{
    SourceSettings mSources[kSourceCount];
    PayloadForm mPayloadForm = PayloadForm::Image;
    ScanType mScanType = ScanType::Progressive;
    bool mChunkModeActive = false;
    uint32_t mChunkEnableMask = 0;
    bool mExtendedIDs = false;
    double mFrameRate = 30.0;
    FrameDelivery mDelivery = FrameDelivery::RealTime;
    int32_t mTapGeometry = 0;
    uint32_t mPacketSize = 1500;
    // Every n-th block of an acquisition (0: never).
    uint32_t mFaultMissingPackets = 0;
    uint32_t mFaultSkippedBlockID = 0;
    uint32_t mFaultDeviceDrop = 0;
    uint32_t mFaultResend = 0;
};

// One block the device has decided to send, as the stream needs it.
struct BlockPlan
{
    FrameSettings mSettings;
    uint64_t mBlockID = 0;
    uint64_t mFrameIndex = 0; // the scene's frame (two fields share one)
    uint32_t mField = 0;      // 0 progressive, 1 odd field, 2 even field
    uint64_t mTimestamp = 0;  // device clock, nanoseconds
    uint64_t mTimeUs = 0;     // the block's time on the runtime tick, microseconds
    bool mDeviceDropped = false;
    bool mMissingPackets = false;
    bool mResend = false;
};

} // namespace LxVirtualCameraLib
