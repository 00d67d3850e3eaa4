/*
 * Runs a command as a write without a value, so it shares the rights check and the notifications
 * of the other kinds.
 */
#include <LxSdk/LxGenParameter.h>

#include "Parameters/GenValueAccess.h"

using LxSdkLib::ParameterImpl;
using LxSdkLib::SetLocked;
using LxSdkLib::WriteValue;

LxGenCommand::LxGenCommand() = default;

LxResult LxGenCommand::Execute()
{
    ExecuteHook lHook;
    return WriteValue(
        this,
        [&](ParameterImpl& aImpl) {
            lHook = aImpl.mExecute;
            return LxResult();
        },
        [&] { return lHook ? lHook() : LxResult(); }, [](ParameterImpl&) { return false; });
}

LxResult LxGenCommand::IsDone(bool& aDone) const
{
    // Commands complete inside Execute.
    aDone = true;
    return LxResult();
}

void LxGenCommand::SetExecuteHook(ExecuteHook aHook)
{
    // A running Execute has its own copy of the hook and is not affected.
    SetLocked(*mImpl, &ParameterImpl::mExecute, std::move(aHook));
}
