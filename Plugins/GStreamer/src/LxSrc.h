#pragma once

#include <gst/gst.h>

namespace LxGstLib
{

// Registers lxsrc (and the frame meta its buffers carry) with aPlugin.
gboolean RegisterElements(GstPlugin* aPlugin);

// The plugin's name and description, shared by the module and by programs
// that register it in their own process (gst_plugin_register_static).
inline constexpr const char* kPluginName = "lxsrc";
inline constexpr const char* kPluginDescription = "Cameras of LxAppUtils (the virtual camera, GigE Vision and "
                                                  "USB3 Vision through Aravis) as a live video source";

// Registers the plugin in the calling process, for programs and tests that
// link the element rather than load the module. Call after gst_init.
gboolean RegisterStatic();

} // namespace LxGstLib
