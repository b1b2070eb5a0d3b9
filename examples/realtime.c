/* Plays the built-in tune through an SDL2 audio callback while the main
 * thread changes what plays: a seek, another subsong, a louder gain, a fade
 * to the end. The callback only renders; every change is prepared on the
 * main thread in a player of its own and handed over whole (the header's
 * "Prepare and swap"). The callback measures how long it holds the audio
 * thread and the main thread logs the longest hold of every stretch.
 *
 *     realtime            (SDL_AUDIODRIVER=dummy plays into nothing, in real time)
 * Build:  cc realtime.c $(pkg-config --cflags --libs zemplay sdl2) -o realtime
 */
#include <inttypes.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <SDL.h>
#include <zemplay/zemplay.h>

enum { RATE = 48000, PERIOD = 512 };

/* A player to take over at frame `at` of the stream now playing. The
   callback hands the record back through `retired`, holding the player it
   replaced, for the main thread to free. */
typedef struct swap {
    zemplay_player *player;
    uint64_t at;
} swap;

static _Atomic(swap *) pending;           /* main thread -> callback */
static _Atomic(swap *) retired;           /* callback -> main thread */
static _Atomic uint64_t heard_frame;      /* the playing stream's tell after the last callback */
static _Atomic uint64_t longest_hold_ns;  /* the longest callback since the main thread last looked */
static _Atomic uint64_t total_hold_ns;    /* all callbacks since then */
static _Atomic unsigned callbacks;        /* how many */
static _Atomic int finished;              /* the stream has ended */
static _Atomic unsigned swaps_done;       /* players the callback has taken over */
static unsigned swaps_handed;             /* players the main thread has handed over */

/* Owned by the callback alone. */
static zemplay_player *playing;
static swap *waiting;

static void SDLCALL fill(void *unused, Uint8 *stream, int bytes) {
    const Uint64 start = SDL_GetPerformanceCounter();
    int16_t *out = (int16_t *)stream;
    size_t frames = (size_t)bytes / 4, done = 0;
    (void)unused;
    if (!waiting) waiting = atomic_exchange(&pending, NULL);
    while (done < frames) {
        size_t want = frames - done, got;
        if (waiting) {
            const uint64_t now = zemplay_player_tell(playing);
            if (now >= waiting->at) {  /* its frame has come: swap */
                zemplay_player *old = playing;
                playing = waiting->player;
                waiting->player = old;
                atomic_store(&retired, waiting);
                atomic_fetch_add(&swaps_done, 1);
                waiting = NULL;
            } else if (waiting->at - now < want) {
                want = (size_t)(waiting->at - now);
            }
        }
        got = zemplay_player_render(playing, out + 2 * done, want);
        done += got;
        if (got < want) break;  /* the end */
    }
    if (done < frames) {
        memset(out + 2 * done, 0, (frames - done) * 4);
        atomic_store(&finished, 1);
    }
    atomic_store(&heard_frame, zemplay_player_tell(playing));
    {
        const uint64_t ns = (SDL_GetPerformanceCounter() - start) * 1000000000u / SDL_GetPerformanceFrequency();
        uint64_t longest = atomic_load(&longest_hold_ns);
        atomic_fetch_add(&total_hold_ns, ns);
        atomic_fetch_add(&callbacks, 1);
        while (ns > longest && !atomic_compare_exchange_weak(&longest_hold_ns, &longest, ns)) {
        }
    }
}

/* Frees what the callback has handed back. */
static void collect(void) {
    swap *done = atomic_exchange(&retired, NULL);
    if (!done) return;
    zemplay_player_free(done->player);
    free(done);
}

/* The frame of the playing stream at which the next player takes over,
   once the last swap is done: a tenth of a second after what is heard now,
   far enough ahead that the callback has not passed it. */
static uint64_t swap_frame(void) {
    while (atomic_load(&swaps_done) != swaps_handed) SDL_Delay(5);
    collect();
    return atomic_load(&heard_frame) + RATE / 10;
}

