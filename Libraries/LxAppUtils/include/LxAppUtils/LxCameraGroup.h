#pragma once

#include <LxAppUtils/LxAppUtilsExport.h>
#include <LxAppUtils/LxCameraRecovery.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxString.h>

#include <cstdint>
#include <vector>

class LxAcquisitionStateManager;
class LxDevice;
class LxDisplayThread;
class LxPipeline;
class LxStream;

namespace LxAppUtilsLib
{
class CameraGroup;
}

// How the cameras of a group are triggered.
enum LxCameraGroupTrigger : int32_t
{
    // The group sends no trigger: the cameras run free or follow a trigger
    // of their own (a hardware line). Sets are made of the frames that
    // arrive within the match window of each other.
    LxCameraGroupTriggerNone = 0,
    // Start sets each camera to frame-start triggers from software
    // ("TriggerSelector" FrameStart, "TriggerMode" On, "TriggerSource"
    // Software; Stop puts back what it found), and each Trigger has
    // "TriggerSoftware" executed on every camera and opens a set.
    LxCameraGroupTriggerSoftware = 1,
};

// Why a camera of the group was ended during the run.
enum LxCameraGroupEnd : int32_t
{
    LxCameraGroupEndNone = 0,
    // Its device said it is no longer connected, or it left commands
    // unanswered: the camera lost its power or its link.
    LxCameraGroupEndLost = 1,
    // It answers, but delivered no frame for the frame timeout
    // (SetFrameTimeout); the reason says why, as LxDiagnoseNoFrames tells it.
    LxCameraGroupEndNoFrames = 2,
};

// One camera's frame in a set.
struct LxCameraGroupFrame
{
    bool mPresent = false;  // the camera delivered a frame for the set
    bool mComplete = false; // and its operation succeeded
    uint64_t mBlockID = 0;
    uint64_t mTimestamp = 0; // the device's, as delivered
    // When the camera's stream handed the frame out, in microseconds of the
    // group's clock (std::chrono::steady_clock).
    uint64_t mReceptionUs = 0;
};

// The frames of one trigger (or, without triggers, of one moment).
struct LxCameraGroupSet
{
    uint64_t mIndex = 0; // 1 for the first set after Start, counting up
    // Every camera that streamed when the set opened delivered a complete
    // frame for it.
    bool mComplete = false;
    // When the trigger went out (group clock, microseconds); without
    // triggers, the reception time of the frame that opened the set.
    uint64_t mOpenedUs = 0;
    // The latest reception time of the set's frames minus the earliest.
    uint64_t mSpreadUs = 0;
    // One entry per camera, by index. mExpected[i]: camera i streamed when
    // the set opened.
    std::vector<LxCameraGroupFrame> mFrames;
    std::vector<bool> mExpected;
};

// What the sets have come to since Start.
struct LxCameraGroupStatistics
{
    uint64_t mTriggers = 0;
    uint64_t mCompleteSets = 0;
    uint64_t mIncompleteSets = 0;
    // Frames that fitted no set: outside the match window of every set
    // waiting for that camera.
    uint64_t mUnmatchedFrames = 0;
    // The spread of the complete sets: of the last one, the largest, the mean.
    uint64_t mLastSpreadUs = 0;
    uint64_t mMaxSpreadUs = 0;
    double mMeanSpreadUs = 0.0;
};

// Told about closed sets and ended cameras. Each method has an empty
// default. The calls come on the thread that closed the set or found the
// camera gone (a stream's thread, the caller of Trigger or Stop, or the
// group's watch thread, named "Camera Group"), one at a time, and must not
// block; a sink may call Trigger and the getters of the group, not its
// Start, Stop or sink registration.
class LXAPPUTILS_EXPORT LxCameraGroupEventSink
{
public:
    virtual ~LxCameraGroupEventSink();
    // A set closed: complete, or because its window passed or a camera it
    // waited for ended.
    virtual void OnSetClosed(const LxCameraGroupSet& aSet);
    // Camera aCamera stopped answering, or sent no frame for the frame
    // timeout (GetCameraEnd tells which, and why): its stream is being
    // ended, the other cameras go on.
    virtual void OnCameraEnded(uint32_t aCamera, const LxString& aName);
    // Camera aCamera, ended, is open again (SetReconnectID) and is about to
    // stream again; aGapUs is the time since its last frame (since Start
    // when it had none). Told on the watch thread, with the camera's
    // device and stream open and nothing of it running: the place to put
    // back the settings the camera lost (a sink may set the device's
    // features here, and may take the time that needs). A failure returned
    // closes the camera again, to be tried anew; OK by default.
    virtual LxResult OnCameraReopened(uint32_t aCamera, const LxString& aName, uint64_t aGapUs);
};

