#pragma once

#include <LxSdk/LxGenParameter.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>
#include <LxSdk/LxString.h>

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
    // chunk features: each bound feature becomes readable with its chunk's
    // value, and every chunk feature whose value is now available is notified,
    // in feature order, on the calling thread. Malformed chunk data gives
    // INVALID_DATA and changes nothing. The memory must stay valid until
    // DetachDataChunks or the next attach; it is read, never written.
    LxResult AttachDataChunks(const uint8_t* aData, uint32_t aSize);
    // Makes the chunk features unreadable again and notifies them.
    LxResult DetachDataChunks();

public:
    // The implementation, for the SDK's own producers (devices, streams).
    struct Impl;
    Impl* GetImpl() const { return mImpl.get(); }

private:
    std::unique_ptr<Impl> mImpl;
};

// Sets values through an array and puts every one of them back, in reverse
// order, when destroyed. Used on one thread.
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
