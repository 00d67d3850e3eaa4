#pragma once

#include <LxAppUtils/LxAcquisitionStateEventSink.h>
#include <LxAppUtils/LxAppUtilsEnums.h>
#include <LxAppUtils/LxAppUtilsExport.h>
#include <LxSdk/LxResult.h>

class LxDevice;
class LxStream;

namespace LxAppUtilsLib
{
class AcquisitionStateManager;
}

// Starts and stops acquisition on one source of a device, keeps the resulting
// state and tells registered sinks; in the counted acquisition modes
// ("SingleFrame", "SingleFrameReadout", "MultiFrame", "MultiFrameReadout") it
// counts the buffers the stream hands out and stops by itself once the
// expected frames have arrived. The device and stream must outlive the
// manager, which registers with the stream for its whole life.
//
// Every method may be called from any thread. The sinks are told on the
// thread that changed the state: the caller's for Start and Stop, the stream's
// for the automatic stop. A sink may register or unregister sinks (itself
// included) from inside its notification: a sink unregistered then is not
// called again, a sink registered then is told from the next change on.
class LXAPPUTILS_EXPORT LxAcquisitionStateManager
{
public:
    // Reads "TLParamsLocked" to learn the current state (unknown when the
    // device is null or the feature is missing or odd). Never fails.
    LxAcquisitionStateManager(LxDevice* aDevice, LxStream* aStream = nullptr, unsigned int aSource = 0);
    // Neither stops acquisition nor tells the sinks.
    virtual ~LxAcquisitionStateManager();
    LxAcquisitionStateManager(const LxAcquisitionStateManager&) = delete;
    LxAcquisitionStateManager& operator=(const LxAcquisitionStateManager&) = delete;

    // Locks the device's stream, tells the sinks and executes
    // "AcquisitionStart". INVALID_PARAMETER without a device, STATE_ERROR when
    // already locked; the failure of enabling the stream is returned when
    // everything after it succeeded.
    LxResult Start();
    // Executes "AcquisitionStop", unlocks the stream and tells the sinks, in
    // any state. INVALID_PARAMETER without a device.
    LxResult Stop();
    // INVALID_PARAMETER for null, GENERIC_ERROR for a sink already registered.
    LxResult RegisterEventSink(LxAcquisitionStateEventSink* aEventSink);
    // INVALID_PARAMETER for null, NOT_FOUND for a sink that is not registered.
    LxResult UnregisterEventSink(LxAcquisitionStateEventSink* aEventSink);
    LxAcquisitionState GetState() const;
    // The source written to "SourceSelector" around each operation.
    unsigned int GetSource() const;

private:
    LxAppUtilsLib::AcquisitionStateManager* mThis;
};
