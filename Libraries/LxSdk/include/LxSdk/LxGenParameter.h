#pragma once

#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>
#include <LxSdk/LxString.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class LxGenParameter;
class LxGenParameterArray;

namespace LxSdkLib
{
struct GenParameterAccess;
}

// Told after a parameter's value, or its availability, readability or
// writability, has changed. Called on the thread that made the change, after
// the change, with no SDK lock held: a sink may read or write parameters and
// may unregister itself (or another sink) from inside the call.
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

// The GenICam name of a kind: "Integer", "Float", "Enumeration", "Boolean",
// "Command", "String", "Register"; "Unknown" for a value outside the list.
constexpr const char* LxGenTypeName(LxGenType aType)
{
    switch (aType)
    {
    case LxGenTypeInteger:
        return "Integer";
    case LxGenTypeFloat:
        return "Float";
    case LxGenTypeEnum:
        return "Enumeration";
    case LxGenTypeBoolean:
        return "Boolean";
    case LxGenTypeCommand:
        return "Command";
    case LxGenTypeString:
        return "String";
    case LxGenTypeRegister:
        return "Register";
    }
    return "Unknown";
}

// What the application may do with a parameter, as its producer declares it.
// Availability and dependencies can take further rights away at run time.
enum LxGenAccess : int32_t
{
    LxGenAccessReadOnly = 0,
    LxGenAccessReadWrite = 1,
    LxGenAccessWriteOnly = 2,
};

enum LxGenByteOrder : int32_t
{
    LxGenByteOrderBigEndian = 0,
    LxGenByteOrderLittleEndian = 1,
};

// Where a chunk feature's value lies: mLength bytes at mOffset within the data
// of the chunk whose ID is mChunkID. Integers, enumerations and booleans take
// 1, 2, 4 or 8 bytes (sign-extended when mSigned), floats 4 or 8 bytes (IEEE
// 754), strings any length (the text ends at the first zero byte).
struct LxGenChunkPlace
{
    uint32_t mChunkID = 0;
    uint32_t mOffset = 0;
    uint32_t mLength = 4;
    LxGenByteOrder mByteOrder = LxGenByteOrderBigEndian;
    bool mSigned = false;
};

// A GenICam feature. Parameters belong to an LxGenParameterArray, which creates
// and owns them; pointers stay valid for the array's life. Any thread may read
// or write a parameter; each access is atomic with respect to the others.
//
// Consumers use the query, value and sink methods. The methods under "Producer
// side" are for the device or stream backend that builds the array: they
// describe the parameter and connect it to the backend, and may be called from
// any thread, also while the array is in use.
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
    LxGenAccess GetAccess() const;

    // Available: the feature exists in the current configuration. Readable:
    // available, not write-only, and for a chunk feature, bound to attached
    // chunk data that holds its value. Writable: available, not read-only,
    // not a chunk feature, and every dependency holds (SetWritableWhile).
    bool IsAvailable() const;
    bool IsReadable() const;
    bool IsWritable() const;
    // True for a feature whose value comes from a buffer's chunk data.
    bool IsChunkFeature() const;

    // The value as text: integers in decimal, floats at the parameter's
    // precision, an enumeration's entry name (its integer value in decimal
    // when no entry has it), "true"/"false", a string as it is. Empty when the
    // parameter is not readable, and for commands.
    LxString ToString() const;
    // Sets the value from text in the same forms (integers also as "0x" and
    // hexadecimal digits, booleans also as "1"/"0"). INVALID_PARAMETER for
    // text that is not a value of the parameter's kind, NOT_SUPPORTED for
    // commands; otherwise the typed SetValue's result.
    LxResult FromString(const LxString& aValue);

    // Sinks are told in registration order. INVALID_PARAMETER for null,
    // GENERIC_ERROR for a sink already registered, NOT_FOUND when
    // unregistering a sink that is not registered. When UnregisterEventSink
    // returns, no call to the sink is running on another thread and none will
    // start (a call running on the calling thread itself, the sink
    // unregistering from inside its notification, finishes normally). So
    // never unregister while holding a lock that the sink's notification
    // takes: the notification on the other thread could not finish.
    LxResult RegisterEventSink(LxGenEventSink* aEventSink);
    LxResult UnregisterEventSink(LxGenEventSink* aEventSink);

    // Producer side.
    void SetDisplayName(const LxString& aDisplayName);
    void SetToolTip(const LxString& aToolTip);
    void SetCategory(const LxString& aCategory);
    void SetAccess(LxGenAccess aAccess);
    // Availability set by the producer; notifies the sinks when it changes.
    void SetAvailable(bool aAvailable);
    // Makes the parameter writable only while aCondition (an integer, an
    // enumeration's integer value or a boolean as 0/1, of the same array) has
    // the value aValue, as Width is writable only while "TLParamsLocked" is 0.
    // Several conditions must all hold. A change of aCondition's value also
    // notifies this parameter's sinks. INVALID_PARAMETER for a condition that
    // is null, this parameter itself, of another array, or of another kind.
    LxResult SetWritableWhile(LxGenParameter* aCondition, int64_t aValue);
    // The same for availability.
    LxResult SetAvailableWhile(LxGenParameter* aCondition, int64_t aValue);
    // Makes the parameter a chunk feature read from aPlace of the attached
    // chunk data (LxGenParameterArray::AttachDataChunks); it becomes read-only
    // and unreadable until chunk data holding it is attached. NOT_SUPPORTED
    // for commands, INVALID_PARAMETER for a length the kind cannot take.
    LxResult BindToChunk(const LxGenChunkPlace& aPlace);
    // Tells the sinks (on the calling thread) that a value the backend keeps
    // itself (see the read hooks of the typed parameters) has changed.
    void NotifyChanged();

    // The array the parameter belongs to.
    LxGenParameterArray* GetArray() const;

    struct Impl;

