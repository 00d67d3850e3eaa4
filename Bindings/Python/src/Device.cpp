/*
 * Lists and opens cameras for Python and wraps each opened one in a Device that keeps track of its
 * streams. One process-wide enumeration, guarded by its own mutex, serves both module functions;
 * they call it with the GIL released and turn its LxResult into a warning or an exception once
 * they hold the GIL again. A Device keeps weak references to the streams it creates, so that
 * closing it can close those still alive before it disconnects the camera. Its open flag changes
 * once, from true to false, while the wrapped device stays allocated until the Device itself is
 * destroyed.
 */
#include "Device.h"

#include "Errors.h"
#include "Gil.h"
#include "Stream.h"

#include <LxVirtualCamera/LxVirtualDeviceBackend.h>
#ifdef LXPY_HAVE_ARAVIS
#include <LxAravis/LxAravisBackend.h>
#endif

#include <pybind11/stl.h>

#include <string>

namespace py = pybind11;

namespace LxPython
{

namespace
{

// The cameras of every backend, as lxview knows them. An enumeration is
// used by one thread at a time; it lives as long as the process, since the
// devices it opened may (the interpreter ends in any order).
class Enumeration
{
public:
    // Both callers come here without the GIL, so a thread that waits while another builds the
    // object does not hold up the interpreter.
    static Enumeration& Get()
    {
        static Enumeration* sEnumeration = new Enumeration();
        return *sEnumeration;
    }

    // Appends to aDevices even when Update fails, so the caller gets what was found along with the
    // failed result. The lock covers both the update and the copying, as another thread's update
    // could otherwise change the list between them.
    LxResult List(std::vector<LxDeviceInfo>& aDevices)
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        const LxResult lResult = mEnumeration.Update();
        for (uint32_t lIndex = 0; lIndex < mEnumeration.GetCount(); ++lIndex)
        {
            aDevices.push_back(*mEnumeration.GetDeviceInfo(lIndex));
        }
        return lResult;
    }

    LxResult Open(const std::string& aName, std::unique_ptr<LxDevice>& aDevice, LxDeviceInfo& aInfo)
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        return mEnumeration.Open(LxString(aName), aDevice, &aInfo);
    }

private:
    Enumeration()
    {
        (void)mEnumeration.AddBackend(LxCreateVirtualDeviceBackend());
#ifdef LXPY_HAVE_ARAVIS
        (void)mEnumeration.AddBackend(LxCreateAravisDeviceBackend());
#endif
    }

    std::mutex mMutex; // one user of the enumeration at a time
    LxDeviceEnumeration mEnumeration;
};

std::string InfoRepr(const LxDeviceInfo& aInfo)
{
    std::string lText = "<DeviceInfo " + aInfo.mID.GetString() + ": " + aInfo.mVendor.GetString() + " " +
                        aInfo.mModel.GetString() + ", " + LxTransportTypeName(aInfo.mTransport);
    if (!aInfo.mAddress.IsEmpty())
    {
        lText += " at " + aInfo.mAddress.GetString();
    }
    return lText + ">";
}

} // namespace

// aDevice must be non-null and already connected: mOpen starts as true without a check, and Get
// and Close dereference the pointer.
Device::Device(std::unique_ptr<LxDevice> aDevice, const LxDeviceInfo& aInfo)
    : mDevice(std::move(aDevice)), mInfo(aInfo)
{
}

Device::~Device()
{
    try
    {
        // Close works on this directly; shared_from_this would throw here, as the last shared
        // pointer is already gone. No exception may leave a destructor, since that would end the
        // process.
        WithoutGil([this]() { Close(); });
    }
    catch (...)
    {
        // Only a lock that cannot be taken throws; the device goes either way.
    }
}

bool Device::IsOpen() const
{
    // Python reaches this with the GIL held, so code that holds mMutex must never wait for the
    // GIL, or the two threads would block each other. The answer is a snapshot: another thread may
    // close the device right after.
    std::lock_guard<std::mutex> lLock(mMutex);
    return mOpen;
}

