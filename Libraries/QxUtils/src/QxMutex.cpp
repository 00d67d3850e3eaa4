/*
 * Hides two standard locks behind implementation pointers: Mutex may be taken again by the thread
 * that holds it and needs one Release per successful Wait or TryWait, while Gate must not be
 * locked twice by one thread.
 */
#include <QxUtils/QxMutex.h>

#include <mutex>

namespace QxUtilsLib
{

struct Mutex::Impl
{
    std::recursive_mutex mMutex;
};

Mutex::Mutex(bool* /*aInitialOwner*/, const char* /*aName*/) : mImpl(std::make_unique<Impl>()) {}

Mutex::~Mutex() = default;

void Mutex::Wait()
{
    mImpl->mMutex.lock();
}

bool Mutex::TryWait()
{
    return mImpl->mMutex.try_lock();
}

void Mutex::Release()
{
    mImpl->mMutex.unlock();
}

LockScope::LockScope(Mutex& aMutex) : mMutex(&aMutex)
{
    mMutex->Wait();
}

// A null pointer makes the scope do nothing; the destructor repeats the test.
LockScope::LockScope(Mutex* aMutex) : mMutex(aMutex)
{
    if (mMutex != nullptr)
    {
        mMutex->Wait();
    }
}

LockScope::~LockScope()
{
    if (mMutex != nullptr)
    {
        mMutex->Release();
    }
}

struct Gate::Impl
{
    std::mutex mMutex;
};

Gate::Gate() : mImpl(std::make_unique<Impl>()) {}

Gate::~Gate() = default;

void Gate::Lock()
{
    mImpl->mMutex.lock();
}

void Gate::Unlock()
{
    mImpl->mMutex.unlock();
}

} // namespace QxUtilsLib
