/*
 * Implements a text parameter whose reads, writes and limits go through the shared helpers on its
 * ParameterImpl. A caller's write is checked against the maximum length and offered to the write
 * hook, and WriteValue also gets the step that stores the text in mString. Update passes on only
 * that storing step.
 */
#include <LxSdk/LxGenParameter.h>

#include "Parameters/GenValueAccess.h"

#include <algorithm>

using LxSdkLib::DataLock;
using LxSdkLib::DecodeText;
using LxSdkLib::GetLocked;
using LxSdkLib::LockData;
using LxSdkLib::ParameterImpl;
using LxSdkLib::ReadValue;
using LxSdkLib::SetLocked;
using LxSdkLib::StoreInto;
using LxSdkLib::UpdateValue;
using LxSdkLib::WriteValue;

LxGenString::LxGenString() = default;

LxResult LxGenString::GetValue(LxString& aValue) const
{
    return ReadValue(*mImpl, &ParameterImpl::mStringRead, &ParameterImpl::mString, DecodeText, aValue);
}

LxResult LxGenString::SetValue(const LxString& aValue)
{
    // Filled by the check step and called by the hook step, so the check must run first. Calling
    // this copy means the hook step need not read mStringWrite again.
    WriteHook lHook;
    return WriteValue(
        this,
        [&](ParameterImpl& aImpl) {
            // A maximum of 0 means no limit. With 4, a GetLength of 5 is refused and 4 passes.
            if (aImpl.mMaxLength > 0 && static_cast<int64_t>(aValue.GetLength()) > aImpl.mMaxLength)
            {
                return LxResult(LxResult::ERR_OVERFLOW,
                                LxString("\"" + aImpl.mName + "\" takes at most " + std::to_string(aImpl.mMaxLength) +
                                         " characters."));
            }
            lHook = aImpl.mStringWrite;
            // With no hook installed the hook step reports success.
            return LxResult();
        },
        [&] { return lHook ? lHook(aValue) : LxResult(); },
        StoreInto(&ParameterImpl::mString, aValue.GetString()));
}

LxResult LxGenString::GetMaxLength(int64_t& aMaxLength) const
{
    return GetLocked(*mImpl, &ParameterImpl::mMaxLength, aMaxLength);
}

void LxGenString::SetMaxLength(int64_t aMaxLength)
{
    DataLock lLock = LockData(*mImpl);
    // Negative limits become 0, which lifts the limit. The text already held is not checked again.
    mImpl->mMaxLength = std::max<int64_t>(aMaxLength, 0);
}

void LxGenString::SetReadHook(ReadHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mStringRead, std::move(aHook));
}

void LxGenString::SetWriteHook(WriteHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mStringWrite, std::move(aHook));
}

// Takes neither the length check nor the write hook, so a text longer than the maximum is not
// refused here.
void LxGenString::Update(const LxString& aValue)
{
    UpdateValue(this, StoreInto(&ParameterImpl::mString, aValue.GetString()));
}
