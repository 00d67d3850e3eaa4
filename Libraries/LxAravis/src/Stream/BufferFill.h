#pragma once

#include <LxSdk/LxBuffer.h>

#include <arv.h>

#include <cstdint>

namespace LxAravisLib
{

// Describes in aBuffer what Aravis received into its memory through
// aArvBuffer: operation result, payload type, block ID, timestamp, image
// geometry, chunk layout, multi-part sections. Nothing is copied.
// aPayloadSize is the camera's payload size (0: not known): the extent of a
// payload with chunks, and the size a buffer too small must grow to.
// aExtendedIDs: the camera sends 64-bit block IDs.
// True when the block contradicts itself or the camera: a leader whose image
// is larger than the bytes that arrived, the buffer or the PayloadSize, or a
// block larger than the PayloadSize. The buffer then fails with INVALID_DATA
// and is not grown.
bool FillBuffer(ArvBuffer* aArvBuffer, LxBuffer& aBuffer, uint32_t aPayloadSize, bool aExtendedIDs);

} // namespace LxAravisLib
