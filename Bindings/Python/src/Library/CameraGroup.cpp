/*
 * Binds LxCameraGroup to Python: a wrapper owns the native group, holds the Python stream and
 * display objects whose raw pointers the group was given, and turns the group's events into calls
 * of Python callables. Adding a camera, starting, stopping and triggering go into the group with
 * the GIL released, because a thread of the group may need the GIL to deliver an event before the
 * call can return. Events come back through the sink, which takes the GIL and calls the callable
 * set for them. Failed results are raised only after the GIL is held again.
 */
#include "Device.h"
#include "Errors.h"
#include "Gil.h"
#include "Library/Callback.h"
#include "Library/ExitStop.h"
#include "Library/Library.h"
#include "Library/PythonDisplayThread.h"
#include "Stream.h"

#include <LxAppUtils/LxCameraGroup.h>
#include <LxSdk/LxPipeline.h>

#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LxPython
{

namespace py = pybind11;

namespace
{

// Tells the Python callbacks of a group, on whichever thread the group
// tells its sink, holding the GIL.
class GroupCallbacks : public LxCameraGroupEventSink
{
public:
    // pybind11 copies an lvalue that is passed as a call argument, so the set the callback gets is
    // its own object and does not point at aSet, which is valid only for this sink call.
    void OnSetClosed(const LxCameraGroupSet& aSet) override
    {
        // Declared before lCallback: locals are destroyed in reverse order, so a reference that
        // lCallback still holds is dropped while the GIL is held.
        py::gil_scoped_acquire lGil;
        // Held for the call: the callback may replace itself.
        py::object lCallback = mOnSetClosed;
        // The members start as None and are never left null, so None is the one value that means
        // no callback. The destructor sets them back to None, which makes an event that gets the
        // GIL after that do nothing here.
        if (!lCallback.is_none())
        {
            CallPython("CameraGroup.on_set_closed", lCallback, aSet);
            (void)ReleaseFromLibraryThread(std::move(lCallback));
        }
    }

    // The name becomes a std::string so that pybind11 can hand it over as a str. A name that is
    // not valid UTF-8 fails in that conversion, which happens inside CallPython: it is logged like
    // an exception of the callback and the callback is not run.
    void OnCameraEnded(uint32_t aCamera, const LxString& aName) override
    {
        py::gil_scoped_acquire lGil;
        py::object lCallback = mOnCameraEnded;
        if (!lCallback.is_none())
        {
            CallPython("CameraGroup.on_camera_ended", lCallback, aCamera, std::string(aName.GetString()));
            (void)ReleaseFromLibraryThread(std::move(lCallback));
        }
    }

    // The one event whose outcome goes back to the group. Only an exception counts as failure:
    // CallPython drops the callable's return value, so a callback that returns False still gives
    // an OK result, while one that raises gives GENERIC_ERROR.
    LxResult OnCameraReopened(uint32_t aCamera, const LxString& aName, uint64_t aGapUs) override
    {
        py::gil_scoped_acquire lGil;
        py::object lCallback = mOnCameraReopened;
        // Starts as true so that a group without this callback reports success and the camera
        // rejoins with the settings it has.
        bool lReturned = true;
        if (!lCallback.is_none())
        {
            lReturned = CallPython("CameraGroup.on_camera_reopened", lCallback, aCamera,
                                   std::string(aName.GetString()), aGapUs);
            (void)ReleaseFromLibraryThread(std::move(lCallback));
        }
        // A callback that raised did not put the settings back: the camera
        // is tried again.
        return lReturned ? LxResult()
                         : LxResult(LxResult::GENERIC_ERROR, "CameraGroup.on_camera_reopened raised");
    }

    // Under the GIL.
    py::object mOnSetClosed = py::none();
    py::object mOnCameraEnded = py::none();
    py::object mOnCameraReopened = py::none();
};

// LxCameraGroup with the Python objects it works on kept alive.
class CameraGroup
{
public:
    CameraGroup(const std::string& aTrigger, uint32_t aMatchWindowUs)
        : mGroup(std::make_unique<LxCameraGroup>())
    {
        // Throws for an unknown trigger name, as Check does for a refused window. A constructor
        // that throws runs no destructor body, so the sink is registered last: there is then
        // nothing to unregister when an earlier step fails.
        SetTrigger(aTrigger);
        Check(mGroup->SetMatchWindow(aMatchWindowUs));
        // Fails only for a null sink or one registered already, which this one is not.
        (void)mGroup->RegisterEventSink(&mCallbacks);
    }

    // Holding the GIL (the object's deallocation). A sink call under way
    // may wait for the GIL: the callbacks are cleared first, then the group
    // stops and lets go of its sink without the GIL.
    ~CameraGroup()
    {
        // A sink call that has copied its callable already holds its own reference and finishes
        // normally; one that is still waiting for the GIL finds None once it gets it.
        mCallbacks.mOnSetClosed = py::none();
        mCallbacks.mOnCameraEnded = py::none();
        mCallbacks.mOnCameraReopened = py::none();
        try
        {
            WithoutGil(
                [this]
                {
                    // The entry holds a function with a plain pointer to this object that uses
                    // mGroup, so it has to be gone before mGroup is reset.
                    ExitStops::Get().Remove(this);
                    // Registered at construction.
                    (void)mGroup->UnregisterEventSink(&mCallbacks);
                    // Reset here and not left to the member's destructor. Members are destroyed in
                    // reverse order, so mKept would otherwise drop the streams and display threads
                    // while the group still had pointers to them, and the group would be torn down
                    // with the GIL held.
                    mGroup.reset();
                });
        }
        catch (...)
        {
            // Only a lock that cannot be taken throws; the group goes either way.
        }
    }
    // The group knows mCallbacks by its address and the exit entry knows this object by its own,
    // so neither would fit a copy.
    CameraGroup(const CameraGroup&) = delete;
    CameraGroup& operator=(const CameraGroup&) = delete;

    // Works in three phases: Python arguments are turned into plain pointers and checked under the
    // GIL, the group is changed without it, and the Python objects are stored once the GIL is
    // back. The index returned is the one the group assigned, and the other methods take it as
    // their camera argument.
    uint32_t AddCamera(const std::string& aName, const py::object& aStream, const py::object& aDisplay,
                       uint32_t aBuffers)
    {
        // The cast to a reference throws for None or an object of another type, before the group
        // or the display thread has been touched.
        Stream& lStream = aStream.cast<Stream&>();
        LxDevice* lDevice = &lStream.GetDevice().Get();
        LxDisplayThread* lDisplay = nullptr;
        if (!aDisplay.is_none())
        {
            lDisplay = &aDisplay.cast<LxDisplayThread&>();
            // Tested before PrepareRun, which overwrites the override flags and the chunk feature
            // pointer that a running display thread reads.
            if (lDisplay->IsRunning())
            {
                Check(LxResult(LxResult::STATE_ERROR, "the display thread runs already"));
            }
            // The group starts the display thread itself and does not go through StartOn, so the
            // lookup of the Python overrides, which needs the GIL, is done here. A callback first
            // put on the object after this call is not noticed for the group's run.
            PythonDisplayThread::Of(*lDisplay).PrepareRun(&lStream.GetDevice().Parameters());
        }
        uint32_t lIndex = 0;
        LxResult lResult;
        {
            // From here to the end of the block only C++ objects are used; the references the
            // caller passed in keep the stream and the display alive meanwhile.
            py::gil_scoped_release lRelease;
            lResult = mGroup->AddCamera(LxString(aName), lDevice, &lStream.GetStream(), lDisplay, &lIndex);
            if (lResult.IsOK())
            {
                lResult = mGroup->GetPipeline(lIndex)->SetBufferCount(aBuffers);
            }
        }
        Check(lResult);
        // The group got only raw pointers. These references keep their targets alive until the
        // wrapper is destroyed, since nothing is removed from mKept before that. For a camera
        // without a display, None is stored, which does no harm.
        mKept.push_back(aStream);
        mKept.push_back(aDisplay);
        return lIndex;
    }

    // The exit entry is added only after a successful start, so a start that failed leaves nothing
    // behind for the interpreter's exit to stop.
    void Start()
    {
        LxResult lResult;
        {
            py::gil_scoped_release lRelease;
            lResult = mGroup->Start();
            if (lResult.IsOK())
            {
                // The function captures a plain pointer and does not keep the wrapper alive; Stop
                // and the destructor both remove the entry. Its result is dropped because at exit
                // there is no caller to raise to.
                ExitStops::Get().Add(this, [this] { (void)mGroup->Stop(); });
            }
        }
        Check(lResult);
    }

    // Closing the open sets can run on_set_closed on this very thread. The sink then takes the GIL
    // back inside the released section and gives it up again when the callback is done. The exit
    // entry is removed whatever Stop returned.
    void Stop()
    {
        LxResult lResult;
        {
            py::gil_scoped_release lRelease;
            lResult = mGroup->Stop();
            ExitStops::Get().Remove(this);
        }
        Check(lResult);
    }

    // May close a set and so call back into Python on the calling thread, as Stop can; this works
    // because the GIL is released around the call.
    void Trigger()
    {
        LxResult lResult;
        {
            py::gil_scoped_release lRelease;
            lResult = mGroup->Trigger();
        }
        Check(lResult);
    }

    // The inverse of SetTrigger: a mode other than software reads as 'none', so the text returned
    // here is one that SetTrigger accepts.
    std::string GetTrigger() const
    {
        return mGroup->GetTrigger() == LxCameraGroupTriggerSoftware ? "software" : "none";
    }

    // The name is compared exactly and checked first, because the conversion below maps whatever
    // is not 'software' to no trigger. Without the check 'Software' would quietly switch
    // triggering off; with it, a ValueError is raised.
    void SetTrigger(const std::string& aTrigger)
    {
        if (aTrigger != "none" && aTrigger != "software")
        {
            throw py::value_error("trigger is 'none' or 'software', not '" + aTrigger + "'");
        }
        Check(mGroup->SetTrigger(aTrigger == "software" ? LxCameraGroupTriggerSoftware
                                                        : LxCameraGroupTriggerNone));
    }

    // A getter that asks the device, without the GIL.
    template <typename Function>
    auto Ask(Function aFunction) const
    {
        // The return value is built before lRelease takes the GIL back, so aFunction must neither
        // touch Python objects nor return one. Its callers below pass out an enum value and fill
        // an LxString.
        py::gil_scoped_release lRelease;
        return aFunction(*mGroup);
    }

    // Takes a snapshot into a plain struct without the GIL and builds the dict afterwards, since
    // creating Python objects needs the GIL. The dict is a copy: it does not follow the group, and
    // a new call is needed for newer numbers.
    py::dict Statistics() const
    {
        LxCameraGroupStatistics lStatistics;
        {
            py::gil_scoped_release lRelease;
            lStatistics = mGroup->GetStatistics();
        }
        py::dict lValues;
        lValues["triggers"] = lStatistics.mTriggers;
        lValues["complete_sets"] = lStatistics.mCompleteSets;
        lValues["incomplete_sets"] = lStatistics.mIncompleteSets;
        lValues["unmatched_frames"] = lStatistics.mUnmatchedFrames;
        lValues["last_spread_us"] = lStatistics.mLastSpreadUs;
        lValues["max_spread_us"] = lStatistics.mMaxSpreadUs;
        lValues["mean_spread_us"] = lStatistics.mMeanSpreadUs;
        return lValues;
    }

    // Set from construction until the destructor resets it, so the methods and the bindings below
    // use it without a null check.
    std::unique_ptr<LxCameraGroup> mGroup;
    // Registered with the group by address, so it must stay in place as long as the group exists.
    // The property accessors below read and write its callables directly, holding the GIL.
    GroupCallbacks mCallbacks;

private:
    std::vector<py::object> mKept; // the streams and display threads handed in; under the GIL
};

// The camera's index, checked, so that an index out of range raises.
uint32_t CameraIndex(const CameraGroup& aGroup, uint32_t aCamera)
{
    // Indices count from 0: in a group of two cameras 0 and 1 pass and 2 raises IndexError. A
    // negative Python number does not get this far, as pybind11 refuses to convert it to uint32_t
    // and raises TypeError.
    if (aCamera >= aGroup.mGroup->GetCameraCount())
    {
        throw py::index_error("no camera " + std::to_string(aCamera) + " in the group");
    }
    return aCamera;
}

// The texts are what camera_end returns to Python programs, so changing one breaks their
// comparisons. A value without a case of its own reads as 'none', which says the camera was not
// ended: a new kind of end needs a case here.
const char* EndName(LxCameraGroupEnd aEnd)
{
    switch (aEnd)
    {
    case LxCameraGroupEndLost:
        return "lost";
    case LxCameraGroupEndNoFrames:
        return "no_frames";
    default:
        return "none";
    }
}

// As in EndName the texts are part of the Python interface, here for diagnose_no_frames; a cause
// without a case is reported as 'unknown'.
const char* CauseName(LxNoFramesCause aCause)
{
    switch (aCause)
    {
    case LxNoFramesLinkDown:
        return "link_down";
    case LxNoFramesTriggerMode:
        return "trigger_mode";
    case LxNoFramesNotStarted:
        return "not_started";
    default:
        return "unknown";
    }
}

// A set's frames: one entry per camera, None for a camera that was not
// streaming when the set opened.
py::list SetFrames(const LxCameraGroupSet& aSet)
{
    // Built anew at each read of the frames property, so changing the returned list does not
    // change the set.
    py::list lFrames;
    for (size_t lIndex = 0; lIndex < aSet.mFrames.size(); ++lIndex)
    {
        // The size test makes a camera beyond the end of mExpected count as not expected. With
        // three frames and mExpected holding true and false, the list is a frame, None, None. An
        // expected camera that delivered nothing still gets an entry, whose present tells so.
        const bool lExpected = lIndex < aSet.mExpected.size() && aSet.mExpected[lIndex];
        lFrames.append(lExpected ? py::cast(aSet.mFrames[lIndex]) : py::none());
    }
    return lFrames;
}

} // namespace

// The frame and set types have to be registered before a set reaches Python: SetFrames and the
// on_set_closed call convert to them, and pybind11 raises for a type it does not know.
void BindCameraGroup(py::module_& aModule)
{
    py::class_<LxCameraGroupFrame>(aModule, "CameraGroupFrame", "One camera's frame in a set.")
        .def_readonly("present", &LxCameraGroupFrame::mPresent, "The camera delivered a frame for the set.")
        .def_readonly("complete", &LxCameraGroupFrame::mComplete, "And its operation succeeded.")
        .def_readonly("block_id", &LxCameraGroupFrame::mBlockID)
        .def_readonly("timestamp", &LxCameraGroupFrame::mTimestamp, "The device's, as delivered.")
        .def_readonly("reception_us", &LxCameraGroupFrame::mReceptionUs,
                      "When the camera's stream handed the frame out, in microseconds of the group's clock.");

    py::class_<LxCameraGroupSet>(aModule, "CameraGroupSet",
                                 "The frames of one trigger (or, without triggers, of one moment).")
        .def_readonly("index", &LxCameraGroupSet::mIndex, "1 for the first set after start(), counting up.")
        .def_readonly("complete", &LxCameraGroupSet::mComplete,
                      "Every camera that streamed when the set opened delivered a complete frame for it.")
        .def_readonly("opened_us", &LxCameraGroupSet::mOpenedUs,
                      "When the trigger went out (without triggers, when the first frame came), group clock.")
        .def_readonly("spread_us", &LxCameraGroupSet::mSpreadUs,
                      "The latest reception time of the set's frames minus the earliest.")
        .def_property_readonly("frames", &SetFrames,
                               "One CameraGroupFrame per camera, by index; None for a camera that was not "
                               "streaming when the set opened.");

    // The lambdas that read one value from the group keep the GIL; camera_end and
    // diagnose_no_frames go through Ask, which releases it. Those that take a camera pass it
    // through CameraIndex first, so a wrong index raises IndexError before the group sees it.
    py::class_<CameraGroup>(aModule, "CameraGroup", R"doc(
Several cameras started together, each with its own pipeline, display thread
and acquisition state manager, triggered in step by software, with the frames
of one trigger grouped into a set.

Open each device, configure it, and hand its stream (device.stream(), not
entered) to add_camera with the DisplayThread that shows its frames (None for
one that shows nothing). start() starts every pipeline, display thread and
acquisition; stop() the reverse. A camera whose device stops answering is
ended by the group, the others go on.

Callbacks: on_set_closed(set) when a set closed (complete, or because its
window passed or a camera ended), on_camera_ended(index, name) (camera_end
tells why), on_camera_reopened(index, name, gap_us) (set_reconnect_id). They run
holding the GIL on the thread that closed the set or found the camera gone (a
stream's thread, the caller of trigger() or stop(), or the group's watch
thread); an exception they raise is logged to the "lxapputils" logger. Do not
call start() or stop() from them or from a display thread's callback. The
group keeps its streams and display threads alive; dropping it, or the
interpreter's exit, stops it.
)doc")
        .def(py::init<const std::string&, uint32_t>(), py::arg("trigger") = "none",
             py::arg("match_window_us") = 100000, R"doc(
trigger: 'software' sets each camera to frame-start triggers from software
while started, and trigger() fires them; 'none' matches the frames that
arrive within match_window_us of each other.
)doc")
        .def("add_camera", &CameraGroup::AddCamera, py::arg("name"), py::arg("stream"),
             py::arg("display") = py::none(), py::arg("buffers") = 16, R"doc(
Adds a camera under name and returns its index. Raises InvalidParameterError
for an empty or taken name, a stream or display thread another camera has,
StateError while started.
)doc")
        .def_property_readonly("camera_count",
                               [](const CameraGroup& aSelf) { return aSelf.mGroup->GetCameraCount(); })
        .def(
            "camera_name",
            [](const CameraGroup& aSelf, uint32_t aCamera)
            { return std::string(aSelf.mGroup->GetCameraName(CameraIndex(aSelf, aCamera)).GetString()); },
            py::arg("camera"))
        .def_property("trigger_mode", &CameraGroup::GetTrigger, &CameraGroup::SetTrigger,
                      "'none' or 'software'. Raises StateError while started.")
        .def_property(
            "match_window_us", [](const CameraGroup& aSelf) { return aSelf.mGroup->GetMatchWindow(); },
            [](CameraGroup& aSelf, uint32_t aWindow) { Check(aSelf.mGroup->SetMatchWindow(aWindow)); },
            "How long a set waits for its frames after it opened. Raises StateError while started.")
        .def("start", &CameraGroup::Start, R"doc(
Starts every pipeline, then every display thread, then acquisition on every
camera. A camera's failure names the camera; what started before it is
stopped again.
)doc")
        .def("stop", &CameraGroup::Stop, "Closes the open sets (incomplete) and stops every camera.")
        .def("trigger", &CameraGroup::Trigger, R"doc(
Fires "TriggerSoftware" on every camera that streams, back to back, and opens
the set of that trigger. Raises StateError when not started or without
software triggers.
)doc")
        .def("__enter__",
             [](py::object aSelf)
             {
                 // Takes the Python object and not a CameraGroup&, so that the with statement gets
                 // the same object back. When Start raises here, Python does not call __exit__.
                 // __exit__ itself returns None, so an exception from the block goes on after the
                 // group was stopped.
                 aSelf.cast<CameraGroup&>().Start();
                 return aSelf;
             })
        .def("__exit__", [](CameraGroup& aSelf, const py::args&) { aSelf.Stop(); })
        .def_property_readonly("is_started",
                               [](const CameraGroup& aSelf) { return aSelf.mGroup->IsStarted(); })
        .def(
            "is_camera_streaming",
            [](const CameraGroup& aSelf, uint32_t aCamera)
            { return aSelf.mGroup->IsCameraStreaming(CameraIndex(aSelf, aCamera)); },
            py::arg("camera"))
        .def(
            "has_camera_ended",
            [](const CameraGroup& aSelf, uint32_t aCamera)
            { return aSelf.mGroup->HasCameraEnded(CameraIndex(aSelf, aCamera)); },
            py::arg("camera"), "The camera stopped answering during the run and was ended.")
        .def(
            "camera_end",
            [](const CameraGroup& aSelf, uint32_t aCamera)
            {
                // Checked before Ask, so that the part without the GIL only asks the group. That
                // call fills lReason by reference, and it is turned into Python text after the GIL
                // is back.
                const uint32_t lCamera = CameraIndex(aSelf, aCamera);
                LxString lReason;
                const LxCameraGroupEnd lEnd =
                    aSelf.Ask([&](LxCameraGroup& aGroup) { return aGroup.GetCameraEnd(lCamera, &lReason); });
                return py::make_tuple(EndName(lEnd), std::string(lReason.GetString()));
            },
            py::arg("camera"), R"doc(
Why the camera was ended during the run: ('none', ''), ('lost', 'the camera
stopped answering') or ('no_frames', 'no frame for 5 s: <why>').
)doc")
        .def(
            "camera_reconnects",
            [](const CameraGroup& aSelf, uint32_t aCamera)
            { return aSelf.mGroup->GetCameraReconnects(CameraIndex(aSelf, aCamera)); },
            py::arg("camera"), "How often the camera rejoined the group since start().")
        .def(
            "is_camera_reopening",
            [](const CameraGroup& aSelf, uint32_t aCamera)
            { return aSelf.mGroup->IsCameraReopening(CameraIndex(aSelf, aCamera)); },
            py::arg("camera"), "Ended, and the group goes on trying to open it again.")
        .def(
            "diagnose_no_frames",
            [](const CameraGroup& aSelf, uint32_t aCamera)
            {
                // Same order as in camera_end. The group asks the device for this one, which can
                // take time, and other Python threads run meanwhile.
                const uint32_t lCamera = CameraIndex(aSelf, aCamera);
                LxString lReason;
                const LxNoFramesCause lCause =
                    aSelf.Ask([&](LxCameraGroup& aGroup) { return aGroup.DiagnoseNoFrames(lCamera, &lReason); });
                return py::make_tuple(CauseName(lCause), std::string(lReason.GetString()));
            },
            py::arg("camera"), R"doc(
Why the camera sends no frames, as its features tell: (cause, text) with cause
'link_down', 'trigger_mode', 'not_started' or 'unknown'. Asks the device.
)doc")
        .def(
            "set_reconnect_id",
            [](CameraGroup& aSelf, uint32_t aCamera, const std::string& aConnectionID)
            { Check(aSelf.mGroup->SetReconnectID(CameraIndex(aSelf, aCamera), LxString(aConnectionID))); },
            py::arg("camera"), py::arg("connection_id"), R"doc(
The ID the camera's device is connected to again when it is lost (its address,
'u3v://SERIAL', 'virtual'); '' (the default) leaves a lost camera ended. While
started the group opens such a camera again every half second until it
answers, calls on_camera_reopened, and starts it again; it rejoins the sets.
Raises StateError while started.
)doc")
        .def(
            "reconnect_id",
            [](const CameraGroup& aSelf, uint32_t aCamera)
            { return std::string(aSelf.mGroup->GetReconnectID(CameraIndex(aSelf, aCamera)).GetString()); },
            py::arg("camera"))
        .def_property(
            "frame_timeout_ms", [](const CameraGroup& aSelf) { return aSelf.mGroup->GetFrameTimeout(); },
            [](CameraGroup& aSelf, uint32_t aTimeout) { Check(aSelf.mGroup->SetFrameTimeout(aTimeout)); }, R"doc(
How long a streaming camera may deliver no frame before the group ends it
with the reason (camera_end); with software triggers counted from the first
trigger it left unanswered. 0 (the default) never ends one for that. Raises
StateError while started.
)doc")
        .def("statistics", &CameraGroup::Statistics, R"doc(
What the sets have come to since start(): triggers, complete_sets,
incomplete_sets, unmatched_frames, last_spread_us, max_spread_us,
mean_spread_us.
)doc")
        .def_property(
            "on_set_closed", [](const CameraGroup& aSelf) { return aSelf.mCallbacks.mOnSetClosed; },
            [](CameraGroup& aSelf, const py::object& aCallback)
            { aSelf.mCallbacks.mOnSetClosed = aCallback; },
            "callback(set), or None.")
        .def_property(
            "on_camera_ended", [](const CameraGroup& aSelf) { return aSelf.mCallbacks.mOnCameraEnded; },
            [](CameraGroup& aSelf, const py::object& aCallback)
            { aSelf.mCallbacks.mOnCameraEnded = aCallback; },
            "callback(index, name), or None.")
        .def_property(
            "on_camera_reopened", [](const CameraGroup& aSelf) { return aSelf.mCallbacks.mOnCameraReopened; },
            [](CameraGroup& aSelf, const py::object& aCallback)
            { aSelf.mCallbacks.mOnCameraReopened = aCallback; },
            R"doc(
callback(index, name, gap_us), or None: a lost camera is open again and about
to stream; put back its settings here (its device's features). A callback
that raises leaves the camera closed, to be tried again. gap_us: the time
since its last frame. Runs on the group's watch thread.
)doc");
}

} // namespace LxPython