// Several cameras opened, configured and started together, each with its own
// pipeline, display thread and acquisition state manager, triggered in step,
// with the frames of one trigger grouped into a set.
//
// The application connects the devices, opens their streams and configures
// them; it hands each to AddCamera with the display thread that shows its
// frames (its own subclass, or null for a plain one the group makes). The
// group makes a pipeline and a state manager per camera. Start starts every
// pipeline, then every display thread, then acquisition on every camera;
// Stop stops acquisition on every camera, then the display threads and the
// pipelines, the reverse of a single camera's start. A camera that stops
// answering (its device says it is no longer connected, or it left two
// trigger commands in a row unanswered, TIMEOUT) is ended by the group's
// watch thread: the sets stop waiting for it, the sinks hear of it, and its
// acquisition, display thread and pipeline are stopped. The others go on,
// and HasCameraEnded tells which ended. With a frame timeout
// (SetFrameTimeout), a camera that answers but delivers nothing for that
// long is ended the same way, with the reason LxDiagnoseNoFrames gives.
//
// Reconnection: a camera given a connection ID (SetReconnectID) is not left
// ended. The watch thread opens it again every half second
// (LxReopenCamera) until it answers, lets the sinks put back its settings
// (OnCameraReopened), and starts its pipeline, display thread, triggers and
// acquisition again; it rejoins the sets opened from then on. The others go
// on throughout. A camera that waits for triggers of its own
// (LxNoFramesTriggerMode, without the group's software triggers) is left
// ended: opening it again would not help.
//
// Frames are matched by the group's stream sink on each camera's stream
// thread. With triggers, a camera's frame belongs to the trigger that its
// block ID counts on to from its last matched frame, unless the last trigger
// sent before the frame came gives a delay nearer the camera's last one (a
// trigger the camera ignored uses no block ID); else (the camera's first
// frame, or one after a trigger it never answered) to the last trigger sent
// before it; a set whose window passes is closed incomplete. Without triggers a frame joins the oldest set waiting for its
// camera within the window, or opens a new one.
//
// Every method may be called from any thread, except that Start, Stop and
// the destructor must not be called from an event sink or a display thread's
// callback.
class LXAPPUTILS_EXPORT LxCameraGroup
{
public:
    LxCameraGroup();
    // Stops a started group. The devices, streams and display threads handed
    // in must outlive it.
    virtual ~LxCameraGroup();
    LxCameraGroup(const LxCameraGroup&) = delete;
    LxCameraGroup& operator=(const LxCameraGroup&) = delete;

    // Adds a camera under aName; aIndex (may be null) receives its index,
    // which names it everywhere else. INVALID_PARAMETER for a null device or
    // stream, a stream not open on that device, an empty name or one taken
    // already, a display thread or device another camera has; STATE_ERROR
    // while started.
    LxResult AddCamera(const LxString& aName, LxDevice* aDevice, LxStream* aStream, LxDisplayThread* aDisplay,
                       uint32_t* aIndex = nullptr);
    uint32_t GetCameraCount() const;
    // Empty, or null, for an index out of range.
    LxString GetCameraName(uint32_t aCamera) const;
    // The camera's pipeline (set its buffer count before Start), display
    // thread and state manager.
    LxPipeline* GetPipeline(uint32_t aCamera) const;
    LxDisplayThread* GetDisplayThread(uint32_t aCamera) const;
    LxAcquisitionStateManager* GetStateManager(uint32_t aCamera) const;

