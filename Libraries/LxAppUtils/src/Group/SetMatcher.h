#pragma once

#include <LxAppUtils/LxCameraGroup.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace LxAppUtilsLib
{

// Groups the frames of several cameras into sets. Pure bookkeeping: the
// caller passes every time (microseconds on one clock) and serialises the
// calls; closed sets are appended to the caller's list, to be told once the
// caller's lock is let go.
//
// With triggers, OnTrigger opens each set. A camera's frame goes to the set
// its block ID counts on to from the camera's last matched frame, when that
// set still waits for the camera, unless the last set opened before the
// frame came gives a delay nearer the camera's last one (a trigger the camera
// ignored used no block ID); otherwise (the first frame, a trigger the camera
// never answered) to the last set opened before the frame came, if that set
// waits for it. Without triggers, a frame joins the oldest set that
// waits for its camera and opened within the window before it, else opens a
// set. A set closes when every camera it expects has delivered, when a
// camera it waits for ends, or once its window has passed (Expire).
class SetMatcher
{
public:
    SetMatcher(uint32_t aCameraCount, bool aTriggered, uint64_t aWindowUs);

    void OnTrigger(uint64_t aNowUs, std::vector<LxCameraGroupSet>& aClosed);
    // aExtendedID: the camera's block IDs are 64-bit (they do not wrap).
    void OnFrame(uint32_t aCamera, const LxCameraGroupFrame& aFrame, bool aExtendedID,
                 std::vector<LxCameraGroupSet>& aClosed);
    // The camera streams no more: no set opened from now on expects it, and
    // the open ones stop waiting for it.
    void OnCameraEnded(uint32_t aCamera, std::vector<LxCameraGroupSet>& aClosed);
    // The camera streams again: the sets opened from now on expect it, and
    // its frames are counted on afresh.
    void OnCameraRejoined(uint32_t aCamera);
    // Closes the sets whose window has passed at aNowUs.
    void Expire(uint64_t aNowUs, std::vector<LxCameraGroupSet>& aClosed);
    // Closes every open set.
    void Flush(std::vector<LxCameraGroupSet>& aClosed);

    const LxCameraGroupStatistics& GetStatistics() const { return mStatistics; }

private:
    struct CameraState
    {
        bool mActive = true;
        // The last matched frame's block ID and set, for counting on.
        bool mMatched = false;
        uint64_t mLastBlockID = 0;
        uint64_t mLastSet = 0;
        // How long after its set opened the last matched frame came.
        uint64_t mLastDelayUs = 0;
    };

    LxCameraGroupSet& Open(uint64_t aOpenedUs);
    // The open set of index aIndex that still waits for aCamera, or null.
    LxCameraGroupSet* Waiting(uint64_t aIndex, uint32_t aCamera);
    LxCameraGroupSet* OldestWaiting(uint32_t aCamera, uint64_t aNowUs);
    // The last set opened before aNowUs, if it waits for aCamera within the window.
    LxCameraGroupSet* NewestWaiting(uint32_t aCamera, uint64_t aNowUs);
    bool IsWaitingFor(const LxCameraGroupSet& aSet, uint32_t aCamera) const;
    bool HasAll(const LxCameraGroupSet& aSet) const;
    // Closes the open sets that HasAll, or (aForce) all of them, or those
    // opened before aExpiredBeforeUs; keeps the order of opening.
    void Close(std::vector<LxCameraGroupSet>& aClosed, bool aForce, uint64_t aExpiredBeforeUs);
    void Count(LxCameraGroupSet& aSet);

    const uint32_t mCameraCount;
    const bool mTriggered;
    const uint64_t mWindowUs;
    std::vector<CameraState> mCameras;
    std::deque<LxCameraGroupSet> mOpen;
    uint64_t mNextIndex = 1;
    LxCameraGroupStatistics mStatistics;
    uint64_t mSpreadSumUs = 0;
};

} // namespace LxAppUtilsLib
