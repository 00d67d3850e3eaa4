#pragma once

#include <cstdint>

// The chunk IDs of the virtual camera's chunk data. Each chunk's value is
// big-endian: 32 bits for the geometry and the pixel format, 64 bits for the
// timestamp. The image chunk comes first; the LFSR chunk holds the start of
// the runtime's LFSR test sequence (QxUtilsLib::LFSR).
enum LxVirtualChunkID : uint32_t
{
    LxVirtualChunkIDImage = 0x00000001,
    LxVirtualChunkIDWidth = 0x00000010,
    LxVirtualChunkIDHeight = 0x00000011,
    LxVirtualChunkIDOffsetX = 0x00000012,
    LxVirtualChunkIDOffsetY = 0x00000013,
    LxVirtualChunkIDPixelFormat = 0x00000014,
    LxVirtualChunkIDStride = 0x00000015,
    LxVirtualChunkIDTimestamp = 0x00000016,
    LxVirtualChunkIDLFSR = 0x0000ABCD,
};

// Bytes of the LFSR test chunk.
constexpr uint32_t LxVirtualLFSRChunkSize = 128;
