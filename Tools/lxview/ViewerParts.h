#pragma once

// The pieces of a run that a single camera's run (Viewer) and a camera
// group's (GroupViewer) share. Main thread.

#include "Camera.h"
#include "FrameWorker.h"
#include "Options.h"
#include "StatsJson.h"
#include "ViewerDisplayThread.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LxImageAnalysisMono;
class LxPipeline;
class LxRangeFilter;
class LxStreamInfo;

namespace LxView
{

// A run (or a group's camera) that receives no frame for this long ends, with
// status 1, and says why.
constexpr std::chrono::seconds kNoFrameTimeout(5);

// Overlay and log texts end their lines with "\r\n"; a status line shows
// them on one line.
std::string OneLine(const std::string& aText);
// The camera and its image as the run starts, for the statistics' first object.
StartFigures StartFiguresOf(Camera& aCamera, uint32_t aBufferCount);
void ApplyDisplayOptions(const Options& aOptions, ViewerDisplayThread& aDisplay);
void ApplyAnalysisOptions(const Options& aOptions, LxRangeFilter& aRangeFilter, LxImageAnalysisMono& aAnalysis);
// A camera's display and analysis options, its frame worker where the run
// needs one (aUseWorker tells), and the frame limit: false once the reason
// is on standard error.
bool SetUpProcessing(const Options& aOptions, ViewerDisplayThread& aDisplay, LxRangeFilter& aRangeFilter,
                     LxImageAnalysisMono& aAnalysis, FrameWorker& aWorker, bool& aUseWorker);
// The pipeline's buffers for the camera's payload and frame rate as
// configured (the resulting rate where the camera gives one).
uint32_t DefaultBufferCount(LxDevice& aDevice);
// A fixed region must lie inside the camera's image, as the analyser
// requires; a region that cannot fit is a bad value, found before the run.
bool CheckAnalysisRegion(LxDevice& aDevice, const Options& aOptions, std::string& aError);
std::string RegionText(const LxImageAnalysisMono& aAnalysis);
std::string DisplayDescription(ViewerDisplayThread& aDisplay);
// Opens the statistics file that --stats-json names, if any: kExitOK, or
// kExitFailure once the reason is on standard error.
int OpenStatsJson(const Options& aOptions, std::unique_ptr<StatsJson>& aStats);
// Frames a counted acquisition mode delivers; 0 for the other modes.
int64_t ExpectedFrames(LxDevice& aDevice);
double Seconds(std::chrono::steady_clock::duration aDuration);
// The three stream-information lines and the display line.
std::vector<std::string> StatusLines(unsigned int aFPS, LxStreamInfo& aInfo, ViewerDisplayThread& aDisplay,
                                     LxPipeline& aPipeline, const ViewerDisplayThread::Counters& aCounters);

} // namespace LxView
