/* Renders a tune to a WAV file on standard output through libzemplay.
 *
 *     render_wav SECONDS [TUNE] > out.wav
 *
 * Without TUNE it renders the built-in tune. SECONDS counts the engine's
 * 1/50 s blocks, as `zemplay -l SECONDS` does, so the two give the same bytes.
 * Build:  cc render_wav.c $(pkg-config --cflags --libs zemplay) -o render_wav
 */
#include <stdio.h>
#include <stdlib.h>

#include <zemplay/zemplay.h>

/* The whole file in memory; NULL when it cannot be read. */
static unsigned char *read_file(const char *path, size_t *length) {
    FILE *f = fopen(path, "rb");
    unsigned char *data = NULL;
    long size;
    if (!f) return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (size = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
        data = malloc(size ? (size_t)size : 1);
        if (data && fread(data, 1, (size_t)size, f) != (size_t)size) {
            free(data);
            data = NULL;
        }
        *length = (size_t)size;
    }
    fclose(f);
    return data;
}

int main(int argc, char **argv) {
    const unsigned rate = 44100;
    int16_t chunk[2 * 1000];
    unsigned char header[ZEMPLAY_WAV_HEADER_SIZE];
    size_t length = 0;
    unsigned char *file = NULL;
    const void *image;
    zemplay_status status;
    zemplay_song *song;
    zemplay_player *player;
    uint64_t frames, left;

    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: render_wav SECONDS [TUNE] > out.wav\n");
        return 2;
    }
    if (argc == 3) {
        file = read_file(argv[2], &length);
        if (!file) {
            fprintf(stderr, "render_wav: cannot read %s\n", argv[2]);
            return 1;
        }
        image = file;
    } else {
        image = zemplay_builtin_image(&length);
    }
    song = zemplay_song_open(image, length, 2, &status);
    free(file); /* the song keeps its own copy */
    if (!song) {
        fprintf(stderr, "render_wav: %s\n", zemplay_status_text(status));
        return 1;
    }
    player = zemplay_player_new(song, rate, 0, &status);
    if (!player) {
        fprintf(stderr, "render_wav: %s\n", zemplay_status_text(status));
        zemplay_song_close(song);
        return 1;
    }
    frames = (uint64_t)atoi(argv[1]) * 50 * zemplay_player_block_frames(player);
    status = zemplay_wav_header(header, rate, frames);
    if (status != ZEMPLAY_OK) {
        fprintf(stderr, "render_wav: %s\n", zemplay_status_text(status));
        zemplay_player_free(player);
        zemplay_song_close(song);
        return 1;
    }
    fwrite(header, 1, sizeof header, stdout);
    /* Chunks of an odd size: the stream does not depend on them. */
    for (left = frames; left > 0;) {
        size_t want = left < 997 ? (size_t)left : 997;
        size_t got = zemplay_player_render(player, chunk, want);
        fwrite(chunk, 4, got, stdout);
        left -= got;
    }
    zemplay_player_free(player);
    zemplay_song_close(song);
    return fflush(stdout) == 0 ? 0 : 1;
}