    // STATE_ERROR while started; INVALID_PARAMETER for a value outside the
    // enumeration.
    LxResult SetTrigger(LxCameraGroupTrigger aTrigger);
    LxCameraGroupTrigger GetTrigger() const;
    // How long a set waits for its frames after it opened (100 ms until
    // set). INVALID_PARAMETER for 0; STATE_ERROR while started.
    LxResult SetMatchWindow(uint32_t aMicroseconds);
    uint32_t GetMatchWindow() const;
    // How long a streaming camera may deliver no frame before it is ended
    // (with software triggers: counted from the first trigger it left
    // unanswered, so that a slow trigger rate is no fault); 0, the default,
    // never ends one for that. STATE_ERROR while started.
    LxResult SetFrameTimeout(uint32_t aMilliseconds);
    uint32_t GetFrameTimeout() const;
    // The ID aCamera's device is connected to again when it is lost
    // (LxReopenCamera: an address, "u3v://SERIAL", "virtual"); empty, the
    // default, leaves a lost camera ended. INVALID_PARAMETER for an index
    // out of range, STATE_ERROR while started.
    LxResult SetReconnectID(uint32_t aCamera, const LxString& aConnectionID);
    LxString GetReconnectID(uint32_t aCamera) const;

    // INVALID_PARAMETER without cameras, STATE_ERROR when started already;
    // a camera's failure comes with "camera NAME: " before its description,
    // and everything started before it is stopped again.
    LxResult Start();
    // Closes the open sets (incomplete) and tells the sinks. OK when not
    // started. A failure to stop a camera's acquisition is returned with the
    // camera's name once every camera has been stopped.
    LxResult Stop();
    bool IsStarted() const;

    // Opens the set of a new trigger and hands the trigger to every camera
    // that streams, in one pass: each camera's own trigger thread executes
    // its "TriggerSoftware" at once, and the call returns when all are done,
    // or after half a second at most: a camera slow to answer (or gone,
    // until the watch thread finds it so) holds up no other, and is left out
    // of the triggers that come while its command is still on its way.
    // STATE_ERROR when not started or without software triggers. A camera's
    // refusal of an earlier trigger is returned, with its name, by the next
    // call.
    LxResult Trigger();

    // True from Start until Stop for a camera that has not ended.
    bool IsCameraStreaming(uint32_t aCamera) const;
    // The camera was ended during the run (and has not rejoined since);
    // cleared by Start.
    bool HasCameraEnded(uint32_t aCamera) const;
    // Why it was ended, None while it was not; aReason (may be null)
    // receives the text ("the camera stopped answering", "no frame for 5 s:
    // the camera waits for triggers (...)"), empty for None.
    LxCameraGroupEnd GetCameraEnd(uint32_t aCamera, LxString* aReason = nullptr) const;
    // How often the camera rejoined the group since Start.
    uint32_t GetCameraReconnects(uint32_t aCamera) const;
    // Ended, and the group goes on trying to open it again.
    bool IsCameraReopening(uint32_t aCamera) const;
    // Why the camera sends no frames (LxDiagnoseNoFrames with its
    // acquisition state); with the group's software triggers, the trigger
    // mode the group set reads "the camera answers, but sends no frame for
    // the software triggers". LxNoFramesUnknown and an empty text for an
    // index out of range. Asks the device.
    LxNoFramesCause DiagnoseNoFrames(uint32_t aCamera, LxString* aReason = nullptr) const;

    LxCameraGroupStatistics GetStatistics() const;

    // INVALID_PARAMETER for null, GENERIC_ERROR for a sink registered
    // already, NOT_FOUND for one that is not. When UnregisterEventSink
    // returns, no call to the sink runs.
    LxResult RegisterEventSink(LxCameraGroupEventSink* aEventSink);
    LxResult UnregisterEventSink(LxCameraGroupEventSink* aEventSink);

private:
    LxAppUtilsLib::CameraGroup* mThis;
};
