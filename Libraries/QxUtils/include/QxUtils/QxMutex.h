#pragma once

#include <QxUtils/QxUtilsExport.h>

#include <memory>

namespace QxUtilsLib
{

// A process-local mutex that its owner may take again: it is free once every
// Wait has had its Release. Any thread may call Wait; only the owner Release.
class QXUTILS_EXPORT Mutex
{
public:
    // Both arguments are kept for callers that pass them; they must be null
    // (no initial ownership flag, no name: the mutex is unnamed).
    explicit Mutex(bool* aInitialOwner = nullptr, const char* aName = nullptr);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Wait();
    bool TryWait();
    void Release();

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

// Takes a mutex for the life of the scope.
class QXUTILS_EXPORT LockScope
{
public:
    explicit LockScope(Mutex& aMutex);
    explicit LockScope(Mutex* aMutex);
    ~LockScope();
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    Mutex* mMutex;
};

// A plain, non-re-entrant lock for short critical sections. Lock and Unlock
// come in pairs on the same thread.
class QXUTILS_EXPORT Gate
{
public:
    Gate();
    ~Gate();
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    void Lock();
    void Unlock();

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace QxUtilsLib