protected:
    LxGenParameter();

    std::unique_ptr<Impl> mImpl;

    friend class LxGenParameterArray;
    friend struct LxSdkLib::GenParameterAccess;
};

// Typed access. Reads fail with ACCESS_DENIED when the parameter is not
// readable (unavailable, write-only, unbound chunk feature); writes with
// ACCESS_DENIED when not writable (unavailable, read-only, a dependency such
// as "TLParamsLocked" does not hold), ERR_OVERFLOW outside the range and
// INVALID_PARAMETER for a value the parameter cannot have (off the increment,
// not an entry, not a number). A failed write changes nothing and notifies
// nobody; a successful one notifies the sinks after the value is stored.
//
// Hooks connect a parameter to its backend. A read hook supplies the value on
// every read instead of the stored one (for live values such as statistics
// that a stream computes). A write hook is called with a value that passed
// the checks before it is stored; a failure it returns is the write's result
// and nothing is stored. Hooks run on the reading or writing thread with no
// lock held that a reader takes. Value writes of one parameter are
// serialised, hook included, so the value stored is the one its hook applied
// last; writes of different parameters, and command executions, may run at
// once on different threads, so a backend guards its own state in its hooks.
// A hook may read and write parameters of any array; the notifications of
// writes made inside a hook are delivered when the outermost write returns.
// A backend's own threads store values with Update, which never waits for a
// write in progress.
class LXSDK_EXPORT LxGenInteger : public LxGenParameter
{
public:
    using ReadHook = std::function<LxResult(int64_t& aValue)>;
    using WriteHook = std::function<LxResult(int64_t aValue)>;

    LxResult GetValue(int64_t& aValue) const;
    LxResult SetValue(int64_t aValue);
    LxResult GetMin(int64_t& aMin) const;
    LxResult GetMax(int64_t& aMax) const;
    LxResult GetIncrement(int64_t& aIncrement) const;

    // Producer side. SetRange: INVALID_PARAMETER unless aMin <= aMax and
    // aIncrement >= 1; the stored value is kept even when now outside.
    LxResult SetRange(int64_t aMin, int64_t aMax, int64_t aIncrement = 1);
    void SetReadHook(ReadHook aHook);
    void SetWriteHook(WriteHook aHook);
    // Stores a value without access or range checks (for values the backend
    // owns, such as "PayloadSize" or "TLParamsLocked"); notifies the sinks
    // and dependants when the value changed.
    void Update(int64_t aValue);

private:
    LxGenInteger();
    friend class LxGenParameterArray;
};

class LXSDK_EXPORT LxGenFloat : public LxGenParameter
{
public:
    using ReadHook = std::function<LxResult(double& aValue)>;
    using WriteHook = std::function<LxResult(double aValue)>;

    LxResult GetValue(double& aValue) const;
    LxResult SetValue(double aValue);
    LxResult GetMin(double& aMin) const;
    LxResult GetMax(double& aMax) const;
    LxResult GetUnit(LxString& aUnit) const;
    // Digits after the point in ToString().
    int32_t GetPrecision() const;