LxDevice& Device::Get()
{
    if (!IsOpen())
    {
        ThrowResult(LxResult(LxResult::NOT_CONNECTED,
                             LxString("the device '" + mInfo.mID.GetString() + "' is closed")));
    }
    // The reference stays valid after a later Close, which disconnects the device but does not
    // reset mDevice.
    return *mDevice;
}

LxGenParameterArray& Device::Parameters()
{
    return *Get().GetParameters();
}

std::shared_ptr<Stream> Device::CreateStream(uint32_t aBuffers)
{
    // Called only for its exception when the device is closed.
    Get();
    if (aBuffers == 0)
    {
        ThrowResult(LxResult(LxResult::INVALID_PARAMETER, "a stream needs at least one buffer"), "buffers");
    }
    LxResult lResult;
    std::shared_ptr<Stream> lStream;
    WithoutGil(
        [&]()
        {
            // The constructor reports failure through lResult instead of raising, because the GIL
            // is released here; Check raises below, once it is held again.
            lStream = std::make_shared<Stream>(shared_from_this(), aBuffers, lResult);
            if (lResult.IsOK())
            {
                std::lock_guard<std::mutex> lLock(mMutex);
                // Drops the entries of streams that are gone, so that a program that opens one
                // stream after another does not make the list grow without end.
                std::erase_if(mStreams,
                              [](const std::weak_ptr<Stream>& aStream) { return aStream.expired(); });
                // Kept as a weak pointer: the stream holds this device by a shared one, and a
                // strong pointer back would keep both alive for ever.
                mStreams.push_back(lStream);
            }
        });
    Check(lResult, "stream");
    return lStream;
}

void Device::Close()
{
    std::vector<std::weak_ptr<Stream>> lStreams;
    {
        std::lock_guard<std::mutex> lLock(mMutex);
        if (!mOpen)
        {
            return;
        }
        // Set under the lock, so a single caller goes on to close the streams and disconnect; a
        // second one returns at once, perhaps before the first has finished.
        mOpen = false;
        lStreams.swap(mStreams);
    }
    // Runs on the swapped-out list without mMutex, as closing a stream may take time and the mutex
    // is not recursive: a call to IsOpen from in here would deadlock if it were still held.
    for (const std::weak_ptr<Stream>& lWeak : lStreams)
    {
        if (std::shared_ptr<Stream> lStream = lWeak.lock())
        {
            // Closing on the way out: a stream that fails to stop has nobody to tell.
            (void)lStream->Close();
        }
    }
    // Comes after the streams, which need the connection to stop in order; a camera that is
    // already lost is left alone.
    if (mDevice->IsConnected())
    {
        // The same: the device is going away either way.
        (void)mDevice->Disconnect();
    }
}

