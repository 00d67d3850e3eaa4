#pragma once

#include "Options.h"

namespace LxView
{

// --list: one line per camera of every backend, "no cameras found" when
// there are none. The exit status.
int ListCameras();

// --features and --get: opens and configures the camera as a run would, then
// prints its feature tree by category, or the values asked for. The exit
// status.
int InspectFeatures(const Options& aOptions);

} // namespace LxView
