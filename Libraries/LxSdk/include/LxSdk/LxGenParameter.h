#pragma once

#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>
#include <LxSdk/LxString.h>

#include <cstdint>
#include <memory>
#include <vector>

class LxGenParameter;

// Told after a parameter's value, or its availability or readability, has
// changed; called on the thread that made the change, with no SDK lock held.
class LXSDK_EXPORT LxGenEventSink
{
public:
    virtual ~LxGenEventSink();
    virtual void OnParameterChanged(LxGenParameter* aParameter) = 0;
};

enum LxGenType : int32_t
{
    LxGenTypeInteger = 0,
    LxGenTypeFloat = 1,
    LxGenTypeEnum = 2,
    LxGenTypeBoolean = 3,
    LxGenTypeCommand = 4,
    LxGenTypeString = 5,
    LxGenTypeRegister = 6,
};

// A GenICam feature. Parameters belong to an LxGenParameterArray, which owns
// them; pointers stay valid for the array's life. Any thread may read or write
// a parameter; each access is atomic with respect to the others.
class LXSDK_EXPORT LxGenParameter
{
public:
    virtual ~LxGenParameter();
    LxGenParameter(const LxGenParameter&) = delete;
    LxGenParameter& operator=(const LxGenParameter&) = delete;

    LxGenType GetType() const;
    LxString GetName() const;
    LxResult GetName(LxString& aName) const;
    LxResult GetDisplayName(LxString& aDisplayName) const;
    LxResult GetToolTip(LxString& aToolTip) const;
    // The category path, levels separated by backslashes: "Root\ChunkDataControl".
    LxResult GetCategory(LxString& aCategory) const;

    bool IsAvailable() const;
    bool IsReadable() const;
    bool IsWritable() const;

    // The value as text: integers in decimal, floats at the parameter's
    // precision, an enumeration's entry name, "true"/"false", a string as it is.
    // Empty when the parameter is not readable.
    LxString ToString() const;
    // Sets the value from text in the same forms.
    LxResult FromString(const LxString& aValue);

    LxResult RegisterEventSink(LxGenEventSink* aEventSink);
    LxResult UnregisterEventSink(LxGenEventSink* aEventSink);

protected:
    LxGenParameter();

public:
    // The implementation: one object per parameter, shared by the typed views.
    struct Impl;
    Impl* GetImpl() const { return mImpl.get(); }

private:
    std::unique_ptr<Impl> mImpl;
};

// Typed access. Reads fail with ACCESS_DENIED when the parameter is not
// readable (unavailable, unbound chunk feature); writes with ACCESS_DENIED when
// not writable (read-only, locked by "TLParamsLocked"), ERR_OVERFLOW outside
// the range and INVALID_PARAMETER for a value the parameter does not have.
class LXSDK_EXPORT LxGenInteger : public LxGenParameter
{
public:
    LxResult GetValue(int64_t& aValue) const;
    LxResult SetValue(int64_t aValue);
    LxResult GetMin(int64_t& aMin) const;
    LxResult GetMax(int64_t& aMax) const;
    LxResult GetIncrement(int64_t& aIncrement) const;
};

class LXSDK_EXPORT LxGenFloat : public LxGenParameter
{
public:
    LxResult GetValue(double& aValue) const;
    LxResult SetValue(double aValue);
    LxResult GetMin(double& aMin) const;
    LxResult GetMax(double& aMax) const;
    LxResult GetUnit(LxString& aUnit) const;
    // Digits after the point in ToString().
    int32_t GetPrecision() const;
};

class LXSDK_EXPORT LxGenEnumEntry
{
public:
    LxGenEnumEntry(const LxString& aName, int64_t aValue, const LxString& aDisplayName = LxString());
    LxResult GetValue(int64_t& aValue) const;
    LxResult GetName(LxString& aName) const;
    LxResult GetDisplayName(LxString& aDisplayName) const;
    bool IsAvailable() const;
    void SetAvailable(bool aAvailable);

private:
    LxString mName;
    LxString mDisplayName;
    int64_t mValue;
    bool mAvailable;
};

class LXSDK_EXPORT LxGenEnum : public LxGenParameter
{
public:
    LxResult GetValue(int64_t& aValue) const;
    LxResult GetValue(LxString& aValue) const;
    LxResult SetValue(int64_t aValue);
    LxResult SetValue(const LxString& aValue);
    LxResult GetEntriesCount(int64_t& aCount) const;
    LxResult GetEntryByIndex(int64_t aIndex, const LxGenEnumEntry** aEntry) const;
    LxResult GetEntryByName(const LxString& aName, const LxGenEnumEntry** aEntry) const;
    LxResult GetEntryByValue(int64_t aValue, const LxGenEnumEntry** aEntry) const;
};

class LXSDK_EXPORT LxGenBoolean : public LxGenParameter
{
public:
    LxResult GetValue(bool& aValue) const;
    LxResult SetValue(bool aValue);
};

class LXSDK_EXPORT LxGenCommand : public LxGenParameter
{
public:
    LxResult Execute();
    LxResult IsDone(bool& aDone) const;
};

class LXSDK_EXPORT LxGenString : public LxGenParameter
{
public:
    LxResult GetValue(LxString& aValue) const;
    LxResult SetValue(const LxString& aValue);
    LxResult GetMaxLength(int64_t& aMaxLength) const;
};
