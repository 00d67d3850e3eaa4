#pragma once

#include "Serve/FrameBroadcast.h"

#include <nlohmann/json.hpp>

#include <string>

namespace LxView
{

// /metrics in the Prometheus text format: the figures of the latest status
// object (the --stats-json one: stream counters, display rate and counts,
// analysis), the latency quantiles per stage, and the web server's own
// counters, each labelled with the camera (camera="...").
std::string MetricsText(const nlohmann::ordered_json& aStatus, const std::string& aCamera,
                        const FrameBroadcast::Counters& aServed);

} // namespace LxView