/* Hands `next` to the callback, to take over at frame `at` of what plays. */
static void hand_over(zemplay_player *next, uint64_t at) {
    swap *s = malloc(sizeof *s);
    if (!s) exit(1);
    s->player = next;
    s->at = at;
    ++swaps_handed;
    atomic_store(&pending, s);
}

/* The hold includes any time the system gave the audio thread's processor
   to another thread meanwhile: on a busy machine the longest can be that. */
static void wait_and_log(const char *what, uint32_t ms) {
    unsigned count;
    SDL_Delay(ms);
    collect();
    count = atomic_exchange(&callbacks, 0);
    printf("%-34s %4u callbacks, mean %5.1f us, longest %6.1f us\n", what, count,
           count ? atomic_exchange(&total_hold_ns, 0) / 1000.0 / count : 0.0,
           atomic_exchange(&longest_hold_ns, 0) / 1000.0);
    fflush(stdout);
}

/* A new player of `subsong` with the settings the host keeps, its length
   measured (so that its seeks are cheap), at `frame`. */
static zemplay_player *prepare(const zemplay_song *song, int subsong, int gain, uint64_t frame) {
    zemplay_status status;
    zemplay_player *p = zemplay_player_new(song, RATE, subsong, &status);
    if (!p) {
        fprintf(stderr, "realtime: %s\n", zemplay_status_text(status));
        exit(1);
    }
    zemplay_player_length(p, NULL, NULL);
    zemplay_player_set_gain(p, gain);
    zemplay_player_seek(p, frame);
    return p;
}

int main(void) {
    size_t length;
    const unsigned char *image = zemplay_builtin_image(&length);
    zemplay_status status;
    zemplay_song *song = zemplay_song_open(image, length, 2, &status);
    SDL_AudioSpec want, have;
    SDL_AudioDeviceID device;
    zemplay_player *next;
    uint64_t at;
    int subsong;
    if (!song) {
        fprintf(stderr, "realtime: %s\n", zemplay_status_text(status));
        return 1;
    }
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "realtime: %s\n", SDL_GetError());
        return 1;
    }
    playing = prepare(song, 0, -300, 0);
    SDL_zero(want);
    want.freq = RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = PERIOD;
    want.callback = fill;
    device = SDL_OpenAudioDevice(NULL, 0, &want, &have, 0);
    if (!device) {
        fprintf(stderr, "realtime: %s\n", SDL_GetError());
        return 1;
    }
    printf("playing \"%s\" through %s, %d frames a callback at %d Hz\n", zemplay_song_name(song),
           SDL_GetCurrentAudioDriver(), have.samples, have.freq);
    SDL_PauseAudioDevice(device, 0);
    wait_and_log("the song from its start", 1500);

    /* A seek: the player to swap in is moved to 1:30 before it is handed over. */
    hand_over(prepare(song, 0, -300, (uint64_t)RATE * 90), swap_frame());
    wait_and_log("seek to 1:30", 1500);
    hand_over(prepare(song, 0, -300, (uint64_t)RATE * 12), swap_frame());
    wait_and_log("seek back to 0:12", 1500);

    /* Another subsong, when the song has one. */
    subsong = zemplay_song_subsongs(song) > 0;
    if (subsong) {
        hand_over(prepare(song, subsong, -300, 0), swap_frame());
        wait_and_log("subsong 1", 1500);
    }

    /* Louder, with no jump: the player the callback has cannot be cloned
       while it renders, so a new one is moved to the frame of the swap. */
    at = swap_frame();
    hand_over(prepare(song, subsong, 0, at), at);
    wait_and_log("gain -3 dB to 0 dB where it is", 1500);

    /* A two-second fade from the frame of the swap, then the end. */
    at = swap_frame();
    next = prepare(song, subsong, 0, at);
    zemplay_player_set_end(next, at + 2 * RATE);
    zemplay_player_set_fade(next, 2 * RATE);
    hand_over(next, at);
    while (!atomic_load(&finished)) SDL_Delay(10);
    wait_and_log("fade out over 2 s, to the end", 100);

    SDL_CloseAudioDevice(device);
    collect();
    zemplay_player_free(playing);
    free(waiting);
    zemplay_song_close(song);
    SDL_Quit();
    return 0;
}
