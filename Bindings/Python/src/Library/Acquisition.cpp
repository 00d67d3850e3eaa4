#include "Device.h"
#include "Errors.h"
#include "Gil.h"
#include "Library/Callback.h"
#include "Library/Library.h"
#include "Stream.h"

#include <LxAppUtils/LxAcquisitionStateManager.h>
#include <LxAppUtils/LxStreamInfo.h>
#include <LxSdk/LxGenParameterArray.h>
#include <LxSdk/LxStream.h>

#include <memory>
#include <string>
#include <vector>

namespace LxPython
{

namespace py = pybind11;

namespace
{

// One Python callable registered with a state manager.
class StateCallback : public LxAcquisitionStateEventSink
{
public:
    StateCallback(py::object aCallable, py::handle aManager)
        : mCallable(std::move(aCallable)), mManager(aManager)
    {
    }

    // On the thread that changed the state; takes the GIL.
    void OnAcquisitionStateChanged(LxDevice*, LxStream*, unsigned int, LxAcquisitionState aState) override
    {
        py::gil_scoped_acquire lGil;
        // Held for the call: the callback may unregister itself.
        py::object lCallable = mCallable;
        if (!lCallable.is_none())
        {
            // The program may drop the manager meanwhile: it must not end on
            // the thread that it is telling.
            py::object lManager = py::reinterpret_borrow<py::object>(mManager);
            CallPython("AcquisitionStateManager callback", lCallable, lManager, aState);
            (void)ReleaseFromLibraryThread(std::move(lCallable));
            (void)ReleaseFromLibraryThread(std::move(lManager));
        }
    }

    bool Holds(const py::object& aCallable) const
    {
        return !mCallable.is_none() && mCallable.equal(aCallable);
    }
    // Lets go of the Python objects, holding the GIL.
    void Clear() { mCallable = py::none(); }

private:
    py::object mCallable; // none once unregistered; under the GIL
    // Borrowed, so that the manager and its callbacks make no cycle: the
    // manager clears its callbacks before it goes.
    py::handle mManager;
};

// A state manager and its Python callbacks: one of its own, or the one a
// stream starts and stops acquisition with. The device and the stream
// (Python objects) are kept alive for the manager's whole life.
class StateManager
{
public:
    StateManager(const py::object& aDevice, const py::object& aStream, unsigned int aSource)
        : mOwn(std::make_unique<LxAcquisitionStateManager>(
              &aDevice.cast<Device&>().Get(),
              aStream.is_none() ? nullptr : &aStream.cast<Stream&>().GetStream(), aSource)),
          mManager(mOwn.get()), mDevice(aDevice), mStream(aStream)
    {
    }

    // The manager of a stream, which its start and stop use.
    static std::unique_ptr<StateManager> OfStream(const py::object& aStream)
    {
        Stream& lStream = aStream.cast<Stream&>();
        return std::unique_ptr<StateManager>(
            new StateManager(lStream.StateManager(), py::cast(lStream.DevicePointer()), aStream));
    }

    // Holding the GIL (the object's deallocation). The stream's thread may
    // be telling a callback, waiting for the GIL: the callbacks are cleared
    // first, then, without the GIL, a manager of its own unregisters from
    // the stream, and a stream's manager lets go of the callbacks, both of
    // which wait for a notification under way.
    ~StateManager()
    {
        for (const std::unique_ptr<StateCallback>& lCallback : mCallbacks)
        {
            lCallback->Clear();
        }
        try
        {
            WithoutGil(
                [this]
                {
                    if (!mOwn)
                    {
                        for (const std::unique_ptr<StateCallback>& lCallback : mCallbacks)
                        {
                            // NOT_FOUND for the callbacks unregistered already.
                            (void)mManager->UnregisterEventSink(lCallback.get());
                        }
                    }
                    mOwn.reset();
                });
        }
        catch (...)
        {
            // Only a lock that cannot be taken throws; the manager goes either way.
        }
    }
    StateManager(const StateManager&) = delete;
    StateManager& operator=(const StateManager&) = delete;

    void Start()
    {
        LxResult lResult;
        {
            py::gil_scoped_release lRelease;
            lResult = mManager->Start();
        }
        Check(lResult);
    }

    void Stop()
    {
        LxResult lResult;
        {
            py::gil_scoped_release lRelease;
            lResult = mManager->Stop();
        }
        Check(lResult);
    }

