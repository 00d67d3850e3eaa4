#include "Display/DisplayThreadProxy.h"

#include <LxAppUtils/LxDisplayThread.h>

namespace LxAppUtilsLib
{

DisplayThreadProxy::DisplayThreadProxy(LxDisplayThread* aOwner) : mOwner(aOwner) {}

DisplayThreadProxy::~DisplayThreadProxy()
{
    // The facade is being destroyed, so the application's class that derives
    // from it is gone already: a thread still running now may have called its
    // callbacks on destroyed members. That is the application's fault, and
    // it is said so.
    Shutdown("The display thread was still running when its LxDisplayThread was destroyed: the class that "
             "derives from LxDisplayThread must call Stop(true) in its own destructor.");
}

void DisplayThreadProxy::OnBufferRetrieved(LxBuffer* aBuffer)
{
    mOwner->OnBufferRetrieved(aBuffer);
}

void DisplayThreadProxy::OnBufferDisplay(LxBuffer* aBuffer)
{
    mOwner->OnBufferDisplay(aBuffer);
}

void DisplayThreadProxy::OnBufferDone(LxBuffer* aBuffer)
{
    mOwner->OnBufferDone(aBuffer);
}

void DisplayThreadProxy::OnBufferLog(const std::string& aLog)
{
    mOwner->OnBufferLog(LxString(aLog.c_str()));
}

void DisplayThreadProxy::OnBufferTextOverlay(const std::string& aOverlay)
{
    mOwner->OnBufferTextOverlay(LxString(aOverlay.c_str()));
}

} // namespace LxAppUtilsLib
