#pragma once

// Lock annotations: which lock guards a member, which locks a function needs,
// takes or gives back. Clang checks them with -Wthread-safety; on compilers
// without the analysis they expand to nothing.

#if defined(__clang__)
#define LX_THREAD_ANNOTATION(aAttribute) __attribute__((aAttribute))
#else
#define LX_THREAD_ANNOTATION(aAttribute)
#endif

// A class whose objects are locks ("mutex").
#define LX_CAPABILITY(aName) LX_THREAD_ANNOTATION(capability(aName))
// A class that holds a lock for the life of its object.
#define LX_SCOPED_CAPABILITY LX_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only with the lock held; PT: the data it points to.
#define LX_GUARDED_BY(aLock) LX_THREAD_ANNOTATION(guarded_by(aLock))
#define LX_PT_GUARDED_BY(aLock) LX_THREAD_ANNOTATION(pt_guarded_by(aLock))
// The caller holds the locks / must not hold them.
#define LX_REQUIRES(...) LX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define LX_EXCLUDES(...) LX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes / gives back the locks (the object itself when none is named).
#define LX_ACQUIRE(...) LX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define LX_RELEASE(...) LX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The function takes the locks when it returns aSuccess.
#define LX_TRY_ACQUIRE(...) LX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The function returns a reference to the lock.
#define LX_RETURN_CAPABILITY(aLock) LX_THREAD_ANNOTATION(lock_returned(aLock))
// The analysis stops at this function; its comment says why that is safe.
#define LX_NO_THREAD_SAFETY_ANALYSIS LX_THREAD_ANNOTATION(no_thread_safety_analysis)
