// The module GStreamer loads from its plugin path: lxsrc alone.

#include "LxSrc.h"

namespace
{

gboolean PluginInit(GstPlugin* aPlugin)
{
    return LxGstLib::RegisterElements(aPlugin);
}

} // namespace

// GST_PLUGIN_DEFINE names the entry after the plugin: gst_plugin_lxsrc_get_desc.
#define PACKAGE LXGST_PACKAGE
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, lxsrc, LxGstLib::kPluginDescription, PluginInit, LXGST_VERSION,
                  LXGST_LICENSE, LXGST_PACKAGE, LXGST_PACKAGE)
