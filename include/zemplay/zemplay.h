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
 * different players may. (A const player is no exception: the first
 * zemplay_player_length or zemplay_player_row_frame of a player keeps what
 * it measured in it.) The waveform tables every player reads are built
 * once, on the first zemplay_song_open or zemplay_player_new, safely from any
 * thread.
 *
 * Prepare and swap: an audio callback should only render. Whatever costs
 * more (a new player for another subsong, measuring the length, a seek
 * past what the player has measured, several settings that must change at
 * once) is done by another thread on a player of its own, which is then
 * handed to the callback whole, through an atomic pointer, with the frame
 * of the playing stream at which it takes over; the callback hands the old
 * player back the same way, to be freed outside it. The player the callback
 * renders is the callback's alone: the main thread keeps a player with the
 * host's settings (or makes one) and copies it with zemplay_player_clone,
 * which takes its state and every setting along:
 *
 *     // main thread                              // audio callback
 *     zemplay_player *next =                      if (!waiting)
 *         zemplay_player_clone(settings, NULL);       waiting = atomic_exchange(&pending, NULL);
 *     uint64_t at = heard + rate / 10;            if (waiting && tell(current) == waiting->at) {
 *     zemplay_player_seek(next, at);  // or        atomic_store(&retired, current);
 *        anywhere, for a seek                         current = waiting->player; waiting = NULL;
 *     zemplay_player_set_fade(next, frames);      }
 *     atomic_store(&pending, {next, at});         zemplay_player_render(current, out, frames);
 *     // later: free what the callback retired    // (render up to `at` first, then the rest)
 *
 * (`heard` is the tell the callback last published, `waiting` the swap it
 * took and has not made yet.) examples/realtime.c plays this way and logs
 * how long its callback holds the audio thread.
 *
 * Costs: zemplay_song_open, zemplay_player_new, zemplay_player_clone,
 * zemplay_player_length, zemplay_player_row_frame,
 * zemplay_player_set_repeats, zemplay_player_set_ring_out and
 * zemplay_compile may allocate memory;
 * rendering and seeking never allocate, lock, print or touch a file, nor do
 * the calls on voices, steps and scopes. The library never writes to
 * standard output or standard error.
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

/* One cell of the song, for a pattern view: at position `position`
   (0..zemplay_song_positions - 1) the track and transpose of `voice`
   (0..channels - 1), and that track's step at `row` (0..zemplay_song_rows
   - 1), as the song stores it. */
typedef struct zemplay_step {
    int track;         /* 0..255: the track the position gives the voice */
    int transpose;     /* -128..127 semitones added to the track's notes */
    int note;          /* 0 none; 1..60 */
    int instrument;    /* 0 none; 1..64 starts that instrument */
    int effect;        /* first effect, 0..15 */
    int effect_param;  /* 0..255 */
    int effect2;       /* second effect, 0..15 */
    int effect2_param; /* 0..255 */
} zemplay_step;

/* Fills *step. Returns ZEMPLAY_OK, or ZEMPLAY_ERROR_ARGUMENT for a NULL
   pointer or any number out of its range (*step untouched). Thread-safe,
   allocates nothing. */
ZEMPLAY_API zemplay_status zemplay_song_step(const zemplay_song *song, int position, int voice, int row,
                                             zemplay_step *step);

/* Rows of every track of the song, 0..64 (64 in most songs). */
ZEMPLAY_API int zemplay_song_rows(const zemplay_song *song);

/* ---- Players ---------------------------------------------------------- */

/* The master gain's range, in millibels (hundredths of a decibel):
   -96 dB (every sample then rounds to 0) .. +24 dB. */
#define ZEMPLAY_MIN_GAIN (-9600)
#define ZEMPLAY_MAX_GAIN 2400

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

