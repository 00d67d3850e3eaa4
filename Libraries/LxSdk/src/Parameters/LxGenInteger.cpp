/*
 * Reads, checks and stores a whole-number parameter that must lie within its limits and on a grid
 * of steps counted from the minimum. It uses the same stored integer and hooks in the parameter
 * record as enumerations do. SetRange keeps the limits ordered and the increment positive, which
 * the arithmetic in SetValue relies on.
 */
#include <LxSdk/LxGenParameter.h>

#include "Parameters/GenValueAccess.h"

using LxSdkLib::DataLock;
using LxSdkLib::Failure;
using LxSdkLib::GetLocked;
using LxSdkLib::LockData;
using LxSdkLib::ParameterImpl;
using LxSdkLib::ReadIntegerLike;
using LxSdkLib::SetLocked;
using LxSdkLib::StoreInto;
using LxSdkLib::UpdateValue;
using LxSdkLib::WriteValue;

LxGenInteger::LxGenInteger() = default;

LxResult LxGenInteger::GetValue(int64_t& aValue) const
{
    return ReadIntegerLike(*mImpl, aValue);
}

LxResult LxGenInteger::SetValue(int64_t aValue)
{
    // Filled by the check and read by the hook call, so the check has to come first.
    WriteHook lHook;
    return WriteValue(
        this,
        [&](ParameterImpl& aImpl) {
            if (aValue < aImpl.mMin || aValue > aImpl.mMax)
            {
                return LxResult(LxResult::ERR_OVERFLOW,
                                LxString("\"" + aImpl.mName + "\": " + std::to_string(aValue) + " is outside [" +
                                         std::to_string(aImpl.mMin) + ", " + std::to_string(aImpl.mMax) + "]."));
            }
            // The difference fits in 64 unsigned bits since aValue >= mMin.
            const uint64_t lSteps = uint64_t(aValue) - uint64_t(aImpl.mMin);
            // The grid starts at mMin, not at zero. With a minimum of -10 and an increment of 4,
            // -2 lies 8 above the minimum and passes, while 0 lies 10 above, leaves a remainder of
            // 2 and is refused.
            if (lSteps % uint64_t(aImpl.mIncrement) != 0)
            {
                return LxResult(LxResult::INVALID_PARAMETER,
                                LxString("\"" + aImpl.mName + "\": " + std::to_string(aValue) +
                                         " is not on the increment " + std::to_string(aImpl.mIncrement) + "."));
            }
            lHook = aImpl.mIntegerWrite;
            return LxResult();
        },
        [&] { return lHook ? lHook(aValue) : LxResult(); },
        StoreInto(&ParameterImpl::mInteger, aValue));
}

LxResult LxGenInteger::GetMin(int64_t& aMin) const
{
    return GetLocked(*mImpl, &ParameterImpl::mMin, aMin);
}

LxResult LxGenInteger::GetMax(int64_t& aMax) const
{
    return GetLocked(*mImpl, &ParameterImpl::mMax, aMax);
}

LxResult LxGenInteger::GetIncrement(int64_t& aIncrement) const
{
    return GetLocked(*mImpl, &ParameterImpl::mIncrement, aIncrement);
}

LxResult LxGenInteger::SetRange(int64_t aMin, int64_t aMax, int64_t aIncrement)
{
    // An increment of 0 would make the remainder in SetValue divide by zero.
    if (aMin > aMax || aIncrement < 1)
    {
        return Failure(LxResult::INVALID_PARAMETER, *mImpl, "needs a minimum up to its maximum and an increment of 1 or more.");
    }
    // One lock covers the three fields, so a check made under it cannot see new limits with an old
    // increment.
    DataLock lLock = LockData(*mImpl);
    mImpl->mMin = aMin;
    mImpl->mMax = aMax;
    mImpl->mIncrement = aIncrement;
    return LxResult();
}

void LxGenInteger::SetReadHook(ReadHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mIntegerRead, std::move(aHook));
}

void LxGenInteger::SetWriteHook(WriteHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mIntegerWrite, std::move(aHook));
}

void LxGenInteger::Update(int64_t aValue)
{
    UpdateValue(this, StoreInto(&ParameterImpl::mInteger, aValue));
}
