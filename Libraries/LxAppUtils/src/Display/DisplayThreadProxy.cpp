#include "Display/DisplayThreadProxy.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

namespace LxAppUtilsLib
{

namespace
{

// The readable name of a class where the compiler's library gives one.
std::string ClassName(const std::type_info& aClass)
{
#if __has_include(<cxxabi.h>)
    int lStatus = 0;
    char* lName = abi::__cxa_demangle(aClass.name(), nullptr, nullptr, &lStatus);
    if (lName != nullptr)
    {
        std::string lText(lName);
        std::free(lName);
        return lText;
    }
#endif
    return aClass.name();
}

} // namespace

DisplayThreadProxy::DisplayThreadProxy(LxDisplayThread* aOwner, LxDisplayThreadCallbacks aCallbacks)
    : mOwner(aOwner), mCallbacks(std::move(aCallbacks))
{
}

void DisplayThreadProxy::NoteOwnerClass(const std::type_info& aClass)
{
    std::lock_guard<std::mutex> lLock(mOwnerMutex);
    mOwnerClass = aClass == typeid(LxDisplayThread) ? std::string() : ClassName(aClass);
}

void DisplayThreadProxy::CheckOwnerStopped()
{
    std::string lClass;
    {
        std::lock_guard<std::mutex> lLock(mOwnerMutex);
        lClass = mOwnerClass;
    }
    if (lClass.empty() || !IsRunning())
    {
        return;
    }
    // The derived part is gone and its callbacks may be running on it now:
    // going on would only hide the fault.
    const std::string lText = "LxDisplayThread: a " + lClass + " was destroyed while its display thread ran; ~" +
                              lClass + "() must call Stop(true) (or hand the callbacks to an LxDisplayThread as "
                                       "an LxDisplayThreadCallbacks instead of deriving)";
    std::fprintf(stderr, "%s\n", lText.c_str());
    std::fflush(stderr);
    std::abort();
}

DisplayThreadProxy::~DisplayThreadProxy()
{
    // A derived facade was checked by CheckOwnerStopped; one used with
    // callbacks is stopped here, before its callbacks go.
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