/* A new player of the same song with the same state and settings as
   `player`: its rate, subsong, the frame it has reached (and the samples it
   holds of a part-rendered engine frame), end, repeats, fade, gain and what
   its length run measured, and its muted voices. From here on both render
   the same stream, each on its own. Scopes are not taken along: their
   buffer is the original's caller's, so the clone starts with them off. For preparing a player off the audio thread (see "Prepare and
   swap" above). The clone holds its own reference to the song. Allocates;
   returns NULL on failure with *status set: ZEMPLAY_ERROR_ARGUMENT for a
   NULL player, ZEMPLAY_ERROR_MEMORY (status may be NULL). */
ZEMPLAY_API zemplay_player *zemplay_player_clone(const zemplay_player *player, zemplay_status *status);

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
    int loops;     /* times the stream has come back to the loop start so far:
                      0 before frame `length`, then 1 + (tell - length) /
                      (length - loop start), counted at the next frame to be
                      rendered (zemplay_player_tell); -1 while the length is
                      unknown (not yet measured by zemplay_player_length or
                      set_repeats, or a stuck song). This field made the
                      record larger: a program compiled with a header that
                      lacks it passes a smaller record, and must be rebuilt. */
} zemplay_state;
ZEMPLAY_API void zemplay_player_state(const zemplay_player *player, zemplay_state *state);

/* ---- Voices: mute, state, scopes -------------------------------------

   A song's channel n is played by voice n, 0..zemplay_song_channels - 1.
   These calls belong to the player's thread like every player call (they
   must not overlap with a render of the same player); none of them
   allocates, and rendering with or without them never allocates. */

/* Mutes (muted non-zero) or unmutes `voice`. A muted voice plays on exactly
   as before (envelope, program, slides and its place in its wave all move
   on) but adds nothing to the mix: the other voices' frames are exactly
   the mix with that voice's terms left out, under the same gain and
   clipping, and unmuting brings it back in time. It takes effect from the
   next engine frame computed; the rest of one already computed (a render
   that stopped inside it) keeps its mix. Seeking and the song's length do
   not depend on it. Returns ZEMPLAY_OK, or ZEMPLAY_ERROR_ARGUMENT for a
   NULL player or a voice outside 0..channels - 1. Costs nothing while
   rendering. */
ZEMPLAY_API zemplay_status zemplay_player_set_voice_mute(zemplay_player *player, int voice, int muted);

/* Solo: unmutes `voice` and mutes every other; -1 unmutes all. Returns
   ZEMPLAY_OK, or ZEMPLAY_ERROR_ARGUMENT for a NULL player or a voice
   outside -1..channels - 1 (nothing changes then). */
ZEMPLAY_API zemplay_status zemplay_player_solo_voice(zemplay_player *player, int voice);

/* What one voice is doing: the values of the engine frame that produced
   the last frame rendered (after rendering exactly one block, those of
   that block's last engine frame; before any rendering, the start's). */
typedef struct zemplay_voice_state {
    int instrument; /* 1..64: the instrument the voice last started; 0 none */
    int note;       /* the note the voice's track last set (a step's note, before
                       transpose, 1..60 in a song that sounds); 0 none */
    int period;     /* the period heard, 113..3424 (lower is higher); 0 before the
                       first engine frame */
    int volume;     /* the mixer's volume for the voice, 0..64 */
    int waveform;   /* 0 triangle, 1 sawtooth, 2 square, 3 noise */
    int muted;      /* 1 when muted with zemplay_player_set_voice_mute, else 0 */
    int pan;        /* 0 hard left .. 255 hard right */
    int pan_left;   /* the mixer's left weight, 0..254 (128 passes the sample as it is) */
    int pan_right;  /* the mixer's right weight, 0..254 */
    int level;      /* for meters: the largest magnitude of the voice's own samples
                       (as the scopes give them) over that engine frame, 0..8192;
                       0 before anything is rendered and right after a seek
                       that rendered nothing. Muting does not change it. */
} zemplay_voice_state;

