/* zemplaydec: a GStreamer decoder of tune files (either image format, or a
   tune-language source) into interleaved 16-bit stereo, through libzemplay. */
#ifndef ZEMPLAY_GST_ZEMPLAYDEC_H
#define ZEMPLAY_GST_ZEMPLAYDEC_H

#include <gst/gst.h>

G_BEGIN_DECLS

/* The media type both the typefinder and the decoder use; its field "kind"
   is "classic", "extended" or "source". */
#define ZEMPLAY_TUNE_MEDIA_TYPE "audio/x-zemplay-tune"

#define ZEMPLAY_TYPE_DEC (zemplay_dec_get_type())
G_DECLARE_FINAL_TYPE(ZemplayDec, zemplay_dec, ZEMPLAY, DEC, GstElement)

G_END_DECLS

#endif
