/*
 * Lets Python classes derive from LxDisplayThread: the virtual callbacks, run by the display
 * thread, take the GIL and call the Python overrides, while start, stop and wait release the GIL
 * as they block. PrepareRun has to come before a run starts; it stores which callbacks are
 * overridden and which chunk features frames use, for the display thread to read. The other shared
 * state is mClosing, which ends the lookup of overrides, and mLatestHolder, which keeps a thread
 * from stopping or awaiting a display thread that waits for the frame it holds.
 */
#include "Library/PythonDisplayThread.h"

#include "Device.h"
#include "Errors.h"
#include "Frame.h"
#include "Gil.h"
#include "Library/Callback.h"
#include "Library/ExitStop.h"
#include "Library/Library.h"
#include "Stream.h"

#include <LxAppUtils/LxDisplayThread.h>
#include <LxSdk/LxDevice.h>
#include <LxSdk/LxProperty.h>
#include <LxSdk/LxStream.h>
#include <LxSdk/LxTapFilter.h>

#include <pybind11/stl.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace LxPython
{

namespace py = pybind11;

namespace
{

// Indexed by Callback, as are kCallbackPlaces and mOverridden, so the order must match the values
// of that enum. The texts must equal the method names bound below, since overrides are looked up
// by them.
constexpr std::array<const char*, 5> kCallbackNames = {
    "on_buffer_retrieved", "on_buffer_display", "on_buffer_done", "on_buffer_log", "on_buffer_text_overlay"};
// The same order as kCallbackNames; CallPython gets these as the place to name when a callback
// raises.
constexpr std::array<const char*, 5> kCallbackPlaces = {
    "DisplayThread.on_buffer_retrieved", "DisplayThread.on_buffer_display", "DisplayThread.on_buffer_done",
    "DisplayThread.on_buffer_log", "DisplayThread.on_buffer_text_overlay"};

// The default callbacks, for a Python override that calls super().
void Ignore(LxDisplayThread&, const py::object&) {}

// `with display.latest_frame() as frame:`
class LatestFrame
{
public:
    // Holds the Python object, so the display thread cannot be destroyed while a with block has
    // its frame.
    explicit LatestFrame(py::object aDisplay) : mDisplay(std::move(aDisplay)) {}
    std::shared_ptr<Frame> Enter()
    {
        // A second entry would overwrite mFrame, and Exit would then give back only one of two
        // borrowed buffers. The flag is set before the frame is fetched, so an entry that yielded
        // None uses the object up as well.
        if (mEntered)
        {
            throw py::value_error("latest_frame() is entered once");
        }
        mEntered = true;
        mFrame = Thread().BeginLatest();
        return mFrame;
    }
    void Exit(const py::args&)
    {
        // Moving leaves mFrame empty, so a repeated exit does nothing. It is also empty when there
        // was no latest frame; no buffer was borrowed then and none may be released.
        if (const std::shared_ptr<Frame> lFrame = std::move(mFrame))
        {
            Thread().EndLatest(*lFrame);
        }
    }

private:
    PythonDisplayThread& Thread() { return PythonDisplayThread::Of(mDisplay.cast<LxDisplayThread&>()); }

    py::object mDisplay;
    std::shared_ptr<Frame> mFrame;
    bool mEntered = false;
};

py::dict SettingsDict(LxDisplayThread& aThread)
{
    LxPropertyList lList;
    {
        // Only the C++ list is filled without the GIL; the dict is built from it once the GIL is
        // back.
        py::gil_scoped_release lRelease;
        // Saving into a property list always succeeds.
        (void)aThread.Save(lList);
    }
    py::dict lSettings;
    for (uint32_t lIndex = 0; lIndex < lList.GetSize(); ++lIndex)
    {
        const LxProperty* lProperty = lList.GetProperty(lIndex);
        lSettings[py::str(lProperty->GetName().GetString())] = py::str(lProperty->GetValue().GetString());
    }
    return lSettings;
}

void LoadSettings(LxDisplayThread& aThread, const std::map<std::string, std::string>& aSettings)
{
    LxPropertyList lList;
    // Python texts have already been converted to std::string by pybind11, and the list is
    // complete before the GIL is released, so Load works on C++ data alone.
    for (const auto& [lName, lValue] : aSettings)
    {
        lList.Add(LxProperty(LxString(lName), LxString(lValue)));
    }
    py::gil_scoped_release lRelease;
    // Loading from a property list always succeeds; what does not parse keeps its value.
    (void)aThread.Load(lList);
}

// LxTapGeometryUnknown stands for no reconstruction and reads as None, which SetTapGeometryName
// turns back into the same value.
std::optional<std::string> TapGeometryName(const LxDisplayThread& aThread)
{
    const LxTapGeometryEnum lGeometry = aThread.GetTapGeometry();
    if (lGeometry == LxTapGeometryUnknown)
    {
        return std::nullopt;
    }
    return std::string(LxTapFilter::GetGeometryName(lGeometry).GetString());
}

void SetTapGeometryName(LxDisplayThread& aThread, const std::optional<std::string>& aName)
{
    if (!aName)
    {
        aThread.SetTapGeometry(LxTapGeometryUnknown);
        return;
    }
    // An unknown name gives the same value that means no reconstruction. Without the test below, a
    // misspelled geometry would silently turn reconstruction off; so only None does that, and a
    // wrong name raises ValueError and leaves the setting alone.
    const LxTapGeometryEnum lGeometry = LxTapFilter::GetGeometryFromName(LxString(*aName));
    if (lGeometry == LxTapGeometryUnknown)
    {
        throw py::value_error("unknown tap geometry '" + *aName + "' (names look like 'Geometry_2XE_1Y')");
    }
    aThread.SetTapGeometry(lGeometry);
}

} // namespace

// The display thread may be waiting for the GIL in a callback, so the stop
// runs without it; mClosing keeps that thread from looking up the object's
// Python methods meanwhile.
PythonDisplayThread::~PythonDisplayThread()
{
    // Stored while this thread still holds the GIL. Override reads it under the GIL, so no lookup
    // can begin after this, and none can take a new reference to an object that is already being
    // deallocated.
    mClosing.store(true);
    try
    {
        // The thread has to end here, not in the base class: it calls this class's virtual
        // functions and reads its members, which are gone once this destructor is done.
        WithoutGil(
            [this]
            {
                // Only a Stop from the display thread fails, and this is not it.
                (void)Stop(true);
                ExitStops::Get().Remove(this);
            });
    }
    catch (...)
    {
        // Only a lock that cannot be taken throws; the base class stops a thread that still runs.
    }
}

// Needs the GIL and a thread that is not running. StartOn and CameraGroup's AddCamera both call
// it, so a display thread run by a group gets its overrides too.
void PythonDisplayThread::PrepareRun(LxGenParameterArray* aChunkFeatures)
{
    for (size_t lIndex = 0; lIndex < kCallbackCount; ++lIndex)
    {
        // get_override gives an empty function when the name still leads to the bound default, so
        // the flag is true only for a method that Python replaced. The pointer is cast to
        // LxDisplayThread because that is the type registered with pybind11.
        mOverridden[lIndex].store(static_cast<bool>(
            py::get_override(static_cast<const LxDisplayThread*>(this), kCallbackNames[lIndex])));
    }
    // Null when the run was started without chunk features; frames are then made without them. The
    // array belongs to the stream's device, so it is valid only while that device is.
    mChunkFeatures.store(aChunkFeatures);
}

void PythonDisplayThread::StartOn(const py::object& aStream, bool aChunkFeatures)
{
    Stream& lStream = aStream.cast<Stream&>();
    LxPipeline* lPipeline = &lStream.Pipeline();
    LxGenParameterArray* lFeatures = aChunkFeatures ? &lStream.GetDevice().Parameters() : nullptr;
    // Comes before PrepareRun, so a refused start leaves the flags and features of the current run
    // as they are.
    if (IsRunning())
    {
        Check(LxResult(LxResult::STATE_ERROR, "the display thread runs already"));
    }
    PrepareRun(lFeatures);
    LxResult lResult;
    {
        py::gil_scoped_release lRelease;
        lResult = Start(lPipeline, lFeatures);
        if (lResult.IsOK())
        {
            // The entry refers to this object by a plain pointer; StopFromPython, once the thread
            // has ended, and the destructor remove it.
            ExitStops::Get().Add(this, [this] { (void)Stop(true); });
        }
    }
    // Throws when the start failed, so mStream changes only for a run that really began.
    Check(lResult);
    // The pipeline must outlive the run: its stream object stays alive.
    mStream = aStream;
}

void PythonDisplayThread::StopFromPython(bool aWait)
{
    // While this thread holds the latest frame, the display thread waits at its next use of it.
    // Waiting here for that thread to end would leave both waiting for each other. The refusal
    // applies without wait too.
    RefuseWhileHoldingLatest("stop");
    LxResult lResult;
    {
        py::gil_scoped_release lRelease;
        lResult = Stop(aWait);
        // Without wait the thread may still be working on its buffers, so the exit entry and the
        // stream have to stay. After stop(False) both are kept, and a later stop() with wait
        // clears them.
        if (lResult.IsOK() && aWait && !IsRunning())
        {
            ExitStops::Get().Remove(this);
        }
    }
    Check(lResult);
    // Asked again now that the GIL is back: another Python thread may have started a new run
    // meanwhile, and its stream must not be dropped.
    if (aWait && !IsRunning())
    {
        mStream = py::none();
    }
}

// Only waits: mStream and the exit entry stay after the run has ended, until a stop with wait or
// the destructor clears them, or a new start replaces the stream.
void PythonDisplayThread::WaitFromPython()
{
    RefuseWhileHoldingLatest("wait for");
    LxResult lResult;
    {
        py::gil_scoped_release lRelease;
        lResult = WaitComplete();
    }
    Check(lResult);
}

std::shared_ptr<Frame> PythonDisplayThread::BeginLatest()
{
    LxBuffer* lBuffer = nullptr;
    {
        // The display thread may be in on_buffer_text_overlay, holding the display mutex and
        // waiting for the GIL. Waiting here for the buffer with the GIL held would block both
        // threads.
        py::gil_scoped_release lRelease;
        lBuffer = RetrieveLatestBuffer();
    }
    // Nothing was borrowed, so the holder stays unset and EndLatest must not be called;
    // LatestFrame passes the null on as None.
    if (lBuffer == nullptr)
    {
        return nullptr;
    }
    // Lets RefuseWhileHoldingLatest recognise this thread. A stop from another thread is not
    // refused; it waits until the frame is given back.
    mLatestHolder.store(std::this_thread::get_id());
    return Frame::Borrow(lBuffer, mChunkFeatures.load());
}

void PythonDisplayThread::EndLatest(Frame& aFrame)
{
    // Expired while the buffer is still held: Python code may have kept the frame object, and it
    // must not reach the buffer once the display thread can use it again.
    aFrame.Expire();
    // Cleared before the buffer is released. As soon as it is free another thread may borrow it
    // and store its own id, which a later clearing here would wipe out.
    mLatestHolder.store(std::thread::id());
    py::gil_scoped_release lRelease;
    ReleaseLatestBuffer();
}

// This and the four callbacks after it run on the display thread without the GIL. They only choose
// the index; CallWithFrame and CallWithText decide whether Python is entered at all.
void PythonDisplayThread::OnBufferRetrieved(LxBuffer* aBuffer)
{
    CallWithFrame(kRetrieved, aBuffer);
}

void PythonDisplayThread::OnBufferDisplay(LxBuffer* aBuffer)
{
    CallWithFrame(kDisplay, aBuffer);
}

void PythonDisplayThread::OnBufferDone(LxBuffer* aBuffer)
{
    CallWithFrame(kDone, aBuffer);
}

void PythonDisplayThread::OnBufferLog(const LxString& aLog)
{
    CallWithText(kLog, aLog);
}

// Called with the display mutex held, so the override delays a thread that wants the latest frame
// for as long as it runs.
void PythonDisplayThread::OnBufferTextOverlay(const LxString& aOverlay)
{
    CallWithText(kTextOverlay, aOverlay);
}

// The Python override, bound to the object, or none while the object is
// being destroyed. GIL held. The override holds the object: LetGo lets go
// of it.
py::function PythonDisplayThread::Override(Callback aCallback) const
{
    // The empty function tests as false, which makes both callers skip the call.
    if (mClosing.load())
    {
        return py::function();
    }
    // Looked up at each call and not kept as a member: a stored bound method would hold its own
    // object, which could then never be dropped.
    return py::get_override(static_cast<const LxDisplayThread*>(this), kCallbackNames[aCallback]);
}

void PythonDisplayThread::CallWithFrame(Callback aCallback, LxBuffer* aBuffer)
{
    // Tested before the GIL is taken, so a callback that Python does not override costs no wait
    // for other Python threads. The flags are written before the run starts, so relaxed order is
    // enough.
    if (!mOverridden[aCallback].load(std::memory_order_relaxed) || aBuffer == nullptr)
    {
        return;
    }
    py::gil_scoped_acquire lGil;
    py::function lOverride = Override(aCallback);
    if (lOverride)
    {
        {
            // The inner scope ends the borrowed frame, still under the GIL, before LetGo may give
            // up the last reference to this object.
            const BorrowedFrame lFrame(aBuffer, mChunkFeatures.load());
            CallPython(kCallbackPlaces[aCallback], lOverride, lFrame.Object());
        }
        LetGo(std::move(lOverride));
    }
}

void PythonDisplayThread::CallWithText(Callback aCallback, const LxString& aText)
{
    // The same steps as CallWithFrame, without a frame to borrow. An empty text is passed on like
    // any other.
    if (!mOverridden[aCallback].load(std::memory_order_relaxed))
    {
        return;
    }
    py::gil_scoped_acquire lGil;
    py::function lOverride = Override(aCallback);
    if (lOverride)
    {
        CallPython(kCallbackPlaces[aCallback], lOverride, std::string(aText.GetString()));
        LetGo(std::move(lOverride));
    }
}

void PythonDisplayThread::LetGo(py::function aOverride)
{
    // A method holds its object; a function put on the instance does not.
    py::object lSelf = py::getattr(aOverride, "__self__", py::none());
    // A plain function set on the instance has no __self__, so it does not keep this object alive,
    // and giving back the function itself is enough.
    if (lSelf.is_none())
    {
        (void)ReleaseFromLibraryThread(std::move(aOverride));
        return;
    }
    // The method holds a reference to the object besides lSelf. When the program has dropped its
    // own, there are two; letting the method go leaves one, and only then can
    // ReleaseFromLibraryThread see that lSelf is the last.
    aOverride = py::function();
    // Only this thread holds the object: the program has dropped it. It ends
    // on Python's main thread, and no callback looks it up again meanwhile
    // (each lookup would hold it once more).
    if (ReleaseFromLibraryThread(std::move(lSelf)))
    {
        mClosing.store(true);
    }
}

void PythonDisplayThread::RefuseWhileHoldingLatest(const char* aWhat) const
{
    // With no frame held the stored id is the default one, which equals no running thread's id, so
    // the test then fails for each caller.
    if (mLatestHolder.load() == std::this_thread::get_id())
    {
        // aWhat completes the sentence: 'wait for' gives 'cannot wait for the display thread while
        // holding its latest frame'.
        Check(LxResult(
            LxResult::STATE_ERROR,
            LxString(std::string("cannot ") + aWhat + " the display thread while holding its latest frame")));
    }
}

void BindDisplayThread(py::module_& aModule)
{
    py::enum_<LxDeinterlacingType>(aModule, "Deinterlacing",
                                   "How the display thread turns interlaced fields into frames.")
        .value("DISABLED", LxDeinterlacingDisabled)
        .value("WEAVING_HALF", LxDeinterlacingWeavingHalf)
        .value("WEAVING_FULL", LxDeinterlacingWeavingFull)
        .value("BLENDING", LxDeinterlacingBlending)
        .value("LINE_DOUBLING", LxDeinterlacingLineDoubling);

    // Bound without a constructor, so Python code gets one only from latest_frame().
    py::class_<LatestFrame>(aModule, "LatestFrame", "The context of DisplayThread.latest_frame().")
        .def("__enter__", &LatestFrame::Enter)
        .def("__exit__", &LatestFrame::Exit);

    // init_alias creates a PythonDisplayThread even when Python uses DisplayThread itself and
    // derives nothing; PythonDisplayThread::Of relies on that. The callbacks are bound to Ignore
    // and not to the virtual functions, since super().on_buffer_done(frame) would otherwise
    // dispatch back to the override that called it.
    py::class_<LxDisplayThread, PythonDisplayThread>(aModule, "DisplayThread", R"doc(
A thread that takes the buffers of a stream's pipeline, rebuilds chunk-data
images, deinterlaces and reconstructs taps, limits what is shown to a target
rate, and hands every buffer to the callbacks below. Derive from it and
override the callbacks you need.

Per buffer the callbacks come in this order: on_buffer_retrieved, then zero
to two on_buffer_log, then (for a frame that is due) on_buffer_text_overlay
and on_buffer_display, then on_buffer_done. Failed buffers go back to the
pipeline right after the log unless keep_partial_images is on.

Threads: every callback runs on the display thread (named "Display Thread"),
holding the GIL. The frame a callback gets is valid only during the call
(copy its array to keep the pixels). An exception raised in a callback is
logged with its traceback to the "lxapputils" logger and the thread goes on.
Which callbacks a class overrides is looked up at start().

Run the thread on a stream that nothing else takes frames from (do not
iterate stream.frames() meanwhile). Dropping the object stops the thread; so
does the interpreter's exit. The settings take effect from the next buffer
and survive restarts.
)doc")
        .def(py::init_alias<>())
        .def(
            "start",
            [](LxDisplayThread& aSelf, const py::object& aStream, bool aChunkFeatures)
            { PythonDisplayThread::Of(aSelf).StartOn(aStream, aChunkFeatures); },
            py::arg("stream"), py::arg("chunk_features") = true, R"doc(
Starts the thread on the stream's pipeline. With chunk_features, the chunk
data of each buffer is bound to the device's chunk features while it is
processed (for the text overlay and chunk-data images). Raises StateError
while the thread runs. Any thread but the display thread.
)doc")
        .def(
            "stop",
            [](LxDisplayThread& aSelf, bool aWait) { PythonDisplayThread::Of(aSelf).StopFromPython(aWait); },
            py::arg("wait") = true, R"doc(
Asks the thread to end; with wait, returns once every buffer went back to
the pipeline (without the GIL, so callbacks finish meanwhile). Returns
promptly even while the pipeline delivers nothing. Raises StateError from
the display thread with wait, and while this thread holds latest_frame().
)doc")
        .def(
            "wait_complete", [](LxDisplayThread& aSelf) { PythonDisplayThread::Of(aSelf).WaitFromPython(); },
            "Waits (without the GIL) for the end of the current run. Not from the display thread.")
        .def_property_readonly("running", &LxDisplayThread::IsRunning)
        .def_property(
            "priority", &LxDisplayThread::GetPriority,
            [](LxDisplayThread& aSelf, unsigned int aPriority) { Check(aSelf.SetPriority(aPriority)); },
            "The thread's priority on the runtime's scale.")
        .def_property_readonly("fps", &LxDisplayThread::GetFPS, py::call_guard<py::gil_scoped_release>(),
                               "The achieved display rate, over the last 60 frames shown.")
        .def_property("target_fps", &LxDisplayThread::GetTargetFPS, &LxDisplayThread::SetTargetFPS,
                      "Frames per second to show (30 by default); 0 shows nothing.")
        .def_property("vsync", &LxDisplayThread::GetVSyncEnabled, &LxDisplayThread::SetVSyncEnabled,
                      "Kept and saved for the application's renderer; the thread does not use it.")
        .def_property("keep_partial_images", &LxDisplayThread::GetKeepPartialImagesEnabled,
                      &LxDisplayThread::SetKeepPartialImagesEnabled,
                      "Process buffers whose operation failed instead of dropping them.")
        .def_property("buffer_log_errors", &LxDisplayThread::GetBufferLogErrorEnabled,
                      &LxDisplayThread::SetBufferLogErrorEnabled,
                      "Log failed buffers and missing block IDs through on_buffer_log.")
        .def_property("buffer_log_all", &LxDisplayThread::GetBufferLogAllEnabled,
                      &LxDisplayThread::SetBufferLogAllEnabled, "Log every buffer through on_buffer_log.")
        .def_property("chunk_log", &LxDisplayThread::GetChunkLogEnabled, &LxDisplayThread::SetChunkLogEnabled,
                      "Add the chunks, with a dump of their first 64 bytes, to logged buffers.")
        .def_property("display_chunk_data", &LxDisplayThread::GetDisplayChunkDataEnabled,
                      &LxDisplayThread::SetDisplayChunkDataEnabled,
                      "Build the text overlay from the chunk features of each buffer.")
        .def_property("deinterlacing", &LxDisplayThread::GetDeinterlacing, &LxDisplayThread::SetDeinterlacing,
                      "How interlaced fields become frames (Deinterlacing.WEAVING_HALF by default).")
        .def_property("tap_geometry", &TapGeometryName, &SetTapGeometryName,
                      "The tap geometry to reconstruct ('Geometry_2XE_1Y', ...), None for none.")
        .def("save", &SettingsDict, R"doc(
The persisted settings as a dict of texts ("vsyncenabled",
"keeppartialimagesenabled", "displaychunkdata", "targetframerate",
"deinterlacing"), for ConfigurationWriter.store.
)doc")
        .def("load", &LoadSettings, py::arg("settings"),
             "Takes over the settings found in a dict that save() gave; a value that does not parse is "
             "ignored.")
        .def("reset_statistics", &LxDisplayThread::ResetStatistics, py::call_guard<py::gil_scoped_release>(),
             "Forgets the block-ID history and restarts the display rate.")
        .def(
            "latest_frame", [](py::object aSelf) { return LatestFrame(std::move(aSelf)); }, R"doc(
`with display.latest_frame() as frame:` borrows the latest frame shown (None
before the first) from any thread. While it is held the display thread waits
at its next use of the frame: keep the block short, and do not stop the
thread inside it.
)doc")
        .def("on_buffer_retrieved", &Ignore, py::arg("frame"),
             "Every buffer as the pipeline delivered it, before anything else.")
        .def("on_buffer_display", &Ignore, py::arg("frame"),
             "The frame to show: the buffer, or the frame the thread rebuilt from it.")
        .def("on_buffer_done", &Ignore, py::arg("frame"),
             "Last, for every processed buffer (the same frame as on_buffer_display).")
        .def("on_buffer_log", &Ignore, py::arg("text"), "A buffer log text or a missing-blocks text.")
        .def("on_buffer_text_overlay", &Ignore, py::arg("text"), R"doc(
The overlay text, just before on_buffer_display. Runs holding the display
mutex: it must not wait for a thread that wants latest_frame().
)doc");
}

} // namespace LxPython
