#pragma once

#include <QxUtils/QxThreadSafety.h>
#include <QxUtils/QxUtilsExport.h>

#include <memory>

namespace QxUtilsLib
{

// A process-local mutex that its owner may take again: it is free once every
// Wait has had its Release. Any thread may call Wait; only the owner Release.
// The analysis sees it as a plain lock: a function that takes it again while
// it holds it is told so, which is what re-entrant callers must arrange
// across functions, never inside one.
class QXUTILS_EXPORT LX_CAPABILITY("mutex") Mutex
{
public:
    // Both arguments are kept for callers that pass them; they must be null
    // (no initial ownership flag, no name: the mutex is unnamed).
    explicit Mutex(bool* aInitialOwner = nullptr, const char* aName = nullptr);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Wait() LX_ACQUIRE();
    bool TryWait() LX_TRY_ACQUIRE(true);
    void Release() LX_RELEASE();

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

// Takes a mutex for the life of the scope.
class QXUTILS_EXPORT LX_SCOPED_CAPABILITY LockScope
{
public:
    explicit LockScope(Mutex& aMutex) LX_ACQUIRE(aMutex);
    explicit LockScope(Mutex* aMutex) LX_ACQUIRE(aMutex);
    ~LockScope() LX_RELEASE();
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    Mutex* mMutex;
};

// A plain, non-re-entrant lock for short critical sections. Lock and Unlock
// come in pairs on the same thread.
class QXUTILS_EXPORT LX_CAPABILITY("mutex") Gate
{
public:
    Gate();
    ~Gate();
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    void Lock() LX_ACQUIRE();
    void Unlock() LX_RELEASE();

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace QxUtilsLib
