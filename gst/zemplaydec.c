/* zemplaydec reads the whole tune file from its sink pad, opens it with the
   library when the file has ended, and then renders from a task of its own
   on the source pad: the stream the zemplay program renders, sample for
   sample, timed from the subsong's start. A time seek moves the player to
   the frame of that time (zemplay_player_seek), so it is exact. */
#include "zemplaydec.h"

#include <gst/audio/audio.h>
#include <gst/base/gstadapter.h>
#include <zemplay/zemplay.h>

#include <math.h>

GST_DEBUG_CATEGORY_STATIC(zemplay_dec_debug);
#define GST_CAT_DEFAULT zemplay_dec_debug

/* No tune file comes near this; a larger stream is not one. */
#define MAX_TUNE_FILE (64u * 1024u * 1024u)
/* Frames per output buffer: 46 ms at 44,100 Hz. */
#define BUFFER_FRAMES 2048u
#define BYTES_PER_FRAME 4u /* two 16-bit samples */

enum { PROP_0, PROP_LOOPS, PROP_FADE, PROP_SUBSONG, PROP_STEREO };

#define DEFAULT_LOOPS 1u
#define DEFAULT_FADE 0.0
#define DEFAULT_SUBSONG 0
#define DEFAULT_STEREO 2

struct _ZemplayDec {
    GstElement parent;
    GstPad *sinkpad;
    GstPad *srcpad;

    /* Settings, read when a tune opens (under the object lock). */
    guint loops;    /* times the song plays; 0 = without end */
    gdouble fade;   /* seconds faded out before the end */
    gint subsong;   /* 0..255 */
    gint stereo;    /* 0..4: a classic tune's placement of its voices */

    /* The file as it arrives, and what it says it is. */
    GstAdapter *file;
    gboolean file_is_source;

    /* Playing: set when the file has ended, under the object lock too, so
       that queries read them without waiting for a buffer to be taken. */
    zemplay_player *player;
    unsigned rate;          /* Hz, negotiated */
    guint64 end_frame;      /* where the stream ends; G_MAXUINT64: never */
    /* Used by the source pad's task and by seeks, under its stream lock. */
    GstSegment segment;     /* TIME, as sent downstream */
    gboolean send_segment;  /* a new segment is due before the next buffer */
    GstTagList *tags;       /* due after the first segment; NULL once sent */
};

G_DEFINE_TYPE(ZemplayDec, zemplay_dec, GST_TYPE_ELEMENT)

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(ZEMPLAY_TUNE_MEDIA_TYPE));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format=(string)" GST_AUDIO_NE(S16) ", layout=(string)interleaved, "
                    "rate=(int)[ 8000, 192000 ], channels=(int)2"));

static GstClockTime frame_time(const ZemplayDec *dec, guint64 frame)
{
    return gst_util_uint64_scale_int(frame, GST_SECOND, (gint)dec->rate);
}

/* The first frame at or after `time`, so a seek never goes back before it. */
static guint64 time_frame(const ZemplayDec *dec, GstClockTime time)
{
    return gst_util_uint64_scale_int_ceil(time, (gint)dec->rate, GST_SECOND);
}

static void close_tune(ZemplayDec *dec)
{
    GST_OBJECT_LOCK(dec);
    zemplay_player *player = dec->player;
    dec->player = NULL;
    dec->end_frame = G_MAXUINT64;
    GST_OBJECT_UNLOCK(dec);
    zemplay_player_free(player);
    if (dec->tags) gst_tag_list_unref(dec->tags);
    dec->tags = NULL;
    gst_adapter_clear(dec->file);
    dec->file_is_source = FALSE;
    gst_segment_init(&dec->segment, GST_FORMAT_TIME);
    dec->send_segment = TRUE;
}

/* The rate downstream takes, nearest to 44,100 Hz; 0 when it takes none. */
static unsigned negotiate_rate(ZemplayDec *dec)
{
    GstCaps *template_caps = gst_pad_get_pad_template_caps(dec->srcpad);
    GstCaps *caps = gst_pad_peer_query_caps(dec->srcpad, template_caps);
    gst_caps_unref(template_caps);
    if (gst_caps_is_empty(caps)) {
        gst_caps_unref(caps);
        return 0;
    }
    caps = gst_caps_truncate(caps);
    caps = gst_caps_make_writable(caps);
    gst_structure_fixate_field_nearest_int(gst_caps_get_structure(caps, 0), "rate", 44100);
    caps = gst_caps_fixate(caps);
    gint rate = 0;
    gst_structure_get_int(gst_caps_get_structure(caps, 0), "rate", &rate);
    const gboolean set = gst_pad_set_caps(dec->srcpad, caps);
    gst_caps_unref(caps);
    return set ? (unsigned)rate : 0;
}

