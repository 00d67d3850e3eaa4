#pragma once

#include <LxSdk/LxImage.h>
#include <LxSdk/LxResult.h>
#include <LxVirtualCamera/LxVirtualCameraExport.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace LxVirtualCameraLib
{

// Turns the virtual camera's frames into an H.264 elementary stream, one
// access unit per frame, for the camera's H.264 payload form.
//
// Contract with the stream that uses it:
// - Every Encode call returns exactly one access unit for the frame it is
//   given (no reordering, no B-frames, no frames held back), so the stream can
//   give the access unit the frame's block ID and timestamps.
// - Access units are in Annex B byte-stream form (start codes). The first
//   access unit, and every key frame after it, begins with the sequence and
//   picture parameter sets, so a decoder can start at any key frame.
// - The frames are of the size given to the factory, in one of the camera's
//   pattern pixel types (at least Mono8, RGB8, BGR8, BGRa8, YCbCr422_8); the
//   encoder converts them to what it encodes itself. A frame of another size,
//   or a pixel type it cannot convert, gives INVALID_PARAMETER.
// - Failures are result codes; aAccessUnit is then left empty.
//
// An encoder is used by one thread at a time (the stream's thread).
class IVirtualH264Encoder
{
public:
    virtual ~IVirtualH264Encoder() = default;

    // Encodes aFrame and replaces the content of aAccessUnit with its access unit.
    virtual LxResult Encode(const LxImage& aFrame, std::vector<uint8_t>& aAccessUnit) = 0;
};

// Creates an encoder for frames of aWidth × aHeight at aFrameRate frames per
// second (used for the stream's timing information and rate control). Null
// when no encoder is available in this build or when the encoder refuses the
// geometry; the camera then answers NOT_SUPPORTED for the H.264 payload form.
// (Exported for the camera's own tests only.)
LXVIRTUALCAMERA_EXPORT std::unique_ptr<IVirtualH264Encoder>
CreateVirtualH264Encoder(uint32_t aWidth, uint32_t aHeight, double aFrameRate);

} // namespace LxVirtualCameraLib