    // Producer side (see LxGenInteger).
    LxResult SetRange(double aMin, double aMax);
    void SetUnit(const LxString& aUnit);
    void SetPrecision(int32_t aPrecision);
    void SetReadHook(ReadHook aHook);
    void SetWriteHook(WriteHook aHook);
    void Update(double aValue);

private:
    LxGenFloat();
    friend class LxGenParameterArray;
};

// One value of an enumeration. Entries are created by LxGenEnum::AddEntry and
// owned by their enumeration.
class LXSDK_EXPORT LxGenEnumEntry
{
public:
    LxGenEnumEntry(const LxString& aName, int64_t aValue, const LxString& aDisplayName = LxString());
    LxGenEnumEntry(const LxGenEnumEntry&) = delete;
    LxGenEnumEntry& operator=(const LxGenEnumEntry&) = delete;

    LxResult GetValue(int64_t& aValue) const;
    LxResult GetName(LxString& aName) const;
    LxResult GetDisplayName(LxString& aDisplayName) const;
    // An unavailable entry cannot be selected. Any thread.
    bool IsAvailable() const;
    void SetAvailable(bool aAvailable);

private:
    LxString mName;
    LxString mDisplayName;
    int64_t mValue;
    std::atomic<bool> mAvailable;
};

class LXSDK_EXPORT LxGenEnum : public LxGenParameter
{
public:
    // Enumerations are read and written by their entries' integer values.
    using ReadHook = std::function<LxResult(int64_t& aValue)>;
    using WriteHook = std::function<LxResult(int64_t aValue)>;

    LxResult GetValue(int64_t& aValue) const;
    // The current entry's name; INVALID_DATA when no entry has the value.
    LxResult GetValue(LxString& aValue) const;
    LxResult SetValue(int64_t aValue);
    LxResult SetValue(const LxString& aValue);
    LxResult GetEntriesCount(int64_t& aCount) const;
    // NOT_FOUND for an index out of range or no such entry; the entry stays
    // valid for the array's life.
    LxResult GetEntryByIndex(int64_t aIndex, const LxGenEnumEntry** aEntry) const;
    LxResult GetEntryByName(const LxString& aName, const LxGenEnumEntry** aEntry) const;
    LxResult GetEntryByValue(int64_t aValue, const LxGenEnumEntry** aEntry) const;

    // Producer side. AddEntry gives null when the name or the value is taken
    // already. The first entry added becomes the value of an enumeration
    // that has none yet.
    LxGenEnumEntry* AddEntry(const LxString& aName, int64_t aValue, const LxString& aDisplayName = LxString());
    void SetReadHook(ReadHook aHook);
    void SetWriteHook(WriteHook aHook);
    void Update(int64_t aValue);

private:
    LxGenEnum();
    friend class LxGenParameterArray;
};

class LXSDK_EXPORT LxGenBoolean : public LxGenParameter
{
public:
    using ReadHook = std::function<LxResult(bool& aValue)>;
    using WriteHook = std::function<LxResult(bool aValue)>;

    LxResult GetValue(bool& aValue) const;
    LxResult SetValue(bool aValue);

    // Producer side (see LxGenInteger).
    void SetReadHook(ReadHook aHook);
    void SetWriteHook(WriteHook aHook);
    void Update(bool aValue);

private:
    LxGenBoolean();
    friend class LxGenParameterArray;
};

class LXSDK_EXPORT LxGenCommand : public LxGenParameter
{
public:
    using ExecuteHook = std::function<LxResult()>;

    // ACCESS_DENIED when not writable; otherwise the execute hook's result
    // (OK without a hook). The command has completed when Execute returns.
    LxResult Execute();
    LxResult IsDone(bool& aDone) const;

    // Producer side. The hook runs on the executing thread like a write hook.
    void SetExecuteHook(ExecuteHook aHook);

private:
    LxGenCommand();
    friend class LxGenParameterArray;
};

class LXSDK_EXPORT LxGenString : public LxGenParameter
{
public:
    using ReadHook = std::function<LxResult(LxString& aValue)>;
    using WriteHook = std::function<LxResult(const LxString& aValue)>;

    LxResult GetValue(LxString& aValue) const;
    // ERR_OVERFLOW for a text longer than the maximum length.
    LxResult SetValue(const LxString& aValue);
    // 0: no limit.
    LxResult GetMaxLength(int64_t& aMaxLength) const;

    // Producer side (see LxGenInteger).
    void SetMaxLength(int64_t aMaxLength);
    void SetReadHook(ReadHook aHook);
    void SetWriteHook(WriteHook aHook);
    void Update(const LxString& aValue);

private:
    LxGenString();
    friend class LxGenParameterArray;
};
