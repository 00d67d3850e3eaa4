#pragma once

#include <LxAppUtils/LxAppUtilsEnums.h>
#include <LxAppUtils/LxAppUtilsExport.h>

class LxDevice;
class LxStream;

// Derive from it to be told every acquisition state change of an
// LxAcquisitionStateManager. Carries no state: copies copy nothing.
class LXAPPUTILS_EXPORT LxAcquisitionStateEventSink
{
public:
    LxAcquisitionStateEventSink();
    LxAcquisitionStateEventSink(const LxAcquisitionStateEventSink& aOther);
    LxAcquisitionStateEventSink& operator=(const LxAcquisitionStateEventSink& aOther);
    virtual ~LxAcquisitionStateEventSink();

    // Called on the thread that changed the state: the caller's for Start and
    // Stop, the stream's for the automatic stop. The default does nothing.
    virtual void OnAcquisitionStateChanged(LxDevice* aDevice, LxStream* aStream, unsigned int aSource,
                                           LxAcquisitionState aState);
};
