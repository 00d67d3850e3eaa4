#pragma once

#include <LxAppUtils/LxAppUtilsEnums.h>
#include <LxAppUtils/LxAppUtilsExport.h>
#include <LxSdk/LxResult.h>
#include <LxSdk/LxString.h>
#include <LxSdk/LxTapFilter.h>

#include <functional>

class LxBuffer;
class LxGenParameterArray;
class LxPipeline;
class LxPropertyList;

namespace LxAppUtilsLib
{
class DisplayThreadProxy;
}

// The callbacks of a display thread used without deriving from it, each
// like the protected callback of the same name (same thread, same order);
// any of them may be empty.
struct LxDisplayThreadCallbacks
{
    std::function<void(LxBuffer*)> mOnBufferRetrieved;
    std::function<void(LxBuffer*)> mOnBufferDisplay;
    std::function<void(LxBuffer*)> mOnBufferDone;
    std::function<void(const LxString&)> mOnBufferLog;
    std::function<void(const LxString&)> mOnBufferTextOverlay;
};

// A thread that takes buffers from a pipeline, rebuilds chunk-data images,
// deinterlaces and reconstructs taps, limits what is shown to a target rate,
// and hands every buffer to the protected callbacks below, all of which run
// on the display thread (named "Display Thread"). Hand it an
// LxDisplayThreadCallbacks, or derive from it and override the callbacks.
//
// Per buffer the callbacks come in this order: OnBufferRetrieved, then zero to
// two OnBufferLog, then (for a frame that is due) OnBufferTextOverlay and
// OnBufferDisplay, then OnBufferDone. Failed buffers go back to the pipeline
// right after the log unless partial images are kept. Each processed buffer
// goes back to the pipeline once the buffer after it has been processed.
//
// With a parameter array, the chunk data of each buffer is bound to the
// device's chunk features while the buffer is processed, and a payload of
// chunk data only becomes an image described by the features "ChunkWidth",
// "ChunkHeight", "ChunkPixelFormat", "ChunkStride", "ChunkOffsetX",
// "ChunkOffsetY" and "ChunkTimestamp", over the buffer's own memory. It is
// handed to OnBufferDone, not shown.
//
// Unless stated otherwise, the public methods may be called from any thread
// at any time; Start, Stop, WaitComplete and destruction are serialised, so
// that a start and a stop from two threads never interleave. The settings
// take effect from the next buffer and survive restarts.
//
// The callbacks can be had in two ways:
//  - An LxDisplayThreadCallbacks handed to the constructor: the display thread
//    is used as it is, and it stops its thread before its callbacks go, so
//    that destroying it while it runs is safe. (What the callbacks capture
//    must outlive it: declare the display thread after what they use.)
//  - A class that derives from LxDisplayThread and overrides the callbacks.
//    Such a class must call Stop(true) in its own destructor: C++ destroys
//    the derived part first, and only then runs this class's destructor; a
//    thread still running meanwhile calls the derived callbacks on members
//    that are already gone. This class's destructor checks it, in every
//    build: a derived class destroyed with its thread running ends the
//    process at once, with a message that names the class and the fix,
//    instead of running on over freed memory.
class LXAPPUTILS_EXPORT LxDisplayThread
{
public:
    LxDisplayThread();
    // A display thread that calls aCallbacks (see LxDisplayThreadCallbacks).
    explicit LxDisplayThread(LxDisplayThreadCallbacks aCallbacks);
    // Stops a thread that still runs and waits for it; every buffer goes
    // back to the pipeline. A derived class whose thread still runs here
    // ends the process (see above).
    virtual ~LxDisplayThread();
    LxDisplayThread(const LxDisplayThread&) = delete;
    LxDisplayThread& operator=(const LxDisplayThread&) = delete;

    // Replace the list's contents with the persisted settings ("vsyncenabled",
    // "keeppartialimagesenabled", "displaychunkdata", "targetframerate",
    // "deinterlacing"), or take over those found in it. Always OK. Any thread.
    virtual LxResult Save(LxPropertyList& aPropertyList);
    virtual LxResult Load(LxPropertyList& aPropertyList);

