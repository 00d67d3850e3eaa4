#pragma once

// Collects the parameters to notify while a write is in progress on a
// thread, so that sinks never run while the writer holds a lock.

class LxGenParameter;

namespace LxSdkLib
{

// Collects the parameters to notify while a write is in progress on this
// thread, and tells them when the outermost write of the thread has finished
// and released its locks. Every write path opens one before it takes a lock.
class NotificationScope
{
public:
    NotificationScope();
    ~NotificationScope();
    NotificationScope(const NotificationScope&) = delete;
    NotificationScope& operator=(const NotificationScope&) = delete;

    // Queues aParameter (once per scope) and, when aWithDependants, the
    // parameters whose rights depend on it.
    static void Add(LxGenParameter* aParameter, bool aWithDependants);
};

} // namespace LxSdkLib