    LxAcquisitionState GetState() const { return mManager->GetState(); }
    unsigned int GetSource() const { return mManager->GetSource(); }
    const py::object& GetDevice() const { return mDevice; }
    const py::object& GetStream() const { return mStream; }

    void Register(const py::object& aSelf, const py::object& aCallable)
    {
        if (!PyCallable_Check(aCallable.ptr()))
        {
            throw py::type_error("the callback must be callable");
        }
        for (const std::unique_ptr<StateCallback>& lCallback : mCallbacks)
        {
            if (lCallback->Holds(aCallable))
            {
                Check(LxResult(LxResult::GENERIC_ERROR, "the callback is registered already"));
            }
        }
        mCallbacks.push_back(std::make_unique<StateCallback>(aCallable, aSelf));
        StateCallback* lCallback = mCallbacks.back().get();
        LxResult lResult;
        {
            // A notification under way holds the manager's sink lock while
            // its callback waits for the GIL.
            py::gil_scoped_release lRelease;
            lResult = mManager->RegisterEventSink(lCallback);
        }
        if (!lResult.IsOK())
        {
            lCallback->Clear();
        }
        Check(lResult);
    }

    void Unregister(const py::object& aCallable)
    {
        for (const std::unique_ptr<StateCallback>& lCallback : mCallbacks)
        {
            if (lCallback->Holds(aCallable))
            {
                LxResult lResult;
                {
                    py::gil_scoped_release lRelease;
                    lResult = mManager->UnregisterEventSink(lCallback.get());
                }
                // The sink object itself stays until the manager goes: a
                // callback may unregister itself while it is being told.
                lCallback->Clear();
                Check(lResult);
                return;
            }
        }
        Check(LxResult(LxResult::NOT_FOUND, "the callback is not registered"));
    }

private:
    StateManager(LxAcquisitionStateManager& aManager, py::object aDevice, py::object aStream)
        : mManager(&aManager), mDevice(std::move(aDevice)), mStream(std::move(aStream))
    {
    }

    std::unique_ptr<LxAcquisitionStateManager> mOwn; // null for a stream's manager
    LxAcquisitionStateManager* mManager;
    py::object mDevice;
    py::object mStream;
    std::vector<std::unique_ptr<StateCallback>> mCallbacks; // under the GIL
};

// A statistics parameter as a Python value, or none when it cannot be read.
py::object StatisticValue(LxGenParameterArray& aParameters, LxGenParameter& aParameter)
{
    const LxString lName = aParameter.GetName();
    switch (aParameter.GetType())
    {
    case LxGenTypeInteger:
        if (int64_t lValue = 0; aParameters.GetIntegerValue(lName, lValue).IsOK())
        {
            return py::int_(lValue);
        }
        break;
    case LxGenTypeFloat:
        if (double lValue = 0; aParameters.GetFloatValue(lName, lValue).IsOK())
        {
            return py::float_(lValue);
        }
        break;
    case LxGenTypeEnum:
        if (LxString lValue; aParameters.GetEnumValue(lName, lValue).IsOK())
        {
            return py::str(lValue.GetString());
        }
        break;
    case LxGenTypeBoolean:
        if (bool lValue = false; aParameters.GetBooleanValue(lName, lValue).IsOK())
        {
            return py::bool_(lValue);
        }
        break;
    default:
        break;
    }
    return py::none();
}

// LxStreamInfo with the stream it reads, kept alive.
struct StreamInformation
{
    explicit StreamInformation(const py::object& aStream)
        : mStream(aStream), mRaw(&aStream.cast<Stream&>().GetStream()), mInfo(mRaw)
    {
    }
    py::dict Counters() const;