/* The song's name as a title: UTF-8 as it is, other bytes read as Latin-1
   (names carry no declared encoding). */
static GstTagList *song_tags(const zemplay_song *song)
{
    GstTagList *tags = gst_tag_list_new_empty();
    const char *name = zemplay_song_name(song);
    if (name[0] != '\0') {
        gchar *title = g_utf8_validate(name, -1, NULL) ? g_strdup(name)
                                                        : g_convert(name, -1, "UTF-8", "ISO-8859-1", NULL, NULL, NULL);
        if (title) gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, title, NULL);
        g_free(title);
    }
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC, "zemplay tune", NULL);
    return tags;
}

/* Opens the whole file as a song, or compiles it first when it is a source. */
static zemplay_song *open_song(ZemplayDec *dec, int stereo, GString *refusal)
{
    const gsize length = gst_adapter_available(dec->file);
    if (length == 0) {
        g_string_assign(refusal, "the tune file is empty");
        return NULL;
    }
    const gsize size = length;
    char *data = gst_adapter_take(dec->file, length);
    zemplay_status status = ZEMPLAY_OK;
    zemplay_song *song = NULL;
    if (dec->file_is_source || zemplay_identify(data, size, NULL) == ZEMPLAY_KIND_SOURCE) {
        unsigned char *image = NULL;
        size_t image_length = 0;
        char *messages = NULL;
        status = zemplay_compile(data, size, NULL, &image, &image_length, &messages);
        if (status == ZEMPLAY_OK) song = zemplay_song_open(image, image_length, stereo, &status);
        else if (messages) g_string_append_printf(refusal, "%s: %s", zemplay_status_text(status), messages);
        zemplay_free(image);
        zemplay_free(messages);
    } else {
        song = zemplay_song_open(data, size, stereo, &status);
    }
    if (!song && refusal->len == 0) g_string_assign(refusal, zemplay_status_text(status));
    g_free(data);
    return song;
}

static void render_loop(gpointer user_data);

/* The file has ended: open the song, agree on a rate, make the player and
   start rendering. Posts an error and returns FALSE when it cannot. */
static gboolean start_tune(ZemplayDec *dec)
{
    GST_OBJECT_LOCK(dec);
    const guint loops = dec->loops;
    const gdouble fade = dec->fade;
    const gint subsong = dec->subsong;
    const gint stereo = dec->stereo;
    GST_OBJECT_UNLOCK(dec);

    GString *refusal = g_string_new(NULL);
    zemplay_song *song = open_song(dec, stereo, refusal);
    if (!song) {
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("Cannot open the tune: %s", refusal->str), (NULL));
        g_string_free(refusal, TRUE);
        return FALSE;
    }
    g_string_free(refusal, TRUE);

    const unsigned rate = negotiate_rate(dec);
    if (rate == 0) {
        zemplay_song_close(song);
        GST_ELEMENT_ERROR(dec, CORE, NEGOTIATION, (NULL), ("downstream takes no 16-bit stereo"));
        return FALSE;
    }
    zemplay_status status = ZEMPLAY_OK;
    zemplay_player *player = zemplay_player_new(song, rate, subsong, &status);
    GstTagList *tags = song_tags(song);
    zemplay_song_close(song); /* the player keeps it */
    if (!player) {
        gst_tag_list_unref(tags);
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("Cannot play subsong %d: %s", subsong, zemplay_status_text(status)),
                          (NULL));
        return FALSE;
    }
    zemplay_player_set_repeats(player, loops);
    zemplay_player_set_fade(player, (guint64)llround(fade * rate));

    GST_PAD_STREAM_LOCK(dec->srcpad);
    GST_OBJECT_LOCK(dec);
    dec->player = player;
    dec->rate = rate;
    dec->end_frame = zemplay_player_end(player);
    GST_OBJECT_UNLOCK(dec);
    dec->tags = tags;
    gst_segment_init(&dec->segment, GST_FORMAT_TIME);
    if (dec->end_frame != G_MAXUINT64) dec->segment.duration = frame_time(dec, dec->end_frame);
    dec->send_segment = TRUE;
    GST_PAD_STREAM_UNLOCK(dec->srcpad);

    gst_element_post_message(GST_ELEMENT(dec), gst_message_new_duration_changed(GST_OBJECT(dec)));
    return gst_pad_start_task(dec->srcpad, render_loop, dec, NULL);
}

