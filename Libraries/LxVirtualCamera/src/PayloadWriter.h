#pragma once

#include "FrameSettings.h"
#include "VirtualH264Encoder.h"

#include <LxSdk/LxBuffer.h>
#include <LxSdk/LxImage.h>
#include <LxSdk/LxResult.h>
#include <LxVirtualCamera/LxVirtualCameraTypes.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace LxVirtualCameraLib
{

// What the transport did with one block, for the stream's statistics.
struct WriteReport
{
    uint32_t mPayloadBytes = 0; // bytes the block carried
    uint32_t mMissingBytes = 0; // of those, bytes of packets that never came
    uint32_t mResendsRequested = 0;
    uint32_t mFullLinesMissing = 0;
    uint32_t mPartialLinesMissing = 0;
};

// Lays one planned block out in a buffer in the block's payload form: pixel
// data rendered from the test pattern (scrambled into the tap order of the
// device's tap geometry), chunk data in the GigE Vision layout, multi-part
// sections, or an H.264 access unit, plus the buffer's attributes and
// operation result. Used on the stream's thread only.
class PayloadWriter
{
public:
    PayloadWriter();
    ~PayloadWriter();
    PayloadWriter(const PayloadWriter&) = delete;
    PayloadWriter& operator=(const PayloadWriter&) = delete;

    // The largest payload aSettings can produce ("PayloadSize"). For H.264 a
    // bound that a test pattern's access unit stays below.
    static uint32_t GetPayloadSize(const FrameSettings& aSettings);
    // Whether blocks are fields: interlaced scanning applies to the image and
    // chunk-data forms.
    static bool IsInterlaced(const FrameSettings& aSettings);
    // The image of one block: a field has half the frame's lines.
    static uint32_t GetBlockHeight(const FrameSettings& aSettings, uint32_t aSource);
    static uint32_t GetImageSize(const FrameSettings& aSettings, uint32_t aSource);
    // The chunks that follow the image in a chunk payload (with their trailers).
    static uint32_t GetChunksSize(const FrameSettings& aSettings);

    // Fills aBuffer with aPlan's block. The buffer's operation result tells
    // the outcome: OK, MISSING_PACKETS (a fault), BUFFER_TOO_SMALL (the
    // required size is set, nothing else written) or NOT_SUPPORTED (no H.264
    // encoder). Reception time is left to the stream.
    void Write(const BlockPlan& aPlan, LxBuffer& aBuffer, WriteReport& aReport);

private:
    // The image forms: the source 0 image at the start of the payload, then
    // what the form adds.
    LxResult WriteImagePayload(const BlockPlan& aPlan, LxBuffer& aBuffer);
    // aField: 0 the whole frame, 1 its odd lines, 2 its even lines.
    LxResult RenderImage(const BlockPlan& aPlan, uint32_t aSource, LxImage& aImage, uint32_t aField);
    LxResult RenderScrambled(const BlockPlan& aPlan, LxBuffer& aBuffer);
    LxResult AddChunks(const BlockPlan& aPlan, LxBuffer& aBuffer) const;
    LxResult WriteH264(const BlockPlan& aPlan, LxBuffer& aBuffer, uint32_t& aSize);
    void DropPackets(const BlockPlan& aPlan, LxBuffer& aBuffer, uint32_t aPayloadSize,
                     WriteReport& aReport) const;

    LxBuffer mUntouched;             // the image in plain order, before tap scrambling
    LxBuffer mScrambledFrame;        // the scrambled frame that fields are cut from
    std::vector<uint8_t> mLFSRChunk; // the LFSR test chunk's bytes
    LxImage mH264Frame;              // the frame handed to the encoder
    std::vector<uint8_t> mAccessUnit;
    std::unique_ptr<IVirtualH264Encoder> mEncoder;
    uint32_t mEncoderWidth = 0;
    uint32_t mEncoderHeight = 0;
    double mEncoderRate = 0.0;
};

} // namespace LxVirtualCameraLib
