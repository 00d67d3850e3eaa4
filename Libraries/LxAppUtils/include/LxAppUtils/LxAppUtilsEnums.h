#pragma once

#include <LxSdk/LxTapFilter.h>

#include <cstdint>

// The acquisition state that LxAcquisitionStateManager keeps and publishes.
enum LxAcquisitionState : int32_t
{
    LxAcquisitionStateUnknown = -1,
    LxAcquisitionStateUnlocked = 0,
    LxAcquisitionStateLocked = 1,
};

// How the display thread turns interlaced fields into frames. Stored and
// returned unchecked; a value outside the list behaves as disabled.
enum LxDeinterlacingType : uint32_t
{
    LxDeinterlacingDisabled = 0,
    LxDeinterlacingWeavingHalf = 1,
    LxDeinterlacingWeavingFull = 2,
    LxDeinterlacingBlending = 3,
    LxDeinterlacingLineDoubling = 4,
};

// LxTapGeometryEnum comes from the SDK's tap filter (LxSdk/LxTapFilter.h).

// How LxMp4Writer lays out its files. Stored and returned checked: SetMp4Layout
// refuses a value outside the list.
enum LxMp4Layout : uint32_t
{
    // The sample index at the end of the file, written by Close: the most
    // widely read form, but a recording that does not end with Close (a
    // crash, a power cut, a full disk) cannot be read.
    LxMp4LayoutStandard = 0,
    // An empty index up front, then one fragment per key frame or per half
    // second of frames, whichever comes first, each on the disk before the
    // next one starts, from an encoder that holds no frame back: however the
    // recording ends, it plays up to less than a second before its end.
    // After Close it reads like the standard layout.
    LxMp4LayoutFragmented = 1,
};
