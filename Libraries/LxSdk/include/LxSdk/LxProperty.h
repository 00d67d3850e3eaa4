#pragma once

#include <LxSdk/LxResult.h>
#include <LxSdk/LxSdkExport.h>
#include <LxSdk/LxString.h>

#include <cstdint>
#include <memory>

// A named text value. A value type.
class LXSDK_EXPORT LxProperty
{
public:
    LxProperty();
    LxProperty(const LxString& aName, const LxString& aValue);
    ~LxProperty();
    LxProperty(const LxProperty& aOther);
    LxProperty& operator=(const LxProperty& aOther);

    void SetName(const LxString& aName);
    const LxString& GetName() const;
    void SetValue(const LxString& aValue);
    void SetValue(int64_t aValue);
    const LxString& GetValue() const;
    // OK only when the whole text is a decimal integer (optional sign) that
    // fits 64 bits; otherwise INVALID_PARAMETER and aValue is unchanged.
    LxResult GetValue(int64_t& aValue) const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

// An ordered list of properties; names are unique (Add replaces a property
// of the same name in place). A value type, used by one thread at a time.
class LXSDK_EXPORT LxPropertyList
{
public:
    LxPropertyList();
    ~LxPropertyList();
    LxPropertyList(const LxPropertyList& aOther);
    LxPropertyList& operator=(const LxPropertyList& aOther);

    void Clear();
    // Keeps a copy of aProperty.
    void Add(const LxProperty& aProperty);
    uint32_t GetSize() const;
    // Null for an index out of range. Pointers stay valid until the list is
    // cleared, assigned or a property of a new name is added.
    LxProperty* GetProperty(uint32_t aIndex);
    const LxProperty* GetProperty(uint32_t aIndex) const;
    // Null when no property has that name.
    LxProperty* GetProperty(const LxString& aName);
    const LxProperty* GetProperty(const LxString& aName) const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
