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