/* Fills *state for `voice`. Returns ZEMPLAY_OK, or ZEMPLAY_ERROR_ARGUMENT
   for a NULL pointer or a voice outside 0..channels - 1 (*state untouched).
   Costs: reads the voice's samples of one engine frame again for `level`
   (at most 3,840 at 192,000 Hz); allocates nothing. */
ZEMPLAY_API zemplay_status zemplay_player_voice_state(const zemplay_player *player, int voice,
                                                      zemplay_voice_state *state);

/* Scopes: every voice's own samples, frame by frame at the player's rate,
   for oscilloscopes. A voice's sample is what it adds to the mix before
   panning: its wave's sample times its volume (with ring modulation,
   (sample x ring sample) >> 7 times the volume), -8192..8192. Mixing
   voice v's sample s into the left channel adds (pan_left x s) >> 7 to the
   sum (each voice's term shifted on its own); the frame is then
   (gain x sum) >> 8, clipped to 16 bits, where gain is the song's, in
   1/256 units; the fade and the player's gain (zemplay_player_set_gain)
   come after that. Muted voices have samples too; neither the fade nor the
   player's gain scales them.

   From the next render call on, every zemplay_player_render and
   zemplay_player_render_float writes, for each voice v of the song's
   channels and each frame i it renders with i < `frames`,
   samples[v * frames + i]; frames past `frames` in one call are not
   recorded. `samples` holds channels x `frames` values and stays the
   caller's: it must outlive its use, until scopes are turned off with
   NULL (`frames` is then ignored) or the player is freed. Returns
   ZEMPLAY_OK, or ZEMPLAY_ERROR_ARGUMENT for a NULL player or non-NULL
   samples with `frames` 0. Costs: none while off (the render calls check
   one pointer per engine frame); while on, every voice's samples are read
   once more from its buffers, which makes rendering about three times as
   costly (some 2,400 times real time for the 8-voice built-in tune on a
   2-core virtual machine). */
ZEMPLAY_API zemplay_status zemplay_player_set_scopes(zemplay_player *player, int16_t *samples, size_t frames);

/* ---- Length, seeking, repeats and fade --------------------------------

   A row starts at an engine frame whose step boundary reads the steps. The
   song's length is the output frame, counted from the subsong's start, at
   which a row starts for the second time; its loop start is the frame at
   which that row first started. Playing a song N times means frames 0 to
   length + (N - 1) x (length - loop start). */

/* Length and loop start of the player's subsong at its rate, in frames.
   Returns 1, or 0 when the song is stuck (no row starts for 65,536 engine
   frames) or memory runs out; the two values are then 0. Either pointer
   may be NULL. Leaves the player's playing as it was.
   The first call on a player measures, and keeps in it what cheap seeks and
   zemplay_player_row_frame use; later calls give the kept answer at once.
   Measuring runs the song's rows alone (no voices, no mixing) from the
   subsong's start to the answer, then the engine without mixing up to the
   length, keeping a snapshot of the player every 256 blocks (5.12 s of tune
   time) and the frame every row first starts: about 5 ms for a 3-minute
   song. The snapshots cover the song played twice (its length, then one
   loop): those of its length are taken now, the rest as rendering or a seek
   passes them. A snapshot is a copy of the player's record without the
   song: 56 + 1,696 bytes per voice of the song (13.6 KB for 8 voices), so
   about 0.8 MB for a 3-minute 8-voice song whose loop is most of it. A song
   longer than 256 snapshots of 5.12 s (10.9 minutes played twice) takes
   them 10.24 s apart, or twice that, so that no player keeps more than 256
   (at most 7 MB, 16 voices). The row starts take 512 bytes per position. */
ZEMPLAY_API int zemplay_player_length(const zemplay_player *player, uint64_t *length_frames,
                                      uint64_t *loop_start_frames);

