/*
 * Reads, checks and stores a floating-point parameter with its limits, unit and display precision.
 * The fields live in the shared parameter record, so the limits set here are the ones SetValue
 * checks, and the precision is the one the base class's ToString prints with. A write is handed to
 * WriteValue as a check, a hook call and a store.
 */
#include <LxSdk/LxGenParameter.h>

#include "Parameters/GenValueAccess.h"

#include <algorithm>
#include <cmath>

using LxSdkLib::DataLock;
using LxSdkLib::DecodeFloat;
using LxSdkLib::Failure;
using LxSdkLib::GetLocked;
using LxSdkLib::LockData;
using LxSdkLib::ParameterImpl;
using LxSdkLib::ReadValue;
using LxSdkLib::SetLocked;
using LxSdkLib::StoreInto;
using LxSdkLib::UpdateValue;
using LxSdkLib::WriteValue;

LxGenFloat::LxGenFloat() = default;

LxResult LxGenFloat::GetValue(double& aValue) const
{
    return ReadValue(*mImpl, &ParameterImpl::mFloatRead, &ParameterImpl::mFloat, DecodeFloat, aValue);
}

LxResult LxGenFloat::SetValue(double aValue)
{
    WriteHook lHook;
    return WriteValue(
        this,
        [&](ParameterImpl& aImpl) {
            // NaN compares false with both limits, so the range test below would let it through.
            if (std::isnan(aValue))
            {
                return LxResult(LxResult::INVALID_PARAMETER, LxString("\"" + aImpl.mName + "\" cannot be NaN."));
            }
            // Both limits are allowed values: with a range of 0 to 10, 10 passes and 10.5 gives
            // ERR_OVERFLOW.
            if (aValue < aImpl.mFloatMin || aValue > aImpl.mFloatMax)
            {
                return LxResult(LxResult::ERR_OVERFLOW, LxString("\"" + aImpl.mName + "\": the value is outside its range."));
            }
            lHook = aImpl.mFloatWrite;
            return LxResult();
        },
        [&] { return lHook ? lHook(aValue) : LxResult(); },
        StoreInto(&ParameterImpl::mFloat, aValue));
}

LxResult LxGenFloat::GetMin(double& aMin) const
{
    return GetLocked(*mImpl, &ParameterImpl::mFloatMin, aMin);
}

LxResult LxGenFloat::GetMax(double& aMax) const
{
    return GetLocked(*mImpl, &ParameterImpl::mFloatMax, aMax);
}

LxResult LxGenFloat::GetUnit(LxString& aUnit) const
{
    DataLock lLock = LockData(*mImpl);
    aUnit = LxString(mImpl->mUnit);
    return LxResult();
}

int32_t LxGenFloat::GetPrecision() const
{
    DataLock lLock = LockData(*mImpl);
    return mImpl->mPrecision;
}

LxResult LxGenFloat::SetRange(double aMin, double aMax)
{
    // Written as a negated comparison so that a NaN limit is refused as well, which aMin > aMax
    // would miss. Equal limits are accepted.
    if (!(aMin <= aMax))
    {
        return Failure(LxResult::INVALID_PARAMETER, *mImpl, "needs a minimum up to its maximum.");
    }
    DataLock lLock = LockData(*mImpl);
    mImpl->mFloatMin = aMin;
    mImpl->mFloatMax = aMax;
    return LxResult();
}

void LxGenFloat::SetUnit(const LxString& aUnit)
{
    DataLock lLock = LockData(*mImpl);
    mImpl->mUnit = aUnit.GetString();
}

void LxGenFloat::SetPrecision(int32_t aPrecision)
{
    DataLock lLock = LockData(*mImpl);
    // Keeps the number of decimals within what ToString's text buffer can hold; 40 becomes 30 and
    // -1 becomes 0.
    mImpl->mPrecision = std::clamp(aPrecision, 0, 30);
}

void LxGenFloat::SetReadHook(ReadHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mFloatRead, std::move(aHook));
}

void LxGenFloat::SetWriteHook(WriteHook aHook)
{
    SetLocked(*mImpl, &ParameterImpl::mFloatWrite, std::move(aHook));
}

void LxGenFloat::Update(double aValue)
{
    UpdateValue(this, StoreInto(&ParameterImpl::mFloat, aValue));
}
