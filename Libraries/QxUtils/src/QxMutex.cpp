#include <QxUtils/QxMutex.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace QxUtilsLib
{

// A plain mutex with its owner and depth beside it: taking it again on the
// owning thread only counts, and the first hold and the last release cost
// what a plain mutex costs, less than the operating system's recursive kind.
struct Mutex::Impl
{
    std::mutex mMutex;
    // The owning thread, or no thread. Only the owner stores its own
    // identifier here, so a thread that reads its own identifier owns the
    // mutex whatever the order of the other threads' stores.
    std::atomic<std::thread::id> mOwner{};
    // How often the owner holds it; only the owner reads or writes it.
    uint32_t mDepth = 0;

    bool HeldByCaller() const { return mOwner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    void Own()
    {
        mOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        mDepth = 1;
    }
};

Mutex::Mutex(bool* /*aInitialOwner*/, const char* /*aName*/) : mImpl(std::make_unique<Impl>()) {}

Mutex::~Mutex() = default;

void Mutex::Wait()
{
    if (mImpl->HeldByCaller())
    {
        ++mImpl->mDepth;
        return;
    }
    mImpl->mMutex.lock();
    mImpl->Own();
}

bool Mutex::TryWait()
{
    if (mImpl->HeldByCaller())
    {
        ++mImpl->mDepth;
        return true;
    }
    if (!mImpl->mMutex.try_lock())
    {
        return false;
    }
    mImpl->Own();
    return true;
}

void Mutex::Release()
{
    if (--mImpl->mDepth == 0)
    {
        mImpl->mOwner.store(std::thread::id(), std::memory_order_relaxed);
        mImpl->mMutex.unlock();
    }
}

LockScope::LockScope(Mutex& aMutex) : mMutex(&aMutex)
{
    mMutex->Wait();
}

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