/* Moves to `frame` of the subsong's stream: rendering then gives exactly
   the frames from `frame` on, as if the player had rendered up to it.
   Returns ZEMPLAY_OK, or ZEMPLAY_ERROR_ARGUMENT at once, leaving the player
   where it was, when player is NULL or `frame` lies where rendering cannot
   go: past the end set (zemplay_player_end; the end itself is allowed, and
   rendering then gives 0), or at UINT64_MAX, which stands for no end.
   Costs: the call runs the engine without mixing over the engine frames
   from where it starts to `frame`. It starts from the player's frame when
   that lies before `frame` and after the last snapshot at or before it,
   otherwise from that snapshot (see zemplay_player_length), or, when there
   are none (the length was never measured, or the song is stuck), from the
   subsong's start when seeking back. So, once the length is measured, any
   seek within the frames the snapshots cover runs at most 5.12 s of music:
   about 0.1 ms. Past them the cost grows with the stretch of music run,
   whatever the rate: about 1 ms per minute of the 8-voice built-in tune. A
   seek 2^40 frames ahead at 44,100 Hz (7,000 hours) takes minutes; one
   near UINT64_MAX, centuries: bound the frames you pass. Never allocates. */
ZEMPLAY_API zemplay_status zemplay_player_seek(zemplay_player *player, uint64_t frame);

/* The frame at which row `row` of position `position` first starts in the
   player's subsong, from its start (what zemplay_player_length measures:
   the first call measures). ZEMPLAY_OK with *frame set; otherwise *frame is
   UINT64_MAX and the status: ZEMPLAY_ERROR_ARGUMENT for a NULL player or
   frame, a position or row out of the song's range, or a row the subsong
   does not start before its length (it never plays it); ZEMPLAY_ERROR_STUCK
   when the song has no length. */
ZEMPLAY_API zemplay_status zemplay_player_row_frame(const zemplay_player *player, int position, int row,
                                                    uint64_t *frame);

/* The next frame to be rendered, counted from the subsong's start. */
ZEMPLAY_API uint64_t zemplay_player_tell(const zemplay_player *player);

/* Ends the stream after the song has played `times` times (0, the default:
   never ends). Rendering then returns fewer frames than asked, and 0 after
   the end. A stuck song has no end: `times` is then ignored; so has an end
   that would lie past frame UINT64_MAX. Measures the length, when not yet
   measured (zemplay_player_length). */
ZEMPLAY_API void zemplay_player_set_repeats(zemplay_player *player, unsigned times);

/* What zemplay_player_set_repeats last set; 0 when it was never called or
   zemplay_player_set_end has set the end since. */
ZEMPLAY_API unsigned zemplay_player_repeats(const zemplay_player *player);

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

/* The fade's frames as set; 0 = none. */
ZEMPLAY_API uint64_t zemplay_player_fade(const zemplay_player *player);

/* ---- Master gain ------------------------------------------------------ */

/* Scales the player's samples by `millibels` (hundredths of a decibel),
   ZEMPLAY_MIN_GAIN..ZEMPLAY_MAX_GAIN, after the engine and the fade: every
   16-bit sample s becomes
       clip(floor((s * g + 32768) / 65536)),
       g = round(65536 * 10^(millibels / 2000)) (halves away from zero),
   clip giving -32768 below -32768 and 32767 above 32767. So 0 (the
   default) leaves the stream as it is, -600 about halves it, and a
   positive gain clips what it takes past 16 bits. render_float divides the
   scaled samples. Takes effect from the next frame rendered; allocates
   nothing. Returns ZEMPLAY_OK, or ZEMPLAY_ERROR_ARGUMENT, changing nothing,
   for a NULL player or a gain out of range. */
ZEMPLAY_API zemplay_status zemplay_player_set_gain(zemplay_player *player, int millibels);

/* The gain in millibels as set; 0 by default. */
ZEMPLAY_API int zemplay_player_gain(const zemplay_player *player);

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

/* 1 when ring-out is on, else 0 (also for a NULL player). */
ZEMPLAY_API int zemplay_player_ring_out(const zemplay_player *player);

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
