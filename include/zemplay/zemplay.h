/*
 * zemplay: a synthesising tracker-tune player, as a library.
 *
 * A song is read from a tune image in memory (the classic 4-voice image or
 * the extended image of 4 to 16 voices) and then only read: any number of
 * players, in any number of threads, can play one song at once. A player
 * renders 16-bit (or float) interleaved stereo at any rate from 8,000 to
 * 192,000 Hz, as many frames per call as the caller asks for.
 *
 *     size_t length;
 *     const unsigned char *image = zemplay_builtin_image(&length);
 *     zemplay_song *song = zemplay_song_open(image, length, 2, NULL);
 *     zemplay_player *player = zemplay_player_new(song, 44100, 0, NULL);
 *     int16_t frames[2 * 512];
 *     zemplay_player_render(player, frames, 512);   // in the audio callback
 *     zemplay_player_free(player);
 *     zemplay_song_close(song);
 *
 * Threads: the library keeps no mutable global state. Functions that take a
 * const song may run on one song from any threads at once. A player belongs
 * to one thread at a time: calls on one player must not overlap, calls on
 * different players may. The waveform tables every player reads are built
 * once, on the first zemplay_song_open or zemplay_player_new, safely from any
 * thread.
 *
 * Costs: zemplay_song_open, zemplay_player_new, zemplay_player_length,
 * zemplay_player_set_repeats, zemplay_player_set_ring_out and zemplay_compile
 * may allocate memory; rendering never allocates, locks, prints or touches a
 * file. The library never writes to standard output or standard error.
 */
#ifndef ZEMPLAY_ZEMPLAY_H
#define ZEMPLAY_ZEMPLAY_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#define ZEMPLAY_API
#else
#define ZEMPLAY_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A song read from a tune image. Opaque; see zemplay_song_open. */
typedef struct zemplay_song zemplay_song;
/* The playing state of one song at one rate. Opaque; see zemplay_player_new. */
typedef struct zemplay_player zemplay_player;

/* The output rates players take, in Hz: ZEMPLAY_MIN_RATE..ZEMPLAY_MAX_RATE. */
#define ZEMPLAY_MIN_RATE 8000
#define ZEMPLAY_MAX_RATE 192000

/* Why a call failed. zemplay_status_text gives a line for each. */
typedef enum zemplay_status {
    ZEMPLAY_OK = 0,
    ZEMPLAY_ERROR_ARGUMENT = 1,     /* a null pointer, or a value outside its documented range */
    ZEMPLAY_ERROR_IMAGE = 2,        /* not a tune image, cut short before its names, or holding values no song can have */
    ZEMPLAY_ERROR_HEADER = 3,       /* the header asks for more than 1000 positions, 64 rows or 64 instruments */
    ZEMPLAY_ERROR_MEMORY = 4,       /* memory ran out */
    ZEMPLAY_ERROR_RATE = 5,         /* the rate is outside 8,000..192,000 Hz */
    ZEMPLAY_ERROR_SUBSONG = 6,      /* the song has no such subsong */
    ZEMPLAY_ERROR_STUCK = 7,        /* the song never reaches a new row, so it has no length */
    ZEMPLAY_ERROR_SOURCE = 8        /* a tune-language source has errors */
} zemplay_status;

/* The library's version, "MAJOR.MINOR.PATCH" (static storage). */
ZEMPLAY_API const char *zemplay_version(void);

/* One line of text (no newline) saying what `status` means; never NULL,
   also for values not in the enum. Static storage. */
ZEMPLAY_API const char *zemplay_status_text(zemplay_status status);

/* The extended image of the tune built into the library ("Tidewater
   Lanterns", 38,976 bytes). Static storage, never freed; *length receives
   its size when length is not NULL. */
ZEMPLAY_API const unsigned char *zemplay_builtin_image(size_t *length);

/* ---- Songs ------------------------------------------------------------ */

