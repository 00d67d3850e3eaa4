#pragma once

#include <cstdint>

// Payload types: the GigE Vision payload type numbers.
using LxPayloadType = uint32_t;

constexpr LxPayloadType LxPayloadTypeUndefined = 0;
constexpr LxPayloadType LxPayloadTypeImage = 1;
constexpr LxPayloadType LxPayloadTypeRawData = 2;
constexpr LxPayloadType LxPayloadTypeFile = 3;
constexpr LxPayloadType LxPayloadTypeChunkData = 4;
constexpr LxPayloadType LxPayloadTypeExtendedChunkData = 5;
constexpr LxPayloadType LxPayloadTypeJPEG = 6;
constexpr LxPayloadType LxPayloadTypeJPEG2000 = 7;
constexpr LxPayloadType LxPayloadTypeH264 = 8;
constexpr LxPayloadType LxPayloadTypeMultiZone = 9;
constexpr LxPayloadType LxPayloadTypeMultiPart = 10;
constexpr LxPayloadType LxPayloadTypeDeviceSpecific = 0x8000;
