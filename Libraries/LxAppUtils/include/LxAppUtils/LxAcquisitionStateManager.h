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
// state and tells registered sinks; in the counted acquisition modes it stops
// by itself once the expected frames have arrived. The device and stream must
// outlive the manager.
class LXAPPUTILS_EXPORT LxAcquisitionStateManager
{
public:
    LxAcquisitionStateManager(LxDevice* aDevice, LxStream* aStream = nullptr, unsigned int aSource = 0);
    virtual ~LxAcquisitionStateManager();
    LxAcquisitionStateManager(const LxAcquisitionStateManager&) = delete;
    LxAcquisitionStateManager& operator=(const LxAcquisitionStateManager&) = delete;

    LxResult Start();
    LxResult Stop();
    LxResult RegisterEventSink(LxAcquisitionStateEventSink* aEventSink);
    LxResult UnregisterEventSink(LxAcquisitionStateEventSink* aEventSink);
    LxAcquisitionState GetState() const;
    unsigned int GetSource() const;

private:
    LxAppUtilsLib::AcquisitionStateManager* mThis;
};
