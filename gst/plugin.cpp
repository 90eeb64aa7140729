// The plugin: one element, hvpdeinterlace.
#include <gst/gst.h>

#include "gst/hvp_deinterlace_element.h"

#ifndef HVP_VERSION
// Defines the GStreamer plugin whose load hook, plugin_init, registers the element type and hands
// the result back, so a failed registration fails the load.
#define HVP_VERSION "2.0.0"
#endif

static gboolean plugin_init(GstPlugin* plugin) { return hvp_deinterlace_register(plugin); }

#define PACKAGE "HVPDeitr2"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, hvpdeinterlace,
                  "HALO Video Deinterlace Filter (2.0) as a GStreamer element", plugin_init, HVP_VERSION,
                  "Proprietary", "HVPDeitr2", "HVPDeitr2")