void BindDevices(py::module_& aModule)
{
    py::class_<LxDeviceInfo>(aModule, "DeviceInfo",
                             "One camera as its backend found it; texts it does not report are empty.")
        .def_property_readonly(
            "id", [](const LxDeviceInfo& aInfo) { return aInfo.mID.GetString(); },
            "Unique among the cameras of every backend; what open() takes first.")
        .def_property_readonly("vendor", [](const LxDeviceInfo& aInfo) { return aInfo.mVendor.GetString(); })
        .def_property_readonly("model", [](const LxDeviceInfo& aInfo) { return aInfo.mModel.GetString(); })
        .def_property_readonly("serial",
                               [](const LxDeviceInfo& aInfo) { return aInfo.mSerialNumber.GetString(); })
        .def_property_readonly("user_name",
                               [](const LxDeviceInfo& aInfo) { return aInfo.mUserName.GetString(); })
        .def_property_readonly(
            "transport",
            [](const LxDeviceInfo& aInfo) { return std::string(LxTransportTypeName(aInfo.mTransport)); },
            "\"virtual\", \"GigE Vision\" or \"USB3 Vision\".")
        .def_property_readonly(
            "address", [](const LxDeviceInfo& aInfo) { return aInfo.mAddress.GetString(); },
            "IP address (GigE Vision), bus address (USB3 Vision), empty for the virtual camera.")
        .def("__repr__", &InfoRepr);

    // The shared_ptr holder is required: features and stream() call shared_from_this, which throws
    // for an object that no shared pointer owns.
    py::class_<Device, std::shared_ptr<Device>>(aModule, "Device",
                                                "An open camera. Use it from any thread; close() (or the "
                                                "end of 'with') closes its streams and disconnects it.")
        .def_property_readonly("info", &Device::Info)
        .def_property_readonly("id", [](const Device& aDevice) { return aDevice.Info().mID.GetString(); })
        .def_property_readonly("is_open", &Device::IsOpen)
        .def_property_readonly(
            "features", [](Device& aDevice) { return Features(aDevice.shared_from_this()); },
            "The camera's features (lxapputils.Features).")
        .def("stream", &Device::CreateStream, py::arg("buffers") = 16,
             "A stream of the device with a pipeline of 'buffers' buffers, opened but not started: use it "
             "in a 'with' block, which starts the pipeline and acquisition and stops both at its end.")
        .def(
            "close", [](Device& aDevice) { WithoutGil([&aDevice]() { aDevice.Close(); }); },
            "Closes the device's streams (frames already retrieved stay valid), then disconnects. "
            "Idempotent.")
        .def("__enter__", [](py::object aSelf) { return aSelf; })
        .def("__exit__",
             [](Device& aDevice, const py::args&) { WithoutGil([&aDevice]() { aDevice.Close(); }); })
        .def("__repr__",
             [](const Device& aDevice) {
                 return "<Device " + aDevice.Info().mID.GetString() + (aDevice.IsOpen() ? "" : " (closed)") +
                        ">";
             });

    aModule.def(
        "devices",
        []()
        {
            std::vector<LxDeviceInfo> lDevices;
            LxResult lResult;
            WithoutGil([&]() { lResult = Enumeration::Get().List(lDevices); });
            if (lResult.IsFailure())
            {
                // The cameras of the backends that answered are still listed.
                const std::string lText =
                    "a camera backend failed to list its cameras: " + lResult.GetCodeString().GetString() +
                    " " + lResult.GetDescription().GetString();
                // A warning filter can turn the warning into an exception; the call then returns
                // non-zero with the Python error set, which has to be thrown on instead of
                // returning the list.
                if (PyErr_WarnEx(PyExc_RuntimeWarning, lText.c_str(), 1) != 0)
                {
                    throw py::error_already_set();
                }
            }
            return lDevices;
        },
        "Every camera of every backend (the virtual camera, Aravis). Discovering GigE Vision cameras "
        "sends broadcasts on every network interface. Releases the GIL; a backend that fails is reported "
        "as a RuntimeWarning and the others' cameras are listed.");

    aModule.def(
        "open",
        [](const std::string& aName)
        {
            std::unique_ptr<LxDevice> lDevice;
            LxDeviceInfo lInfo;
            LxResult lResult;
            WithoutGil([&]() { lResult = Enumeration::Get().Open(aName, lDevice, lInfo); });
            // Raises before the Device is made, so that one is never built around a device that
            // failed to open.
            Check(lResult, "open");
            return std::make_shared<Device>(std::move(lDevice), lInfo);
        },
        py::arg("name"),
        "Opens a camera by what lxview's --device takes: an ID of devices(), \"virtual\", a serial "
        "number, an address (\"192.168.1.10\", \"gev://192.168.1.10\", \"u3v://SERIAL\") or a user name. "
        "NotFoundError when none matches, InvalidParameterError when several do, AccessDeniedError when "
        "another program controls it. Releases the GIL.");
}

} // namespace LxPython
