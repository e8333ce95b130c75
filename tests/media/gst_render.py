#!/usr/bin/python3
"""Plays a WAV file through a GStreamer element and writes what comes out, as
an application built on GStreamer does: the element's properties set, or one
of its presets loaded through GStreamer's preset interface (gst-launch-1.0's
@preset cannot load an LV2 element's preset in GStreamer 1.22: the element
reads its presets only when asked for their names first).

Usage: gst_render.py IN.wav OUT.wav ELEMENT [PROPERTY=VALUE...] [--preset NAME]
(the properties are set first, then the preset is loaded)
"""
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402


def load_preset(pedal, preset):
    """Loads the preset through GStreamer's preset interface. GStreamer 1.26's
    lv2 element sets every port the preset names, then makes a call to
    g_object_set that reads one argument past those it was given: GLib warns
    of a property whose name is whatever bytes lay there, and PyGObject,
    unable to decode that name, raises SystemError once the call returns. The
    values are set by then (the caller's comparison of the sound tells), so
    the warning is shown and the render goes on, as in a C application."""
    try:
        pedal.load_preset(preset)
    except SystemError as error:
        cause = error.__cause__
        if not (isinstance(cause, UnicodeDecodeError) and b"has no property named" in cause.object):
            raise
        print("GStreamer warned: %s" % cause.object.decode("utf-8", "backslashreplace"), file=sys.stderr)


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    source, target, factory = argv[1:4]
    assignments, preset = [], None
    rest = iter(argv[4:])
    for argument in rest:
        if argument == "--preset":
            preset = next(rest, None)
        else:
            assignments.append(argument)

    Gst.init(None)
    pipeline = Gst.Pipeline.new("render")
    elements = [Gst.ElementFactory.make(name) for name in
                ("filesrc", "wavparse", "audioconvert", factory, "audioconvert", "wavenc", "filesink")]
    if None in elements:
        print("missing element among filesrc, wavparse, audioconvert, %s, wavenc, filesink" % factory,
              file=sys.stderr)
        return 1
    source_element, _, _, pedal, _, _, sink = elements
    source_element.set_property("location", source)
    sink.set_property("location", target)
    for element in elements:
        pipeline.add(element)
    for upstream, downstream in zip(elements, elements[1:]):
        upstream.link(downstream)

    for assignment in assignments:
        name, _, value = assignment.partition("=")
        Gst.util_set_object_arg(pedal, name, value)
    if preset is not None:
        names = pedal.get_preset_names() or []
        if preset not in names:
            print("%s has no preset %r; it has %s" % (factory, preset, sorted(names)), file=sys.stderr)
            return 1
        load_preset(pedal, preset)

    pipeline.set_state(Gst.State.PLAYING)
    message = pipeline.get_bus().timed_pop_filtered(Gst.CLOCK_TIME_NONE,
                                                    Gst.MessageType.EOS | Gst.MessageType.ERROR)
    pipeline.set_state(Gst.State.NULL)
    if message.type == Gst.MessageType.ERROR:
        error, debug = message.parse_error()
        print("%s: %s" % (error.message, debug), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
