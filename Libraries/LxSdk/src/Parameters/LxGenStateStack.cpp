#include <LxSdk/LxGenParameterArray.h>

#include <functional>
#include <vector>

struct LxGenStateStack::Impl
{
    LxGenParameterArray* mArray = nullptr;
    // How to put back each value set, oldest first.
    std::vector<std::function<void()>> mRestores;

    // Reads the old value with aRead, sets the new one with aSet, and on
    // success remembers aRestore(old value).
    template <typename Value, typename Read, typename Set, typename Restore>
    LxResult Push(Read&& aRead, Set&& aSet, Restore&& aRestore)
    {
        if (mArray == nullptr)
        {
            return LxResult(LxResult::INVALID_PARAMETER, "The state stack has no parameter array.");
        }
        Value lOld{};
        LxResult lResult = aRead(lOld);
        if (lResult.IsFailure())
        {
            return lResult;
        }
        lResult = aSet();
        if (lResult.IsOK())
        {
            mRestores.push_back([lOld, aRestore] { aRestore(lOld); });
        }
        return lResult;
    }
};

LxGenStateStack::LxGenStateStack(LxGenParameterArray* aArray)
    : mImpl(std::make_unique<Impl>())
{
    mImpl->mArray = aArray;
}

LxGenStateStack::~LxGenStateStack()
{
    for (auto lIt = mImpl->mRestores.rbegin(); lIt != mImpl->mRestores.rend(); ++lIt)
    {
        (*lIt)();
    }
}

LxResult LxGenStateStack::SetIntegerValue(const LxString& aName, int64_t aValue)
{
    LxGenParameterArray* lArray = mImpl->mArray;
    // Restoring is best effort: what cannot be restored keeps its current value.
    return mImpl->Push<int64_t>([&](int64_t& aOld) { return lArray->GetIntegerValue(aName, aOld); },
                                [&] { return lArray->SetIntegerValue(aName, aValue); },
                                [lArray, aName](int64_t aOld)
                                { (void)lArray->SetIntegerValue(aName, aOld); });
}

LxResult LxGenStateStack::SetFloatValue(const LxString& aName, double aValue)
{
    LxGenParameterArray* lArray = mImpl->mArray;
    // Restoring is best effort: what cannot be restored keeps its current value.
    return mImpl->Push<double>([&](double& aOld) { return lArray->GetFloatValue(aName, aOld); },
                               [&] { return lArray->SetFloatValue(aName, aValue); },
                               [lArray, aName](double aOld) { (void)lArray->SetFloatValue(aName, aOld); });
}

LxResult LxGenStateStack::SetEnumValue(const LxString& aName, int64_t aValue)
{
    LxGenParameterArray* lArray = mImpl->mArray;
    // Restoring is best effort: what cannot be restored keeps its current value.
    return mImpl->Push<int64_t>([&](int64_t& aOld) { return lArray->GetEnumValue(aName, aOld); },
                                [&] { return lArray->SetEnumValue(aName, aValue); },
                                [lArray, aName](int64_t aOld) { (void)lArray->SetEnumValue(aName, aOld); });
}

LxResult LxGenStateStack::SetEnumValue(const LxString& aName, const LxString& aValue)
{
    LxGenParameterArray* lArray = mImpl->mArray;
    // Restoring is best effort: what cannot be restored keeps its current value.
    return mImpl->Push<int64_t>([&](int64_t& aOld) { return lArray->GetEnumValue(aName, aOld); },
                                [&] { return lArray->SetEnumValue(aName, aValue); },
                                [lArray, aName](int64_t aOld) { (void)lArray->SetEnumValue(aName, aOld); });
}

LxResult LxGenStateStack::SetBooleanValue(const LxString& aName, bool aValue)
{
    LxGenParameterArray* lArray = mImpl->mArray;
    // Restoring is best effort: what cannot be restored keeps its current value.
    return mImpl->Push<bool>([&](bool& aOld) { return lArray->GetBooleanValue(aName, aOld); },
                             [&] { return lArray->SetBooleanValue(aName, aValue); },
                             [lArray, aName](bool aOld) { (void)lArray->SetBooleanValue(aName, aOld); });
}

LxResult LxGenStateStack::SetStringValue(const LxString& aName, const LxString& aValue)
{
    LxGenParameterArray* lArray = mImpl->mArray;
    // Restoring is best effort: what cannot be restored keeps its current value.
    return mImpl->Push<LxString>([&](LxString& aOld) { return lArray->GetStringValue(aName, aOld); },
                                 [&] { return lArray->SetStringValue(aName, aValue); },
                                 [lArray, aName](const LxString& aOld)
                                 { (void)lArray->SetStringValue(aName, aOld); });
}
