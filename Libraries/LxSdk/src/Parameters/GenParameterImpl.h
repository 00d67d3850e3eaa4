#pragma once

// The shared state behind LxGenParameter and LxGenParameterArray. Internal to
// the SDK: the typed parameter classes, the array and the chunk binding all
// work on these structures.

#include <LxSdk/LxGenParameter.h>
#include <LxSdk/LxGenParameterArray.h>

#include "Types/SinkList.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace LxSdkLib
{

// One chunk of attached chunk data: mSize bytes at mData.
struct AttachedChunk
{
    uint32_t mID;
    const uint8_t* mData;
    uint32_t mSize;
};

// A value another parameter must have for a right to hold.
struct GenCondition
{
    LxGenParameter* mParameter;
    int64_t mValue;
};

} // namespace LxSdkLib

struct LxGenParameterArray::Impl
{
    // Guards every stored value, range, name, right and hook of the array's
    // parameters, and the attached chunk data. Held only for short copies:
    // never while a hook or a sink runs.
    mutable std::mutex mDataMutex;
    LxGenParameterArray* mOwner = nullptr;
    std::vector<std::unique_ptr<LxGenParameter>> mParameters;
    std::map<std::string, LxGenParameter*> mByName;

    bool mAttached = false;
    std::vector<LxSdkLib::AttachedChunk> mChunks;
};

struct LxGenParameter::Impl
{
    LxGenParameter* mSelf = nullptr;
    LxGenParameterArray::Impl* mArray = nullptr;
    LxGenType mType = LxGenTypeInteger;

    // Serialises the writes of this parameter's value (SetValue, FromString)
    // with their write hooks, so that the value stored is the one the
    // backend applied last. Re-entrant, for a hook that writes its own
    // parameter. Commands take it not: their hooks may wait for threads
    // that execute commands themselves.
    std::recursive_mutex mWriteMutex;

    // Everything below is guarded by the array's data mutex, except the sink
    // list, which has its own lock.
    std::string mName;
    std::string mDisplayName;
    std::string mToolTip;
    std::string mCategory;
    LxGenAccess mAccess = LxGenAccessReadWrite;
    bool mAvailable = true;
    std::vector<LxSdkLib::GenCondition> mWritableWhile;
    std::vector<LxSdkLib::GenCondition> mAvailableWhile;
    // Parameters with a condition on this one.
    std::vector<LxGenParameter*> mDependants;
    std::optional<LxGenChunkPlace> mChunkPlace;

    // Integer and enumeration value.
    int64_t mInteger = 0;
    int64_t mMin = INT64_MIN;
    int64_t mMax = INT64_MAX;
    int64_t mIncrement = 1;

    double mFloat = 0.0;
    double mFloatMin = -DBL_MAX;
    double mFloatMax = DBL_MAX;
    std::string mUnit;
    int32_t mPrecision = 2;

    bool mBoolean = false;

    std::string mString;
    int64_t mMaxLength = 0;

    std::vector<std::unique_ptr<LxGenEnumEntry>> mEntries;

    LxGenInteger::ReadHook mIntegerRead;
    LxGenInteger::WriteHook mIntegerWrite;
    LxGenFloat::ReadHook mFloatRead;
    LxGenFloat::WriteHook mFloatWrite;
    LxGenBoolean::ReadHook mBooleanRead;
    LxGenBoolean::WriteHook mBooleanWrite;
    LxGenString::ReadHook mStringRead;
    LxGenString::WriteHook mStringWrite;
    LxGenCommand::ExecuteHook mExecute;

    LxSdkLib::SinkList<LxGenEventSink> mSinks;
};

namespace LxSdkLib
{

// The SDK's own way to a parameter's state.
struct GenParameterAccess
{
    static LxGenParameter::Impl& Of(const LxGenParameter* aParameter) { return *aParameter->mImpl; }
};

} // namespace LxSdkLib
