#pragma once

#include <LxAppUtils/LxAppUtilsExport.h>

namespace LxAppUtilsLib
{
class FPSStabilizer;
}

// Decides, frame by frame, whether a frame is due so that frames are shown
// at a target rate, and reports the achieved rate. Not thread safe except
// GetAverage, which any thread may call.
class LXAPPUTILS_EXPORT LxFPSStabilizer
{
public:
    LxFPSStabilizer();
    ~LxFPSStabilizer();
    LxFPSStabilizer(const LxFPSStabilizer&) = delete;
    LxFPSStabilizer& operator=(const LxFPSStabilizer&) = delete;

    bool IsTimeToDisplay(unsigned int aTargetFPS);
    unsigned int GetAverage() const;
    void Reset();

private:
    LxAppUtilsLib::FPSStabilizer* mThis;
};