    py::object mStream;
    LxStream* mRaw;
    LxStreamInfo mInfo;
};

py::dict StreamInformation::Counters() const
{
    LxGenParameterArray& lParameters = *mRaw->GetParameters();
    py::dict lCounters;
    for (uint32_t lIndex = 0; lIndex < lParameters.GetCount(); ++lIndex)
    {
        LxGenParameter* lParameter = lParameters.Get(lIndex);
        LxString lCategory;
        if (lParameter == nullptr || !lParameter->GetCategory(lCategory).IsOK() ||
            lCategory.GetString().find("Statistics") == std::string::npos || !lParameter->IsReadable())
        {
            continue;
        }
        py::object lValue = StatisticValue(lParameters, *lParameter);
        if (!lValue.is_none())
        {
            lCounters[py::str(lParameter->GetName().GetString())] = std::move(lValue);
        }
    }
    return lCounters;
}

} // namespace

void BindAcquisition(py::module_& aModule)
{
    py::enum_<LxAcquisitionState>(aModule, "AcquisitionState", "The acquisition state of a device's source.")
        .value("UNKNOWN", LxAcquisitionStateUnknown)
        .value("UNLOCKED", LxAcquisitionStateUnlocked)
        .value("LOCKED", LxAcquisitionStateLocked);

    py::class_<StateManager>(aModule, "AcquisitionStateManager", R"doc(
Starts and stops acquisition on one source of a device, keeps the resulting
state and tells the registered callbacks. In the counted acquisition modes
("SingleFrame", "SingleFrameReadout", "MultiFrame", "MultiFrameReadout") it
counts the buffers the stream hands out and stops by itself once the expected
frames have arrived; that needs the stream.

A callback is called as callback(manager, state) on the thread that changed
the state: the caller's for start() and stop(), the stream's for the automatic
stop, holding the GIL. A callback may register and unregister callbacks
(itself included); an exception it raises is logged with its traceback to the
"lxapputils" logger and goes no further. The manager keeps the device and the
stream alive.
)doc")
        .def(py::init<const py::object&, const py::object&, unsigned int>(), py::arg("device"),
             py::arg("stream") = py::none(), py::arg("source") = 0, R"doc(
Reads "TLParamsLocked" to learn the current state (UNKNOWN when the feature
is missing or odd).
)doc")
        .def_static("of_stream", &StateManager::OfStream, py::arg("stream"), R"doc(
The manager that a stream starts and stops acquisition with (`with
device.stream() as stream:`), so that its callbacks hear those changes too.
)doc")
        .def("start", &StateManager::Start, R"doc(
Locks the device's stream, tells the callbacks and executes
"AcquisitionStart". Raises StateError when already locked; a failure to
enable the stream is raised when everything after it succeeded.
)doc")
        .def("stop", &StateManager::Stop,
             "Executes \"AcquisitionStop\", unlocks the stream and tells the callbacks, in any state.")
        .def_property_readonly("state", &StateManager::GetState)
        .def_property_readonly("source", &StateManager::GetSource,
                               "The source written to \"SourceSelector\" around each operation.")
        .def_property_readonly("device", &StateManager::GetDevice)
        .def_property_readonly("stream", &StateManager::GetStream)
        .def(
            "register_callback",
            [](const py::object& aSelf, const py::object& aCallable)
            { aSelf.cast<StateManager&>().Register(aSelf, aCallable); },
            py::arg("callback"),
            "Adds a callback(manager, state), told from the next change on. Raises GenericError when it is "
            "registered already.")
        .def("unregister_callback", &StateManager::Unregister, py::arg("callback"),
             "Removes a callback; it is not called again. Raises NotFoundError when it is not registered.");

    py::class_<StreamInformation>(aModule, "StreamInfo", R"doc(
The statistics a stream keeps, as one-line texts for people to read and as a
dict of counters. Reads the stream at each call and never changes it: what
cannot be read shows as "N/A". Any thread. Keeps the stream alive.
)doc")
        .def(py::init<const py::object&>(), py::arg("stream"))
        .def(
            "statistics",
            [](StreamInformation& aSelf, unsigned int aDisplayFps)
            { return std::string(aSelf.mInfo.GetStatistics(aDisplayFps).GetString()); },
            py::arg("display_fps") = 0, py::call_guard<py::gil_scoped_release>(), R"doc(
"GVSP/UDP Stream: 1234 images    29.97 FPS    123.46 Mbps     Display: 30 FPS";
display_fps is the rate the application shows images at (DisplayThread.fps).
The rates stay "N/A" until two images came.
)doc")
        .def(
            "warnings",
            [](StreamInformation& aSelf, bool aReallocated)
            { return std::string(aSelf.mInfo.GetWarnings(aReallocated).GetString()); },
            py::arg("buffers_reallocated") = false, py::call_guard<py::gil_scoped_release>(),
            "\"Warnings: resends, device dropped images\", or \"Warnings: N/A\".")
        .def(
            "errors",
            [](StreamInformation& aSelf) { return std::string(aSelf.mInfo.GetErrors().GetString()); },
            py::call_guard<py::gil_scoped_release>(), "\"Error count: 0    Last error: N/A\".")
        .def("counters", &StreamInformation::Counters, R"doc(
The stream's statistics parameters that can be read now, by name
("BlockCount", "AcquisitionRate", "ErrorCount", "LastError", ...): int, float,
or str for enumerations.
)doc");
}

} // namespace LxPython