/* Reads a tune image of either format. The image is copied: the caller may
   free it right after. classic_stereo_mode 0..4 places a classic tune's four
   voices from mono (0) to hard left and right (4), 2 being the usual;
   extended images carry their own and ignore it, whatever its value.
   Returns a song to close with zemplay_song_close, or NULL on failure with
   *status set (status may be NULL); on success *status is ZEMPLAY_OK.
   Thread-safe. Refusals:
   - ZEMPLAY_ERROR_ARGUMENT: image is NULL (also with length 0), or the
     image is classic and classic_stereo_mode is outside 0..4;
   - ZEMPLAY_ERROR_IMAGE: shorter than 4 bytes or of neither format; or cut
     short: it ends before its header, subsong list, position list, tracks,
     instrument headers or program entries end; or it holds a value no song
     can have (no positions; extended: more than 16 voices, a stereo mode
     above 4). The names are not needed: they are read as far as the image
     holds them, and a name it does not hold (the image ends first, or the
     name offset lies past its end) is empty, a last name without its zero
     byte runs to the image's end. So an image cut in its names, or in the
     zero bytes that may follow them, opens;
   - ZEMPLAY_ERROR_HEADER: more than 1000 positions, 64 rows or 64
     instruments;
   - ZEMPLAY_ERROR_MEMORY. */
ZEMPLAY_API zemplay_song *zemplay_song_open(const void *image, size_t length, int classic_stereo_mode,
                                            zemplay_status *status);

/* Closes a song. NULL is harmless. Players of the song that are still
   alive keep it: it is then freed with the last of them, in whichever
   thread frees that one, and they play on unchanged. The caller must not
   use the song itself after closing it (no song functions, no new players).
   Thread-safe: a song may be closed while its players are freed in other
   threads. */
ZEMPLAY_API void zemplay_song_close(zemplay_song *song);

/* The song's name, zero-terminated, at most 127 bytes of no declared
   encoding; "" when it has none. Owned by the song. */
ZEMPLAY_API const char *zemplay_song_name(const zemplay_song *song);

/* Voices of the song, 4..16. */
ZEMPLAY_API int zemplay_song_channels(const zemplay_song *song);

/* Subsongs besides the main song, 0..255: the players take 0..this. */
ZEMPLAY_API int zemplay_song_subsongs(const zemplay_song *song);

/* Instruments of the song, 0..64, numbered from 1. */
ZEMPLAY_API int zemplay_song_instruments(const zemplay_song *song);

/* The name of instrument `number` (1..zemplay_song_instruments), owned by
   the song; "" when it has none or the number is out of range. */
ZEMPLAY_API const char *zemplay_song_instrument_name(const zemplay_song *song, int number);

/* Positions in the song's position list, 1..1000. */
ZEMPLAY_API int zemplay_song_positions(const zemplay_song *song);

/* ---- Players ---------------------------------------------------------- */

/* A player of subsong 0 (the main song) .. zemplay_song_subsongs(song) at
   `rate` Hz (8,000..192,000), positioned at its first frame. The player
   keeps the song alive until it is freed, even once the song is closed
   (zemplay_song_close). Returns NULL on failure with *status set (status
   may be NULL). */
ZEMPLAY_API zemplay_player *zemplay_player_new(const zemplay_song *song, unsigned rate, int subsong,
                                               zemplay_status *status);

/* Writes up to `frames` interleaved stereo frames (left, right) to `stereo`
   and returns how many it wrote: all of them, unless an end was set
   (zemplay_player_set_repeats, zemplay_player_set_end) and comes first;
   0 once the end is reached. The samples do not depend on how a stream is
   cut into calls: one frame at a time or 100,000 give the same stream. Never
   allocates. NULL arguments write nothing and return 0. */
ZEMPLAY_API size_t zemplay_player_render(zemplay_player *player, int16_t *stereo, size_t frames);

/* The same stream as float samples: each 16-bit sample divided by 32768. */
ZEMPLAY_API size_t zemplay_player_render_float(zemplay_player *player, float *stereo, size_t frames);

/* Frees a player, and its song with it when the song was closed and this
   was its last player. NULL is harmless. */
ZEMPLAY_API void zemplay_player_free(zemplay_player *player);

/* The player's rate in Hz. */
ZEMPLAY_API unsigned zemplay_player_rate(const zemplay_player *player);

/* Frames the engine computes per 1/50 s at this rate and song speed: a
   natural block size for a device queue. */
