#pragma once

#include "Options.h"
#include "Settings.h"
#include "StatsJson.h"

#include <LxAppUtils/LxCameraGroup.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace LxView
{

// A run of several cameras (--device given more than once) as one camera
// group: each camera is a unit of its own (camera, display thread, stream
// information, frame worker), the group starts, triggers and stops them
// together and matches their frames into sets. Status lines, JSON objects
// and the summary come per camera, named, and for the sets. Main thread.
class GroupViewer
{
public:
    GroupViewer(const Options& aOptions, Settings& aSettings, const std::atomic<bool>& aInterrupted);
    ~GroupViewer();
    GroupViewer(const GroupViewer&) = delete;
    GroupViewer& operator=(const GroupViewer&) = delete;
    // Returns the exit status.
    int Run();

private:
    struct Unit;
    class Events;
    using Clock = std::chrono::steady_clock;

    int CheckOptions();
    int Open();
    int OpenUnit(const std::string& aDevice, const std::string& aName);
    bool Start();
    void Poll();
    void Stop();
    int Summary();
    // Says what became of a camera since the last poll: ended (and why),
    // lost and waited for (--reconnect), back.
    void TellCamera(Unit& aUnit, double aElapsed);
    // A unit's reason to have stopped, for its summary line and object.
    std::string StopReason(Unit& aUnit, StopCode& aCode) const;
    // The status block of every camera and of the sets; false when the JSON
    // cannot be written.
    bool Report(double aElapsed, bool aFinal);
    StatusFigures Figures(Unit& aUnit, double aElapsed, unsigned int aFPS) const;
    std::string SetsLine() const;
    bool WriteJson(const nlohmann::ordered_json& aObject);

    const Options& mOptions;
    Settings& mSettings;
    const std::atomic<bool>& mInterrupted;
    std::unique_ptr<StatsJson> mStats;
    // Before the group, which uses their cameras and display threads and so
    // goes first.
    std::vector<std::unique_ptr<Unit>> mUnits;
    // Registered with the group while it exists; after the units (its
    // callbacks reconfigure their cameras) and before the group.
    std::unique_ptr<Events> mEvents;
    LxCameraGroup mGroup;

    int mStatus = 0;
    std::string mReason;
    StopCode mStopCode = StopCode::Duration;
    Clock::time_point mStart;
    Clock::time_point mEnd;
    Clock::time_point mLastStatus;
};

// The name a camera of a group goes by: its --device text, with every
// character that a file name should not carry as '_'.
std::string GroupCameraName(const std::string& aDevice);
// aPath with "-aName" before its extension ("rec.mp4" -> "rec-cam.mp4").
std::string NamedOutputPath(const std::string& aPath, const std::string& aName);

} // namespace LxView