/* One buffer of the song, or the end of the stream. */
static void render_loop(gpointer user_data)
{
    ZemplayDec *dec = ZEMPLAY_DEC(user_data);
    if (dec->send_segment) {
        gst_pad_push_event(dec->srcpad, gst_event_new_segment(&dec->segment));
        dec->send_segment = FALSE;
    }
    if (dec->tags) {
        gst_pad_push_event(dec->srcpad, gst_event_new_tag(dec->tags));
        dec->tags = NULL;
    }

    const guint64 frame = zemplay_player_tell(dec->player);
    const GstClockTime time = frame_time(dec, frame);
    const gboolean past_stop = GST_CLOCK_TIME_IS_VALID(dec->segment.stop) && time >= dec->segment.stop;
    GstBuffer *buffer = past_stop ? NULL : gst_buffer_new_allocate(NULL, BUFFER_FRAMES * BYTES_PER_FRAME, NULL);
    size_t frames = 0;
    if (buffer) {
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        frames = zemplay_player_render(dec->player, (int16_t *)map.data, BUFFER_FRAMES);
        gst_buffer_unmap(buffer, &map);
    }
    if (frames == 0) {
        if (buffer) gst_buffer_unref(buffer);
        gst_pad_push_event(dec->srcpad, gst_event_new_eos());
        gst_pad_pause_task(dec->srcpad);
        return;
    }
    gst_buffer_set_size(buffer, frames * BYTES_PER_FRAME);
    GST_BUFFER_PTS(buffer) = time;
    GST_BUFFER_DURATION(buffer) = frame_time(dec, frame + frames) - time;
    GST_BUFFER_OFFSET(buffer) = frame;
    GST_BUFFER_OFFSET_END(buffer) = frame + frames;
    dec->segment.position = time;

    const GstFlowReturn flow = gst_pad_push(dec->srcpad, buffer);
    if (flow == GST_FLOW_OK) return;
    GST_DEBUG_OBJECT(dec, "pausing: %s", gst_flow_get_name(flow));
    gst_pad_pause_task(dec->srcpad);
    if (flow == GST_FLOW_EOS) {
        gst_pad_push_event(dec->srcpad, gst_event_new_eos());
    } else if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
        GST_ELEMENT_FLOW_ERROR(dec, flow);
        gst_pad_push_event(dec->srcpad, gst_event_new_eos());
    }
}

/* A time seek, forward or back, at rate 1: the player moves to the seek's
   first frame, so the samples from there are the song's own. */
static gboolean seek(ZemplayDec *dec, GstEvent *event)
{
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    if (format != GST_FORMAT_TIME || rate != 1.0) {
        GST_DEBUG_OBJECT(dec, "refusing a seek in %s at rate %g", gst_format_get_name(format), rate);
        return FALSE;
    }
    const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    if (flush) gst_pad_push_event(dec->srcpad, gst_event_new_flush_start());
    else gst_pad_pause_task(dec->srcpad);

    GST_PAD_STREAM_LOCK(dec->srcpad);
    if (!dec->player) {
        GST_PAD_STREAM_UNLOCK(dec->srcpad);
        if (flush) gst_pad_push_event(dec->srcpad, gst_event_new_flush_stop(TRUE));
        return FALSE;
    }
    GstSegment segment = dec->segment;
    gboolean update = FALSE;
    gst_segment_do_seek(&segment, rate, format, flags, start_type, (guint64)start, stop_type, (guint64)stop, &update);
    guint64 frame = time_frame(dec, segment.start);
    if (frame > dec->end_frame) frame = dec->end_frame;
    const zemplay_status status = zemplay_player_seek(dec->player, frame);
    if (status == ZEMPLAY_OK) {
        dec->segment = segment;
        dec->segment.position = segment.start;
        dec->send_segment = TRUE;
    }
    if (flush) gst_pad_push_event(dec->srcpad, gst_event_new_flush_stop(TRUE));
    gst_pad_start_task(dec->srcpad, render_loop, dec, NULL);
    GST_PAD_STREAM_UNLOCK(dec->srcpad);
    return status == ZEMPLAY_OK;
}

