/*
 * Names payload kinds by number and turns a number into text for logs. The type is a plain alias
 * of uint32_t, so a value outside the constants compiles and reaches LxPayloadTypeName, which
 * answers every input with a string literal, never null.
 */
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
// LxPayloadTypeName tests this as a bit, not as one exact value, so 0x8001 counts as
// device-specific too.
constexpr LxPayloadType LxPayloadTypeDeviceSpecific = 0x8000;

// The name of a payload type as logs show it: "Image", "Raw Data", ...;
// "Device-Specific" for the device-specific range and "Unknown" otherwise.
constexpr const char* LxPayloadTypeName(LxPayloadType aType)
{
    switch (aType)
    {
    case LxPayloadTypeImage:
        return "Image";
    case LxPayloadTypeRawData:
        return "Raw Data";
    case LxPayloadTypeFile:
        return "File";
    case LxPayloadTypeChunkData:
        return "Chunk Data";
    case LxPayloadTypeExtendedChunkData:
        return "Extended Chunk Data";
    case LxPayloadTypeJPEG:
        return "JPEG";
    case LxPayloadTypeJPEG2000:
        return "JPEG2000";
    case LxPayloadTypeH264:
        return "H.264";
    case LxPayloadTypeMultiZone:
        return "Multi-Zone Image";
    case LxPayloadTypeMultiPart:
        return "Multi-Part";
    default:
        // LxPayloadTypeUndefined has no case and ends here: 0 & 0x8000 is 0, giving "Unknown",
        // while 0x8001 & 0x8000 is 0x8000, giving "Device-Specific".
        return (aType & LxPayloadTypeDeviceSpecific) != 0 ? "Device-Specific" : "Unknown";
    }
}
