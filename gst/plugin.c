/* The zemplay GStreamer plugin: a typefinder for tune files and the
   zemplaydec decoder. */
#include "zemplaydec.h"

#include <zemplay/zemplay.h>

#include <string.h>

/* A tune is read whole to be told for certain; larger files are judged by
   how they begin. The largest image a song can have is far below this. */
#define WHOLE_TUNE_LIMIT (8u * 1024u * 1024u)

static void suggest(GstTypeFind *find, guint probability, const char *kind)
{
    gst_type_find_suggest_simple(find, probability, ZEMPLAY_TUNE_MEDIA_TYPE, "kind", G_TYPE_STRING, kind, NULL);
}

/* Both image formats begin with their three letters; an image the library
   opens is certainly a tune, one that begins so but is refused is likely
   one (the decoder then says why it is refused). */
static void find_image(GstTypeFind *find, gpointer user_data)
{
    (void)user_data;
    const guint8 *start = gst_type_find_peek(find, 0, 3);
    if (!start) return;
    const zemplay_kind kind = zemplay_identify(start, 3, NULL);
    if (kind != ZEMPLAY_KIND_CLASSIC_IMAGE && kind != ZEMPLAY_KIND_EXTENDED_IMAGE) return;
    const char *name = kind == ZEMPLAY_KIND_CLASSIC_IMAGE ? "classic" : "extended";

    const guint64 length = gst_type_find_get_length(find);
    const guint8 *whole = length > 0 && length <= WHOLE_TUNE_LIMIT ? gst_type_find_peek(find, 0, (guint)length) : NULL;
    if (whole) {
        zemplay_song *song = zemplay_song_open(whole, (size_t)length, 2, NULL);
        const gboolean opens = song != NULL;
        zemplay_song_close(song);
        suggest(find, opens ? GST_TYPE_FIND_MAXIMUM : GST_TYPE_FIND_POSSIBLE, name);
        return;
    }
    suggest(find, GST_TYPE_FIND_LIKELY, name);
}

/* A tune-language source is text: only text that compiles into a song is
   called one, so other files named *.zem, and text files, are left alone. */
static void find_source(GstTypeFind *find, gpointer user_data)
{
    (void)user_data;
    const guint64 length = gst_type_find_get_length(find);
    if (length == 0 || length > WHOLE_TUNE_LIMIT) return;
    const guint8 *whole = gst_type_find_peek(find, 0, (guint)length);
    if (!whole || zemplay_identify(whole, (size_t)length, NULL) != ZEMPLAY_KIND_SOURCE) return;
    unsigned char *image = NULL;
    size_t image_length = 0;
    const zemplay_status status =
        zemplay_compile((const char *)whole, (size_t)length, NULL, &image, &image_length, NULL);
    zemplay_free(image);
    if (status == ZEMPLAY_OK) suggest(find, GST_TYPE_FIND_MAXIMUM, "source");
}

static gboolean plugin_init(GstPlugin *plugin)
{
    GstCaps *image_caps = gst_caps_from_string(ZEMPLAY_TUNE_MEDIA_TYPE ", kind=(string){ classic, extended }");
    GstCaps *source_caps = gst_caps_from_string(ZEMPLAY_TUNE_MEDIA_TYPE ", kind=(string)source");
    const gboolean registered =
        gst_type_find_register(plugin, "zemplay-image", GST_RANK_PRIMARY, find_image, "kro,ext,img", image_caps,
                               NULL, NULL) &&
        gst_type_find_register(plugin, "zemplay-source", GST_RANK_MARGINAL, find_source, "zem", source_caps, NULL,
                               NULL) &&
        gst_element_register(plugin, "zemplaydec", GST_RANK_PRIMARY, ZEMPLAY_TYPE_DEC);
    gst_caps_unref(image_caps);
    gst_caps_unref(source_caps);
    return registered;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zemplay, "Plays zemplay tune files", plugin_init,
                  ZEMPLAY_VERSION, ZEMPLAY_GST_LICENSE, "zemplay", "zemplay")
