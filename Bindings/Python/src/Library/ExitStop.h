#pragma once

#include <functional>
#include <map>
#include <mutex>

namespace LxPython
{

// The objects whose threads call into Python (display threads, camera
// groups) while they run: the interpreter's exit stops them first, before
// it tears down what their callbacks need.
class ExitStops
{
public:
    static ExitStops& Get();

    // aStop stops the object aKey; it runs without the GIL.
    void Add(const void* aKey, std::function<void()> aStop);
    void Remove(const void* aKey);
    // Registers the stop of everything added with Python's atexit. Once,
    // from the module's initialisation, holding the GIL.
    static void RegisterAtExit();

private:
    std::mutex mMutex; // guards mStops; held while they run, so that none is destroyed meanwhile
    std::map<const void*, std::function<void()>> mStops;
};

} // namespace LxPython
