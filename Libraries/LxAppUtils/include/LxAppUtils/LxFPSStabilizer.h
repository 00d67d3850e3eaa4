#pragma once

#include <LxAppUtils/LxAppUtilsExport.h>

namespace LxAppUtilsLib
{
class FPSStabilizer;
}

// Decides, frame by frame, whether a frame is due so that the frames shown
// follow a target rate, and reports the achieved rate averaged over the last
// 60 shown frames. It never waits: it reads the runtime's millisecond tick
// (QxUtilsLib::Thread::GetTickCount) and answers at once.
//
// IsTimeToDisplay and Reset change the state: call them from one thread at a
// time (the owner's). GetAverage may be called from any thread meanwhile.
class LXAPPUTILS_EXPORT LxFPSStabilizer
{
public:
    LxFPSStabilizer();
    ~LxFPSStabilizer();
    LxFPSStabilizer(const LxFPSStabilizer&) = delete;
    LxFPSStabilizer& operator=(const LxFPSStabilizer&) = delete;

    // True when the frame at hand should be shown now for a display rate of
    // aTargetFPS frames per second; a true answer records the frame as shown.
    // The first call after construction or Reset always answers true. A target
    // of 0 is an infinitely long period. Owner's thread.
    bool IsTimeToDisplay(unsigned int aTargetFPS);
    // The achieved display rate in frames per second, rounded to the nearest
    // whole number (halves upwards); 0 until two frames were shown. Any thread.
    unsigned int GetAverage() const;
    // Forgets the shown frames: the next IsTimeToDisplay answers true and the
    // average restarts. Owner's thread.
    void Reset();

private:
    LxAppUtilsLib::FPSStabilizer* mThis;
};