static gboolean src_event(GstPad *pad, GstObject *parent, GstEvent *event)
{
    ZemplayDec *dec = ZEMPLAY_DEC(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const gboolean done = seek(dec, event);
        gst_event_unref(event);
        return done;
    }
    return gst_pad_event_default(pad, parent, event);
}

static gboolean src_query(GstPad *pad, GstObject *parent, GstQuery *query)
{
    ZemplayDec *dec = ZEMPLAY_DEC(parent);
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
        GstFormat format;
        gst_query_parse_duration(query, &format, NULL);
        GST_OBJECT_LOCK(dec);
        const gboolean known = dec->player && dec->end_frame != G_MAXUINT64;
        const guint64 frames = dec->end_frame;
        const GstClockTime duration = known ? frame_time(dec, frames) : GST_CLOCK_TIME_NONE;
        GST_OBJECT_UNLOCK(dec);
        if (!known) return FALSE;
        if (format == GST_FORMAT_TIME) gst_query_set_duration(query, format, (gint64)duration);
        else if (format == GST_FORMAT_DEFAULT) gst_query_set_duration(query, format, (gint64)frames);
        else return FALSE;
        return TRUE;
    }
    case GST_QUERY_SEEKING: {
        GstFormat format;
        gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
        if (format != GST_FORMAT_TIME) return FALSE;
        GST_OBJECT_LOCK(dec);
        const gboolean playing = dec->player != NULL;
        const gint64 end = playing && dec->end_frame != G_MAXUINT64 ? (gint64)frame_time(dec, dec->end_frame) : -1;
        GST_OBJECT_UNLOCK(dec);
        gst_query_set_seeking(query, format, playing, 0, end);
        return TRUE;
    }
    default:
        return gst_pad_query_default(pad, parent, query);
    }
}

