#pragma once

#include <LxSdk/LxGenParameter.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>
#include <LxSdk/LxString.h>

#include <cfloat>
#include <cstdint>
#include <memory>

// A set of GenICam parameters (a device's features, a stream's statistics),
// in feature order. The array owns its parameters. Look-ups give null when no
// parameter has that name, or when it is of another kind. Any thread.
class LXSDK_EXPORT LxGenParameterArray
{
public:
    LxGenParameterArray();
    virtual ~LxGenParameterArray();
    LxGenParameterArray(const LxGenParameterArray&) = delete;
    LxGenParameterArray& operator=(const LxGenParameterArray&) = delete;

    uint32_t GetCount() const;
    LxGenParameter* Get(uint32_t aIndex) const;
    LxGenParameter* Get(const LxString& aName) const;

    LxGenInteger* GetInteger(const LxString& aName) const;
    LxGenFloat* GetFloat(const LxString& aName) const;
    LxGenEnum* GetEnum(const LxString& aName) const;
    LxGenBoolean* GetBoolean(const LxString& aName) const;
    LxGenCommand* GetCommand(const LxString& aName) const;
    LxGenString* GetString(const LxString& aName) const;

    // Value helpers: NOT_FOUND when the parameter is absent or of another kind,
    // otherwise the typed operation's result.
    LxResult GetIntegerValue(const LxString& aName, int64_t& aValue) const;
    LxResult SetIntegerValue(const LxString& aName, int64_t aValue);
    LxResult GetFloatValue(const LxString& aName, double& aValue) const;
    LxResult SetFloatValue(const LxString& aName, double aValue);
    LxResult GetEnumValue(const LxString& aName, LxString& aValue) const;
    LxResult GetEnumValue(const LxString& aName, int64_t& aValue) const;
    LxResult SetEnumValue(const LxString& aName, const LxString& aValue);
    LxResult SetEnumValue(const LxString& aName, int64_t aValue);
    LxResult GetBooleanValue(const LxString& aName, bool& aValue) const;
    LxResult SetBooleanValue(const LxString& aName, bool aValue);
    LxResult GetStringValue(const LxString& aName, LxString& aValue) const;
    LxResult SetStringValue(const LxString& aName, const LxString& aValue);
    LxResult ExecuteCommand(const LxString& aName);

    // Binds a buffer's chunk data (GigE Vision layout, aData[0, aSize)) to the
    // chunk features: each bound feature whose chunk is present becomes
    // readable with its chunk's value. Then every chunk feature that is
    // readable now, or was readable before and is not any more, is notified,
    // in feature order, on the calling thread. Size 0 is chunk data without
    // chunks. Malformed chunk data (lengths that do not fit) gives
    // INVALID_DATA and changes nothing; null data with a size gives
    // INVALID_PARAMETER. No byte outside aData[0, aSize) is ever read. The
    // memory must stay valid and unchanged until DetachDataChunks, the next
    // attach or the array's destruction; it is read, never written.
    LxResult AttachDataChunks(const uint8_t* aData, uint32_t aSize);
    // Makes the chunk features unreadable again and notifies those that were
    // readable. OK also when nothing was attached.
    LxResult DetachDataChunks();

    // Producer side: adds a parameter at the end of the feature order and
    // returns it (owned by the array), or null when the name is empty or a
    // parameter of that name exists already. New parameters are available,
    // readable and writable (see LxGenParameter::SetAccess), display their
    // name, and have the category given ("Root\ChunkDataControl\...").
    LxGenInteger* AddInteger(const LxString& aName, const LxString& aCategory, int64_t aValue,
                             int64_t aMin = INT64_MIN, int64_t aMax = INT64_MAX, int64_t aIncrement = 1);
    LxGenFloat* AddFloat(const LxString& aName, const LxString& aCategory, double aValue,
                         double aMin = -DBL_MAX, double aMax = DBL_MAX, const LxString& aUnit = LxString(),
                         int32_t aPrecision = 2);
    LxGenEnum* AddEnum(const LxString& aName, const LxString& aCategory);
    LxGenBoolean* AddBoolean(const LxString& aName, const LxString& aCategory, bool aValue);
    LxGenCommand* AddCommand(const LxString& aName, const LxString& aCategory);
    // aMaxLength 0: no limit.
    LxGenString* AddString(const LxString& aName, const LxString& aCategory, const LxString& aValue,
                           int64_t aMaxLength = 0);

    struct Impl;

private:
    std::unique_ptr<Impl> mImpl;
};

// Sets values through an array and puts every one of them back, in reverse
// order, when destroyed (a value set twice thus ends with the value it had
// before the first set). Each setter reads the old value first and fails with
// that read's result when it cannot, so every value set can be put back;
// failures while putting back are ignored. Used on one thread.
class LXSDK_EXPORT LxGenStateStack
{
public:
    explicit LxGenStateStack(LxGenParameterArray* aArray);
    ~LxGenStateStack();
    LxGenStateStack(const LxGenStateStack&) = delete;
    LxGenStateStack& operator=(const LxGenStateStack&) = delete;

    LxResult SetIntegerValue(const LxString& aName, int64_t aValue);
    LxResult SetFloatValue(const LxString& aName, double aValue);
    LxResult SetEnumValue(const LxString& aName, int64_t aValue);
    LxResult SetEnumValue(const LxString& aName, const LxString& aValue);
    LxResult SetBooleanValue(const LxString& aName, bool aValue);
    LxResult SetStringValue(const LxString& aName, const LxString& aValue);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
