#pragma once
// GRefPtr (platform/glib/GRefPtr.h) for the GStreamer types the camera backend holds: elements
// and buses are GstObjects, the rest are mini objects with counts of their own.

#include <gst/gst.h>

#include "platform/glib/GRefPtr.h"

namespace platform {

template <>
struct GRefTraits<GstElement> {
    static void ref(GstElement* p) { gst_object_ref(p); }
    static void unref(GstElement* p) { gst_object_unref(p); }
};

template <>
struct GRefTraits<GstBus> {
    static void ref(GstBus* p) { gst_object_ref(p); }
    static void unref(GstBus* p) { gst_object_unref(p); }
};

template <>
struct GRefTraits<GstMessage> {
    static void ref(GstMessage* p) { gst_message_ref(p); }
    static void unref(GstMessage* p) { gst_message_unref(p); }
};

template <>
struct GRefTraits<GstSample> {
    static void ref(GstSample* p) { gst_sample_ref(p); }
    static void unref(GstSample* p) { gst_sample_unref(p); }
};

template <>
struct GRefTraits<GstCaps> {
    static void ref(GstCaps* p) { gst_caps_ref(p); }
    static void unref(GstCaps* p) { gst_caps_unref(p); }
};

}  // namespace platform