static GstFlowReturn sink_chain(GstPad *pad, GstObject *parent, GstBuffer *buffer)
{
    (void)pad;
    ZemplayDec *dec = ZEMPLAY_DEC(parent);
    if (dec->player) { /* the tune is playing: more bytes cannot change it */
        gst_buffer_unref(buffer);
        return GST_FLOW_EOS;
    }
    gst_adapter_push(dec->file, buffer);
    if (gst_adapter_available(dec->file) > MAX_TUNE_FILE) {
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("The file is too large to be a tune"), (NULL));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

static gboolean sink_event(GstPad *pad, GstObject *parent, GstEvent *event)
{
    ZemplayDec *dec = ZEMPLAY_DEC(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: { /* what the file is; the output's caps are our own */
        GstCaps *caps;
        gst_event_parse_caps(event, &caps);
        const gchar *kind = gst_structure_get_string(gst_caps_get_structure(caps, 0), "kind");
        dec->file_is_source = g_strcmp0(kind, "source") == 0;
        gst_event_unref(event);
        return TRUE;
    }
    case GST_EVENT_SEGMENT: /* of bytes: the output is timed from the song */
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_EOS:
        gst_event_unref(event);
        return dec->player ? TRUE : start_tune(dec);
    case GST_EVENT_FLUSH_START:
    case GST_EVENT_FLUSH_STOP:
        if (dec->player) { /* our own flushes go out with our seeks */
            gst_event_unref(event);
            return TRUE;
        }
        if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) gst_adapter_clear(dec->file);
        return gst_pad_event_default(pad, parent, event);
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

static gboolean src_activate_mode(GstPad *pad, GstObject *parent, GstPadMode mode, gboolean active)
{
    (void)parent;
    if (mode != GST_PAD_MODE_PUSH) return FALSE;
    return active ? TRUE : gst_pad_stop_task(pad);
}

static GstStateChangeReturn change_state(GstElement *element, GstStateChange transition)
{
    ZemplayDec *dec = ZEMPLAY_DEC(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) close_tune(dec);
    const GstStateChangeReturn result = GST_ELEMENT_CLASS(zemplay_dec_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) close_tune(dec); /* the task has stopped with the pads */
    return result;
}

static void set_property(GObject *object, guint id, const GValue *value, GParamSpec *param)
{
    ZemplayDec *dec = ZEMPLAY_DEC(object);
    GST_OBJECT_LOCK(dec);
    switch (id) {
    case PROP_LOOPS: dec->loops = g_value_get_uint(value); break;
    case PROP_FADE: dec->fade = g_value_get_double(value); break;
    case PROP_SUBSONG: dec->subsong = g_value_get_int(value); break;
    case PROP_STEREO: dec->stereo = g_value_get_int(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param); break;
    }
    GST_OBJECT_UNLOCK(dec);
}

static void get_property(GObject *object, guint id, GValue *value, GParamSpec *param)
{
    ZemplayDec *dec = ZEMPLAY_DEC(object);
    GST_OBJECT_LOCK(dec);
    switch (id) {
    case PROP_LOOPS: g_value_set_uint(value, dec->loops); break;
    case PROP_FADE: g_value_set_double(value, dec->fade); break;
    case PROP_SUBSONG: g_value_set_int(value, dec->subsong); break;
    case PROP_STEREO: g_value_set_int(value, dec->stereo); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param); break;
    }
    GST_OBJECT_UNLOCK(dec);
}

static void finalize(GObject *object)
{
    ZemplayDec *dec = ZEMPLAY_DEC(object);
    zemplay_player_free(dec->player);
    if (dec->tags) gst_tag_list_unref(dec->tags);
    g_object_unref(dec->file);
    G_OBJECT_CLASS(zemplay_dec_parent_class)->finalize(object);
}

static void zemplay_dec_class_init(ZemplayDecClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    element_class->change_state = change_state;

    const GParamFlags flags = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS;
    g_object_class_install_property(
        object_class, PROP_LOOPS,
        g_param_spec_uint("loops", "Loops", "Times the song plays before the stream ends (0: without end)", 0,
                          G_MAXUINT, DEFAULT_LOOPS, flags));
    g_object_class_install_property(
        object_class, PROP_FADE,
        g_param_spec_double("fade", "Fade", "Seconds faded out before the end", 0.0, 86400.0, DEFAULT_FADE, flags));
    g_object_class_install_property(object_class, PROP_SUBSONG,
                                    g_param_spec_int("subsong", "Subsong", "Subsong to play (0: the main song)", 0,
                                                     255, DEFAULT_SUBSONG, flags));
    g_object_class_install_property(
        object_class, PROP_STEREO,
        g_param_spec_int("stereo", "Stereo",
                         "Placement of a classic tune's voices, from mono (0) to hard left and right (4)", 0, 4,
                         DEFAULT_STEREO, flags));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "zemplay tune decoder", "Codec/Decoder/Audio",
                                          "Renders zemplay tunes as 16-bit stereo", "zemplay");
    GST_DEBUG_CATEGORY_INIT(zemplay_dec_debug, "zemplaydec", 0, "zemplay tune decoder");
}

static void zemplay_dec_init(ZemplayDec *dec)
{
    dec->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(dec->sinkpad, sink_chain);
    gst_pad_set_event_function(dec->sinkpad, sink_event);
    gst_element_add_pad(GST_ELEMENT(dec), dec->sinkpad);

    dec->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_set_event_function(dec->srcpad, src_event);
    gst_pad_set_query_function(dec->srcpad, src_query);
    gst_pad_set_activatemode_function(dec->srcpad, src_activate_mode);
    gst_pad_use_fixed_caps(dec->srcpad);
    gst_element_add_pad(GST_ELEMENT(dec), dec->srcpad);

    dec->loops = DEFAULT_LOOPS;
    dec->fade = DEFAULT_FADE;
    dec->subsong = DEFAULT_SUBSONG;
    dec->stereo = DEFAULT_STEREO;
    dec->file = gst_adapter_new();
    dec->player = NULL;
    dec->tags = NULL;
    dec->end_frame = G_MAXUINT64;
    gst_segment_init(&dec->segment, GST_FORMAT_TIME);
    dec->send_segment = TRUE;
}
