#pragma once

#include <LxAppUtils/LxAppUtilsEnums.h>
#include <LxAppUtils/LxAppUtilsExport.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxString.h>

#include <cstdint>

class LxDevice;
class LxStream;

// Why a camera sends no frames, as far as its features tell.
enum LxNoFramesCause : int32_t
{
    // The device says it is not connected, or it answers no read: the
    // camera lost its power or its link.
    LxNoFramesLinkDown = 0,
    // "TriggerMode" is On: the camera waits for triggers.
    LxNoFramesTriggerMode = 1,
    // The acquisition is not started: the device is not locked for streaming.
    LxNoFramesNotStarted = 2,
    // The camera answers, acquires and is not in trigger mode, yet nothing
    // comes (it may have restarted and stream to nobody now).
    LxNoFramesUnknown = 3,
};

// Tells why aDevice sends no frames; aState is its acquisition state (an
// LxAcquisitionStateManager's). aReason (may be null) receives the text:
// "the link to the camera is down", "the camera waits for triggers
// (TriggerMode is On, TriggerSource Line1)", "the acquisition is not started
// (the device is not locked for streaming)" or "the camera answers and is
// not in trigger mode, but sends nothing". Reads the device's features; any
// thread.
LXAPPUTILS_EXPORT LxNoFramesCause LxDiagnoseNoFrames(LxDevice& aDevice, LxAcquisitionState aState,
                                                     LxString* aReason = nullptr);

// Opens a camera that was lost again, on the same objects: closes aStream if
// it is open (a lost camera's stream closes without it), disconnects aDevice,
// connects it to aConnectionID, lets go of the stream lock the lost session
// may have left ("TLParamsLocked", through StreamDisable) and opens aStream on
// it on aChannel. Pipelines
// and state managers built on the stream and device keep working with them;
// acquisition must be stopped first. The failure of the connection or of the
// stream's opening is returned (the device is then disconnected, so that the
// next attempt starts afresh). Any thread that owns the camera's control.
LXAPPUTILS_EXPORT LxResult LxReopenCamera(LxDevice& aDevice, LxStream& aStream, const LxString& aConnectionID,
                                          uint32_t aChannel = 0);