    // Registers with aPipeline (it must outlive the run), watches the chunk
    // features of aParameters (may be null; it must outlive the run too) and
    // starts the thread. INVALID_PARAMETER for a null pipeline, STATE_ERROR
    // while the thread runs; neither changes anything. Any thread but the
    // display thread.
    LxResult Start(LxPipeline* aPipeline, LxGenParameterArray* aParameters);
    // Asks the thread to end; with aWait, returns once the run it stopped
    // has given every buffer back and unregistered (a Start from another
    // thread meanwhile begins a new run, which is not waited for). Returns
    // promptly even while the pipeline delivers nothing. Any thread; with
    // aWait not the display thread (STATE_ERROR).
    LxResult Stop(bool aWait = true);
    // Waits for the end of the current run. Any thread but the display thread.
    LxResult WaitComplete();
    bool IsRunning() const;
    // The runtime's priority scale (QxUtilsLib::Thread::InternalPriority...).
    LxResult SetPriority(unsigned int aPriority);
    unsigned int GetPriority() const;

    // The achieved display rate in frames per second, over the last 60 frames shown.
    unsigned int GetFPS() const;
    // Frames per second to show (30 by default); 0 shows nothing.
    unsigned int GetTargetFPS() const;
    void SetTargetFPS(unsigned int aTargetFPS);
    // Kept and persisted for the application's renderer; the thread does not use it.
    bool GetVSyncEnabled() const;
    void SetVSyncEnabled(bool aEnabled);
    // Process buffers whose operation failed instead of dropping them.
    bool GetKeepPartialImagesEnabled() const;
    void SetKeepPartialImagesEnabled(bool aEnabled);
    // Log failed buffers and missing block IDs through OnBufferLog.
    bool GetBufferLogErrorEnabled() const;
    void SetBufferLogErrorEnabled(bool aEnabled);
    // Log every buffer through OnBufferLog.
    bool GetBufferLogAllEnabled() const;
    void SetBufferLogAllEnabled(bool aEnabled);
    // Add a listing of the chunks, with a dump of their first 64 bytes, to logged buffers.
    bool GetChunkLogEnabled() const;
    void SetChunkLogEnabled(bool aEnabled);
    // Build the text overlay from the chunk features of each buffer.
    bool GetDisplayChunkDataEnabled() const;
    void SetDisplayChunkDataEnabled(bool aEnabled);
    // Stored unchecked; a value outside the enumeration disables deinterlacing.
    LxDeinterlacingType GetDeinterlacing() const;
    void SetDeinterlacing(LxDeinterlacingType aDeinterlacing);
    // LxTapGeometryUnknown disables tap reconstruction.
    LxTapGeometryEnum GetTapGeometry() const;
    void SetTapGeometry(LxTapGeometryEnum aTapGeometry);

    // Borrows the latest frame: returns it and holds the display mutex until
    // ReleaseLatestBuffer, or returns null holding nothing. Call
    // ReleaseLatestBuffer exactly once, on the same thread, after each call
    // that returned a buffer. While it is held the display thread waits at
    // its next use of the frame. Any thread; on the display thread only from
    // OnBufferTextOverlay.
    LxBuffer* RetrieveLatestBuffer();
    void ReleaseLatestBuffer();
    // Forgets the block-ID history (no missing-blocks text for the next
    // buffer) and restarts the display rate.
    void ResetStatistics();

protected:
    // Without overriding, each calls the LxDisplayThreadCallbacks' function
    // of its name, if any.
    // Every buffer as the pipeline delivered it, before anything else.
    virtual void OnBufferRetrieved(LxBuffer* aBuffer);
    // The frame to show: the buffer or an internal buffer that replaced it.
    virtual void OnBufferDisplay(LxBuffer* aBuffer);
    // Last, for every processed buffer (the same frame as OnBufferDisplay).
    virtual void OnBufferDone(LxBuffer* aBuffer);
    // A buffer log text or a missing-blocks text.
    virtual void OnBufferLog(const LxString& aLog);
    // The overlay text, just before OnBufferDisplay; called while the display
    // mutex is held, so it must not wait for a thread that wants the mutex.
    virtual void OnBufferTextOverlay(const LxString& aOverlay);

private:
    friend class LxAppUtilsLib::DisplayThreadProxy;
    LxAppUtilsLib::DisplayThreadProxy* mThis;
};
