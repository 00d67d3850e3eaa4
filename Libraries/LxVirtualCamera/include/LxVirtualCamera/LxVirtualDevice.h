#pragma once

#include <LxSdk/LxDevice.h>
#include <LxSdk/LxStream.h>
#include <LxVirtualCamera/LxVirtualCameraExport.h>

#include <cstdint>
#include <memory>

namespace LxVirtualCameraLib
{
class DeviceCore;
class StreamCore;
}

// A camera in software: it needs no hardware and behaves like a GigE Vision
// (or USB3 Vision, or RTP) camera through its features. Open an
// LxVirtualStream* of the device's kind on it (CreateStream gives the right
// one) and run a pipeline over that stream.
//
// Features (the device's parameter array), by category:
// - Root\DeviceControl: "DeviceVendorName", "DeviceModelName",
//   "DeviceSerialNumber" (strings), "DeviceTLType" ("GigEVision",
//   "USB3Vision", "RTP": the stream kind, writable while no stream is open),
//   "DeviceTapGeometry" (the tap geometry names of LxTapFilter: the image
//   leaves the camera in that tap order), "GevTimestampTickFrequency"
//   (1000000000: timestamps are in nanoseconds).
// - Root\ImageFormatControl: "SourceSelector" ("Source0", "Source1"), and
//   per selected source "Width", "Height", "OffsetX", "OffsetY", "PixelFormat"
//   (every pixel type the camera generates: the monos, packed monos, Bayer
//   at every depth and packing, RGB/BGR/RGBa/BGRa 8, RGB 10/12/16, the 4:2:2
//   forms) and "TestPattern" ("Off", "Black", "White", "GreyHorizontalRamp",
//   "GreyVerticalRamp", "GreyHorizontalRampMoving", "GreyVerticalRampMoving",
//   "GreyDiagonalRampMoving", "ColorBar", "PseudoRandom"); "SensorWidth",
//   "SensorHeight", "WidthMax", "HeightMax"; "ScanType" ("Progressive",
//   "Interlaced": an odd field then an even field, each one block of half
//   the height, for the Image and ChunkData payload forms).
// - Root\AcquisitionControl: "AcquisitionMode" ("Continuous",
//   "SingleFrame", "MultiFrame", "SingleFrameReadout", "MultiFrameReadout"),
//   "AcquisitionFrameCount", "AcquisitionFrameRate" (blocks per second),
//   "AcquisitionStart", "AcquisitionStop", "FrameDelivery" ("RealTime":
//   blocks at the frame rate on the runtime tick; "AsFastAsQueued": a block
//   for every queued buffer, with timestamps and reception times spaced as
//   if at the frame rate, so that tests do not depend on the machine's speed).
//   The counted modes stop by themselves after their frame count (1 for the
//   single-frame modes).
// - Root\TransportLayerControl: "PayloadSize", "TLParamsLocked",
//   "PayloadForm" ("Image", "ChunkData", "MultiPart", "H264"),
//   "GevGVSPExtendedIDMode" ("Off": 16-bit block IDs 1..65535 wrapping to 1;
//   "On": 64-bit block IDs), "GevSCPSPacketSize" (bytes per data packet).
// - Root\ChunkDataControl: "ChunkModeActive", "ChunkSelector" ("Image",
//   "Width", "Height", "OffsetX", "OffsetY", "PixelFormat", "Stride",
//   "Timestamp", "LFSR"), "ChunkEnable" (per selected chunk; the image chunk
//   cannot be disabled); Root\ChunkDataControl\ChunkData: "ChunkWidth",
//   "ChunkHeight", "ChunkOffsetX", "ChunkOffsetY", "ChunkPixelFormat",
//   "ChunkStride", "ChunkTimestamp", bound to the chunks of LxVirtualChunkID.
// - Root\TestControl: "FaultMissingPacketsInterval",
//   "FaultSkippedBlockIDInterval", "FaultDeviceDropInterval",
//   "FaultResendInterval": every n-th block of an acquisition (0: never)
//   arrives with packets missing (operation result MISSING_PACKETS), comes
//   after a block ID that never arrives, is dropped by the device, or needs
//   a packet sent again (a drop interval of 1 is refused).
//
// Width, Height, offsets, PixelFormat, ScanType, DeviceTapGeometry,
// PayloadForm, the block-ID mode, the packet size, "ChunkModeActive" and
// "ChunkEnable" are writable only while "TLParamsLocked" is 0, that is while
// the stream is not enabled; "DeviceTLType" is writable only while no
// stream is open. "AcquisitionStart" needs a connected device; blocks flow
// once a stream is open on it.
//
// Thread safety: every method may be called from any thread.
class LXVIRTUALCAMERA_EXPORT LxVirtualDevice : public LxDevice
{
public:
    LxVirtualDevice();
    ~LxVirtualDevice() override;

    // Any connection ID is accepted. ALREADY_OPEN when connected.
    LxResult Connect(const LxString& aConnectionID) override;
    // Stops acquisition; a stream open on the device stays open but gets no
    // more blocks.
    LxResult Disconnect() override;
    bool IsConnected() const override;
    LxGenParameterArray* GetParameters() override;

    // The kind of stream the device serves ("DeviceTLType").
    LxStreamKind GetStreamKind() const;
    // A new, closed stream object of the device's kind: LxVirtualStreamGEV,
    // LxVirtualStreamU3V or LxVirtualStreamRTP.
    std::unique_ptr<LxStream> CreateStream() const override;

    // The block ID of the next block (for tests of the wrap): INVALID_PARAMETER
    // for 0, or above 65535 while the IDs are 16 bits wide. The ID counter
    // starts at 1 whenever a stream opens.
    LxResult SetNextBlockID(uint64_t aBlockID);

private:
    // The device's implementation, for the virtual streams alone.
    friend class LxVirtualCameraLib::StreamCore;
    LxVirtualCameraLib::DeviceCore& GetCore() const;

    std::unique_ptr<LxVirtualCameraLib::DeviceCore> mCore;
};
