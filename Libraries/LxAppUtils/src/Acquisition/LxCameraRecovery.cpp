#include <LxAppUtils/LxCameraRecovery.h>

#include <LxSdk/LxDevice.h>
#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxStream.h>

#include <string>

namespace
{

// Whether the device answers a read now: its control channel may be gone
// before the device has noticed. A device without "Width" is taken at its word.
bool Answers(LxDevice& aDevice)
{
    LxGenParameterArray* lParameters = aDevice.GetParameters();
    int64_t lWidth = 0;
    return aDevice.IsConnected() &&
           (lParameters->GetInteger("Width") == nullptr || lParameters->GetIntegerValue("Width", lWidth).IsOK());
}

} // namespace

LxNoFramesCause LxDiagnoseNoFrames(LxDevice& aDevice, LxAcquisitionState aState, LxString* aReason)
{
    LxNoFramesCause lCause = LxNoFramesUnknown;
    std::string lText = "the camera answers and is not in trigger mode, but sends nothing";
    LxGenParameterArray* lParameters = aDevice.GetParameters();
    LxString lTrigger;
    if (!Answers(aDevice))
    {
        lCause = LxNoFramesLinkDown;
        lText = "the link to the camera is down";
    }
    else if (lParameters->GetEnumValue("TriggerMode", lTrigger).IsOK() && lTrigger == "On")
    {
        LxString lSource;
        const bool lHaveSource = lParameters->GetEnumValue("TriggerSource", lSource).IsOK();
        lCause = LxNoFramesTriggerMode;
        lText = "the camera waits for triggers (TriggerMode is On" +
                (lHaveSource ? ", TriggerSource " + lSource.GetString() : std::string()) + ")";
    }
    else if (aState != LxAcquisitionStateLocked)
    {
        lCause = LxNoFramesNotStarted;
        lText = "the acquisition is not started (the device is not locked for streaming)";
    }
    if (aReason != nullptr)
    {
        *aReason = LxString(lText);
    }
    return lCause;
}

LxResult LxReopenCamera(LxDevice& aDevice, LxStream& aStream, const LxString& aConnectionID, uint32_t aChannel)
{
    if (aStream.IsOpen())
    {
        // A lost camera's stream closes without it.
        (void)aStream.Close();
    }
    // The device may know it is lost already (NOT_CONNECTED): either way it is closed after.
    (void)aDevice.Disconnect();
    LxResult lResult = aDevice.Connect(aConnectionID);
    if (lResult.IsOK())
    {
        // A camera that kept its power keeps the lock of the session that
        // was lost, and with it refuses the settings that are put back. A
        // device without the lock has nothing to let go.
        (void)aDevice.StreamDisable(aChannel);
        lResult = aStream.Open(&aDevice, aChannel);
        if (!lResult.IsOK())
        {
            // Best effort: the next attempt connects afresh.
            (void)aDevice.Disconnect();
        }
    }
    return lResult;
}
