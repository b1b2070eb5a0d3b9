/* Plays a tune file through a GStreamer pipeline (decodebin, audioconvert,
   16-bit stereo at 44,100 Hz), seeks it with a flushing, accurate time seek
   once it has prerolled, and writes the samples from there to a raw file:
       seek_render TUNE SECONDS OUT.raw
   Exits 1, with one line on standard error, when the pipeline fails, the
   seek is refused, or the first buffer after the seek is not stamped with
   the time sought. */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <stdio.h>
#include <stdlib.h>

static int fail(const char *what)
{
    fprintf(stderr, "seek_render: %s\n", what);
    return 1;
}

/* Waits for the pipeline to preroll; FALSE on an error message. */
static gboolean wait_for_preroll(GstElement *pipeline)
{
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *message =
        gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR);
    const gboolean prerolled = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE;
    if (!prerolled) {
        GError *error = NULL;
        gst_message_parse_error(message, &error, NULL);
        fprintf(stderr, "seek_render: %s\n", error->message);
        g_error_free(error);
    }
    gst_message_unref(message);
    gst_object_unref(bus);
    return prerolled;
}

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    if (argc != 4) return fail("usage: seek_render TUNE SECONDS OUT.raw");
    const GstClockTime target = (GstClockTime)(g_ascii_strtod(argv[2], NULL) * GST_SECOND + 0.5);

    gchar *location = g_strescape(argv[1], NULL);
    gchar *description = g_strdup_printf(
        "filesrc location=\"%s\" ! decodebin ! audioconvert ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! "
        "appsink name=out sync=false",
        location);
    GError *error = NULL;
    GstElement *pipeline = gst_parse_launch(description, &error);
    g_free(description);
    g_free(location);
    if (!pipeline) return fail(error->message);
    GstAppSink *sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline), "out"));

    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (!wait_for_preroll(pipeline)) return 1;
    if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE,
                                 (gint64)target))
        return fail("the seek was refused");
    if (!wait_for_preroll(pipeline)) return 1;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    FILE *out = fopen(argv[3], "wb");
    if (!out) return fail("cannot write the output");
    gboolean first = TRUE;
    GstSample *sample;
    while ((sample = gst_app_sink_pull_sample(sink)) != NULL) {
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        if (first && GST_BUFFER_PTS(buffer) != target) {
            fprintf(stderr, "seek_render: the first buffer is at %" GST_TIME_FORMAT ", not %" GST_TIME_FORMAT "\n",
                    GST_TIME_ARGS(GST_BUFFER_PTS(buffer)), GST_TIME_ARGS(target));
            return 1;
        }
        first = FALSE;
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        fwrite(map.data, 1, map.size, out);
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
    }
    if (fclose(out) != 0) return fail("cannot write the output");
    if (!gst_app_sink_is_eos(sink)) return fail("the stream stopped before its end");

    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return first ? fail("no samples after the seek") : 0;
}
