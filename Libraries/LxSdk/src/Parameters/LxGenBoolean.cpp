/*
 * Reads and writes a boolean parameter by way of the shared templates, which do the locking, the
 * checks of rights and the notifications.
 */
#include <LxSdk/LxGenParameter.h>

#include "Parameters/GenValueAccess.h"

using LxSdkLib::ParameterImpl;
using LxSdkLib::ReadIntegerLike;
using LxSdkLib::SetLocked;
using LxSdkLib::StoreInto;
using LxSdkLib::UpdateValue;
using LxSdkLib::WriteValue;

LxGenBoolean::LxGenBoolean() = default;

// Leaves aValue untouched when the read fails.
LxResult LxGenBoolean::GetValue(bool& aValue) const
{
    int64_t lValue = 0;
    LxResult lResult = ReadIntegerLike(*mImpl, lValue);
    if (lResult.IsOK())
    {
        aValue = lValue != 0;
    }
    return lResult;
}

LxResult LxGenBoolean::SetValue(bool aValue)
{
    // Lives outside the lambdas, as the first fills it under the data lock and the second calls it
    // after the release. If the hook fails, the stored value stays as it was.
    WriteHook lHook;
    return WriteValue(
        this,
        [&](ParameterImpl& aImpl) {
            lHook = aImpl.mBooleanWrite;
            return LxResult();
        },
        [&] { return lHook ? lHook(aValue) : LxResult(); },
        StoreInto(&ParameterImpl::mBoolean, aValue));
}

// With an empty hook, reads return the stored value again.
void LxGenBoolean::SetReadHook(ReadHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mBooleanRead, std::move(aHook));
}

void LxGenBoolean::SetWriteHook(WriteHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mBooleanWrite, std::move(aHook));
}

void LxGenBoolean::Update(bool aValue)
{
    // Goes past the rights and the write hook, and notifies only if the value differs from the
    // stored one.
    UpdateValue(this, StoreInto(&ParameterImpl::mBoolean, aValue));
}
