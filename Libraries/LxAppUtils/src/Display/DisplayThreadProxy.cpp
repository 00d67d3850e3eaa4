#include "Display/DisplayThreadProxy.h"

#include <LxAppUtils/LxDisplayThread.h>

namespace LxAppUtilsLib
{

DisplayThreadProxy::DisplayThreadProxy(LxDisplayThread* aOwner) : mOwner(aOwner) {}

DisplayThreadProxy::~DisplayThreadProxy()
{
    Shutdown();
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
