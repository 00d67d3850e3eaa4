#pragma once

// What the backend needs around GLib's object and error conventions.

#include <LxSdk/LxResult.h>

#include <arv.h>

#include <mutex>
#include <string>
#include <utility>

namespace LxAravisLib
{

// Owns one reference of a GObject (or none).
template <class T>
class ObjectRef
{
public:
    ObjectRef() = default;
    // Takes over a reference the caller owns.
    explicit ObjectRef(T* aObject) : mObject(aObject) {}
    ~ObjectRef() { Reset(); }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ObjectRef(ObjectRef&& aOther) noexcept : mObject(std::exchange(aOther.mObject, nullptr)) {}
    ObjectRef& operator=(ObjectRef&& aOther) noexcept
    {
        if (this != &aOther)
        {
            Reset();
            mObject = std::exchange(aOther.mObject, nullptr);
        }
        return *this;
    }

    T* Get() const { return mObject; }
    explicit operator bool() const { return mObject != nullptr; }
    void Reset()
    {
        if (mObject != nullptr)
        {
            g_object_unref(std::exchange(mObject, nullptr));
        }
    }

private:
    T* mObject = nullptr;
};

// A GError out-parameter that frees what it receives.
class ErrorSlot
{
public:
    ErrorSlot() = default;
    ~ErrorSlot() { Clear(); }
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;

    GError** Out()
    {
        Clear();
        return &mError;
    }
    const GError* Get() const { return mError; }
    explicit operator bool() const { return mError != nullptr; }
    void Clear()
    {
        if (mError != nullptr)
        {
            g_error_free(mError);
            mError = nullptr;
        }
    }

private:
    GError* mError = nullptr;
};

// The result for an Aravis error: the code that says what kind of failure it
// is, and aWhat followed by Aravis's own message as the description.
LxResult ErrorResult(const GError* aError, const std::string& aWhat);

// Guards Aravis's process-wide device list: discovery and opening a device
// by name both use it.
std::mutex& AravisSystemMutex();

} // namespace LxAravisLib