ZEMPLAY_API size_t zemplay_player_block_frames(const zemplay_player *player);

/* Where the music is, after the frames rendered so far. */
typedef struct zemplay_state {
    int subsong;   /* 0..zemplay_song_subsongs */
    int position;  /* 0..zemplay_song_positions - 1 */
    int row;       /* 0..63: the row (step) of the tracks at that position */
    int tempo;     /* engine frames per row; 0 holds the row */
} zemplay_state;
ZEMPLAY_API void zemplay_player_state(const zemplay_player *player, zemplay_state *state);

/* ---- Length, seeking, repeats and fade --------------------------------

   A row starts at an engine frame whose step boundary reads the steps. The
   song's length is the output frame, counted from the subsong's start, at
   which a row starts for the second time; its loop start is the frame at
   which that row first started. Playing a song N times means frames 0 to
   length + (N - 1) x (length - loop start). */

/* Length and loop start of the player's subsong at its rate, in frames.
   Returns 1, or 0 when the song is stuck (no row starts for 65,536 engine
   frames) or memory runs out; the two values are then 0. Either pointer
   may be NULL. Runs the song's rows alone (no voices, no mixing), from the
   subsong's start up to the answer: about 1 ms for a 3-minute song. Leaves
   the player as it was. */
ZEMPLAY_API int zemplay_player_length(const zemplay_player *player, uint64_t *length_frames,
                                      uint64_t *loop_start_frames);

/* Moves to `frame` of the subsong's stream: rendering then gives exactly
   the frames from `frame` on, as if the player had rendered up to it.
   Returns ZEMPLAY_OK, or ZEMPLAY_ERROR_ARGUMENT at once, leaving the player
   where it was, when player is NULL or `frame` lies where rendering cannot
   go: past the end set (zemplay_player_end; the end itself is allowed, and
   rendering then gives 0), or at UINT64_MAX, which stands for no end.
   Costs: the call runs the engine without mixing over every engine frame
   from the player's frame (from the subsong's start when seeking back) up
   to `frame`, so it takes time in proportion to that stretch of music,
   whatever the rate: about 30 ms per hour of the 8-voice built-in tune. A
   seek 2^40 frames ahead at 44,100 Hz (7,000 hours) takes minutes; one
   near UINT64_MAX, centuries: bound the frames you pass. */
ZEMPLAY_API zemplay_status zemplay_player_seek(zemplay_player *player, uint64_t frame);

/* The next frame to be rendered, counted from the subsong's start. */
ZEMPLAY_API uint64_t zemplay_player_tell(const zemplay_player *player);

/* Ends the stream after the song has played `times` times (0, the default:
   never ends). Rendering then returns fewer frames than asked, and 0 after
   the end. A stuck song has no end: `times` is then ignored; so has an end
   that would lie past frame UINT64_MAX. */
ZEMPLAY_API void zemplay_player_set_repeats(zemplay_player *player, unsigned times);

/* Ends the stream at `frame` (counted from the subsong's start), or never
   with UINT64_MAX. Replaces what zemplay_player_set_repeats set. */
ZEMPLAY_API void zemplay_player_set_end(zemplay_player *player, uint64_t frame);

/* The frame the stream ends at; UINT64_MAX when it does not end. */
ZEMPLAY_API uint64_t zemplay_player_end(const zemplay_player *player);

/* Fades linearly to silence over the last `frames` frames before the end
   set above: frame f of the last `frames` is scaled by (end - f) / frames,
   rounded toward zero, exactly for ends and fades of any size.
   A fade longer than the end starts at frame 0 part of the way down. 0 (the
   default) does not fade; nothing fades while the stream has no end. */
ZEMPLAY_API void zemplay_player_set_fade(zemplay_player *player, uint64_t frames);

/* ---- Ring-out ---------------------------------------------------------

   A song that ends by holding its last row (effect F00: its loop is one
   engine frame) has voices that may still sound when its passes are over.
   With ring-out on, zemplay_player_set_repeats lets them ring out: the
   stream ends at the first engine frame, from the end of the first pass on,
   at which every voice of the song is at volume 0 (that frame is not
   rendered), at most ZEMPLAY_RING_OUT_SECONDS after the end of the first
   pass; and never before the end the repeats give. The frames up to there
   are the stream a player without an end renders. A song that loops
   elsewhere is not changed. */

