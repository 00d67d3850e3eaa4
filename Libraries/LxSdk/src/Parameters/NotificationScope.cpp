#include "Parameters/NotificationScope.h"

#include "Parameters/GenValueAccess.h"

#include <algorithm>
#include <vector>

namespace LxSdkLib
{

namespace
{

// The writes in progress on this thread and the parameters they changed.
struct PendingNotifications
{
    int mDepth = 0;
    std::vector<LxGenParameter*> mParameters;
};

thread_local PendingNotifications tPending;

void AddPending(LxGenParameter* aParameter)
{
    std::vector<LxGenParameter*>& lList = tPending.mParameters;
    if (std::find(lList.begin(), lList.end(), aParameter) == lList.end())
    {
        lList.push_back(aParameter);
    }
}

// Tells aParameter's sinks now, on the calling thread.
void NotifySinks(LxGenParameter* aParameter)
{
    GenParameterAccess::Of(aParameter).mSinks.ForEach(
        [aParameter](LxGenEventSink* aSink) { aSink->OnParameterChanged(aParameter); });
}

} // namespace

NotificationScope::NotificationScope()
{
    ++tPending.mDepth;
}

NotificationScope::~NotificationScope()
{
    if (--tPending.mDepth > 0)
    {
        return;
    }
    // Sinks may write parameters themselves; their writes open scopes of
    // their own and notify on their own, so the list is taken first.
    std::vector<LxGenParameter*> lParameters;
    lParameters.swap(tPending.mParameters);
    for (LxGenParameter* lParameter : lParameters)
    {
        NotifySinks(lParameter);
    }
}

void NotificationScope::Add(LxGenParameter* aParameter, bool aWithDependants)
{
    AddPending(aParameter);
    if (!aWithDependants)
    {
        return;
    }
    std::vector<LxGenParameter*> lDependants;
    {
        LxGenParameter::Impl& lImpl = GenParameterAccess::Of(aParameter);
        DataLock lLock = LockData(lImpl);
        lDependants = lImpl.mDependants;
    }
    for (LxGenParameter* lDependant : lDependants)
    {
        AddPending(lDependant);
    }
}

} // namespace LxSdkLib
