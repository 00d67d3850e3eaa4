/*
 * Passes each public call to an AcquisitionStateManager, created in the constructor and deleted in
 * the destructor, and converts its internal results to LxResult.
 */
#include <LxAppUtils/LxAcquisitionStateManager.h>

#include "Acquisition/AcquisitionStateManager.h"
#include "Frame/LibraryFrame.h"

// A null aDevice still constructs: the state is then unknown, and Start and Stop return
// INVALID_PARAMETER.
LxAcquisitionStateManager::LxAcquisitionStateManager(LxDevice* aDevice, LxStream* aStream, unsigned int aSource)
    : mThis(new LxAppUtilsLib::AcquisitionStateManager(aDevice, aStream, aSource))
{
}

LxAcquisitionStateManager::~LxAcquisitionStateManager()
{
    // Unregisters from the stream, waiting for a notification in progress, so a non-null stream
    // must still exist here.
    delete mThis;
    mThis = nullptr;
}

LxResult LxAcquisitionStateManager::Start()
{
    return LxAppUtilsLib::ToLxResult(mThis->Start());
}

LxResult LxAcquisitionStateManager::Stop()
{
    return LxAppUtilsLib::ToLxResult(mThis->Stop());
}

LxResult LxAcquisitionStateManager::RegisterEventSink(LxAcquisitionStateEventSink* aEventSink)
{
    return LxAppUtilsLib::ToLxResult(mThis->RegisterEventSink(aEventSink));
}

LxResult LxAcquisitionStateManager::UnregisterEventSink(LxAcquisitionStateEventSink* aEventSink)
{
    return LxAppUtilsLib::ToLxResult(mThis->UnregisterEventSink(aEventSink));
}

LxAcquisitionState LxAcquisitionStateManager::GetState() const
{
    return mThis->GetState();
}

unsigned int LxAcquisitionStateManager::GetSource() const
{
    return mThis->GetSource();
}