#define ZEMPLAY_RING_OUT_SECONDS 30

/* Turns ring-out on (nonzero) or off (0, the default), and sets the end
   again when zemplay_player_set_repeats set one; zemplay_player_set_end
   leaves it out. Like zemplay_player_set_repeats, runs the song without
   mixing up to that end, and may allocate memory. */
ZEMPLAY_API void zemplay_player_set_ring_out(zemplay_player *player, int on);

/* ---- The tune language ------------------------------------------------ */

/* Compiles a tune-language source (docs/tune-language.md) into an extended
   tune image. `file_name` labels the messages ("song.zem:12: ..."); it may
   be NULL. On success returns ZEMPLAY_OK and the image in *image (free it
   with zemplay_free) and its size in *image_length. On failure returns
   ZEMPLAY_ERROR_SOURCE and leaves *image NULL. Either way *messages, when
   messages is not NULL, receives the errors and warnings, one per line,
   each ending in a newline (free with zemplay_free), or NULL when there are
   none. Thread-safe. */
ZEMPLAY_API zemplay_status zemplay_compile(const char *source, size_t length, const char *file_name,
                                           unsigned char **image, size_t *image_length, char **messages);

/* ---- Telling tune files apart, and WAV files ---------------------------- */

/* What a file's bytes are, told from how they begin (and, for a source, from
   the file's name). Whether an image then opens is zemplay_song_open's to
   say: bytes that begin as an image does but are cut short or damaged are
   still called an image, and the reader refuses them with the reason. */
typedef enum zemplay_kind {
    ZEMPLAY_KIND_UNKNOWN = 0,        /* none of the others: not a tune of either kind */
    ZEMPLAY_KIND_CLASSIC_IMAGE = 1,  /* begins "KRO", or is cut inside those letters */
    ZEMPLAY_KIND_EXTENDED_IMAGE = 2, /* begins "ZEM", or is cut inside those letters */
    ZEMPLAY_KIND_SOURCE = 3          /* a tune-language source: not beginning as an image does,
                                        and named *.zem (in any case) or text of lines (no byte
                                        below a space but tab, line feed, carriage return and
                                        form feed, and at least one line feed) */
} zemplay_kind;

/* Tells what the `length` bytes at `data` are: what the command line and the
   web page ask of every file they are given (a source is compiled with
   zemplay_compile, anything else opened as an image), and of a file before
   they write over it. `file_name` may be NULL (only the bytes then count)
   and may be a whole path: only its end is read. NULL data is
   ZEMPLAY_KIND_UNKNOWN unless `file_name` names a source. Reads no byte
   past `length`, allocates nothing, thread-safe. */
ZEMPLAY_API zemplay_kind zemplay_identify(const void *data, size_t length, const char *file_name);

/* The size of the header zemplay_wav_header writes. */
#define ZEMPLAY_WAV_HEADER_SIZE 44
/* The most frames a WAV file holds: its sizes are 32-bit, and the RIFF size
   counts the frames' bytes and 36 of the header. */
#define ZEMPLAY_WAV_MAX_FRAMES 1073741814u

/* Writes to `header` the ZEMPLAY_WAV_HEADER_SIZE bytes that begin a PCM WAV
   file of `frames` frames of 16-bit stereo at `rate` Hz, as a player renders
   them; the file is the header, then the frames as little-endian samples.
   Returns ZEMPLAY_OK; ZEMPLAY_ERROR_RATE for a rate outside
   8,000..192,000 Hz; ZEMPLAY_ERROR_ARGUMENT for a NULL header or more frames
   than a WAV file holds (ZEMPLAY_WAV_MAX_FRAMES), writing nothing then. Allocates nothing, thread-safe. */
ZEMPLAY_API zemplay_status zemplay_wav_header(unsigned char *header, unsigned rate, uint64_t frames);

/* Frees memory the library handed out. NULL is harmless. */
ZEMPLAY_API void zemplay_free(void *memory);

#ifdef __cplusplus
}
#endif

#endif
