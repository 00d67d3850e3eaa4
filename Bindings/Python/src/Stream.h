#pragma once

// lxapputils.Stream: a device's stream with its pipeline and its acquisition
// state manager; "with device.stream() as stream:" starts both and stops
// both on exit. stream.frames() yields owned lxapputils.Frame objects.

#include "Features.h"

#include <LxAppUtils/LxAcquisitionStateManager.h>
#include <LxSdk/LxPipeline.h>
#include <LxSdk/LxStream.h>

#include <pybind11/pybind11.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace LxPython
{

class Device;

class Stream : public ParameterSource, public std::enable_shared_from_this<Stream>
{
public:
    // Opens a stream of aDevice with a pipeline of aBuffers buffers. Called
    // without the GIL; the failure is aResult, the stream then unusable.
    Stream(std::shared_ptr<Device> aDevice, uint32_t aBuffers, LxResult& aResult);
    // Stops and closes; the pipeline (and with it the frames' memory) goes
    // with the last frame, which holds the stream.
    ~Stream() override;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // The parts, for the library's classes that work on a stream (a
    // display thread retrieves from the pipeline; the state manager is the
    // one Start and Stop use). The pipeline lives as long as the stream
    // object (its Start answers NOT_CONNECTED once the stream is closed);
    // the others raise NotConnectedError once closed. GIL held.
    LxPipeline& Pipeline();
    LxStream& GetStream();
    LxAcquisitionStateManager& StateManager();
    Device& GetDevice() const { return *mDevice; }
    const std::shared_ptr<Device>& DevicePointer() const { return mDevice; }
    // The stream's statistics and settings.
    LxGenParameterArray& Parameters() override;

    // Starts the pipeline, then acquisition; stops both, then gives the
    // filled buffers not yet retrieved back to the pool. GIL held; released
    // while they wait.
    void Start();
    void Stop();
    // Stops, then closes the stream. Idempotent. Without the GIL: the
    // device closes its streams from anywhere.
    LxResult Close();
    bool IsOpen() const;

    // The next frame within aTimeoutMs (none: without limit), in slices
    // that let Python see signals: a signal handler that raises
    // (KeyboardInterrupt) stops the stream and its exception propagates.
    // None when the stream was stopped. PoolExhaustedError when the
    // program holds every buffer, TimeoutError when none came. GIL held.
    pybind11::object NextFrame(std::optional<uint32_t> aTimeoutMs);

private:
    // Raises NotConnectedError once closed; aWhat names the operation.
    void CheckOpen(const char* aWhat) const;
    // Raises PoolExhaustedError when the program holds every buffer.
    void CheckPool();
    // aBuffer, retrieved from the pipeline, as an owned lxapputils.Frame that
    // gives it back.
    pybind11::object OwnFrame(LxBuffer* aBuffer);
    // Stops acquisition and the pipeline, and gives the filled buffers back
    // to the pool. mControlMutex held, the GIL not.
    LxResult StopLocked();

    std::shared_ptr<Device> mDevice;
    std::unique_ptr<LxStream> mStream;
    std::unique_ptr<LxPipeline> mPipeline;
    std::unique_ptr<LxAcquisitionStateManager> mStateManager;
    // Held across Start, Stop and Close, never with the GIL held while
    // waiting for it.
    mutable std::mutex mControlMutex;
    std::atomic<bool> mOpen{false}; // written under mControlMutex
};

// Registers Stream and its frame iterator.
void BindStream(pybind11::module_& aModule);

} // namespace LxPython
