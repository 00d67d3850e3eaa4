#pragma once

#include "Frame.h"

#include <LxAppUtils/LxDisplayThread.h>

#include <pybind11/pybind11.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

class LxGenParameterArray;

namespace LxPython
{

// lxapputils.DisplayThread: LxDisplayThread with its callbacks in Python.
// Each callback runs on the display thread holding the GIL, and only when
// the Python class overrides it (looked up by PrepareRun, so that a buffer
// costs no Python call for the callbacks nobody wrote). Every Python object
// of the class is one of these (pybind11's init_alias).
class PythonDisplayThread : public LxDisplayThread
{
public:
    PythonDisplayThread() = default;
    // Runs in the Python object's deallocation, holding the GIL; stops the
    // thread without it (see the definition).
    ~PythonDisplayThread() override;

    static PythonDisplayThread& Of(LxDisplayThread& aThread)
    {
        return static_cast<PythonDisplayThread&>(aThread);
    }

    // Looks up the Python overrides and takes the chunk features that the
    // callbacks' frames read, for a run that somebody else starts (a camera
    // group). GIL held, the thread not running.
    void PrepareRun(LxGenParameterArray* aChunkFeatures);
    // start(), stop(), wait_complete(). GIL held; released while they wait.
    void StartOn(const pybind11::object& aStream, bool aChunkFeatures);
    void StopFromPython(bool aWait);
    void WaitFromPython();
    // The latest frame, borrowed until EndLatest on the same thread; null
    // before the first frame. GIL held.
    std::shared_ptr<Frame> BeginLatest();
    void EndLatest(Frame& aFrame);

protected:
    void OnBufferRetrieved(LxBuffer* aBuffer) override;
    void OnBufferDisplay(LxBuffer* aBuffer) override;
    void OnBufferDone(LxBuffer* aBuffer) override;
    void OnBufferLog(const LxString& aLog) override;
    void OnBufferTextOverlay(const LxString& aOverlay) override;

private:
    // The callbacks a Python class may override.
    enum Callback : size_t
    {
        kRetrieved,
        kDisplay,
        kDone,
        kLog,
        kTextOverlay,
        kCallbackCount,
    };

    pybind11::function Override(Callback aCallback) const;
    void CallWithFrame(Callback aCallback, LxBuffer* aBuffer);
    void CallWithText(Callback aCallback, const LxString& aText);
    // Lets go of an override after its call, where the object's end may not
    // run (see the definition).
    void LetGo(pybind11::function aOverride);
    // Raises StateError when this thread holds the latest frame, which the
    // display thread would wait for.
    void RefuseWhileHoldingLatest(const char* aWhat) const;

    std::array<std::atomic<bool>, kCallbackCount> mOverridden{};
    std::atomic<bool> mClosing{false};
    std::atomic<std::thread::id> mLatestHolder{};
    std::atomic<LxGenParameterArray*> mChunkFeatures{nullptr}; // set before each run starts
    pybind11::object mStream = pybind11::none();               // the running pipeline's owner; under the GIL
};

} // namespace LxPython
