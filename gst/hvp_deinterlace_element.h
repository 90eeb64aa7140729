// hvpdeinterlace: a GStreamer element (a GstBaseTransform) that runs video through the HALO Video
// Deinterlace Filter (2.0) hosted in a filter graph of its own. BGR and GRAY8 frames go in (any
// interlace mode), progressive frames come out; at double rate two frames per input frame, at
// twice the frame rate, each with its own time stamp and duration. Every IHVPDeinterlace
// property is an element property, taken from the module's type library when the class is made.
#pragma once
#include <gst/gst.h>

G_BEGIN_DECLS

#define HVP_TYPE_DEINTERLACE (hvp_deinterlace_get_type())
GType hvp_deinterlace_get_type(void);

gboolean hvp_deinterlace_register(GstPlugin* plugin);

G_END_DECLS
