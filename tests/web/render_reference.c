/* The WAV file the web player's "Download WAV" must equal, written through
   the C API as the command line does: the song played LOOPS times, faded out
   over its last FADE_FRAMES frames.

     render_reference TUNE|- SUBSONG RATE LOOPS FADE_FRAMES OUT.wav   ('-': the built-in tune) */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "zemplay/zemplay.h"

static void put32(FILE* f, uint32_t v) {
    for (int i = 0; i < 4; ++i) fputc((int)((v >> (8 * i)) & 0xFF), f);
}
static void put16(FILE* f, uint16_t v) {
    fputc(v & 0xFF, f);
    fputc(v >> 8, f);
}

int main(int argc, char** argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: render_reference TUNE|- SUBSONG RATE LOOPS FADE_FRAMES OUT.wav\n");
        return 2;
    }
    size_t length = 0;
    const unsigned char* image = NULL;
    unsigned char* file_image = NULL;
    if (argv[1][0] == '-' && argv[1][1] == 0) {
        image = zemplay_builtin_image(&length);
    } else {
        FILE* in = fopen(argv[1], "rb");
        if (!in) return 1;
        file_image = malloc(1 << 20);
        length = fread(file_image, 1, 1 << 20, in);
        fclose(in);
        image = file_image;
    }
    zemplay_status status;
    zemplay_song* song = zemplay_song_open(image, length, 2, &status);
    if (!song) return 1;
    const unsigned rate = (unsigned)atoi(argv[3]);
    zemplay_player* player = zemplay_player_new(song, rate, atoi(argv[2]), &status);
    if (!player) return 1;
    zemplay_player_set_repeats(player, (unsigned)atoi(argv[4]));
    zemplay_player_set_fade(player, strtoull(argv[5], NULL, 10));
    const uint64_t frames = zemplay_player_end(player);
    if (frames == UINT64_MAX) return 1;
    FILE* out = fopen(argv[6], "wb");
    if (!out) return 1;
    fwrite("RIFF", 1, 4, out);
    put32(out, (uint32_t)(frames * 4 + 36));
    fwrite("WAVEfmt ", 1, 8, out);
    put32(out, 16);
    put16(out, 1);
    put16(out, 2);
    put32(out, rate);
    put32(out, rate * 4);
    put16(out, 4);
    put16(out, 16);
    fwrite("data", 1, 4, out);
    put32(out, (uint32_t)(frames * 4));
    int16_t block[2 * 4096];
    size_t got;
    while ((got = zemplay_player_render(player, block, 4096)) > 0) fwrite(block, 4, got, out);
    fclose(out);
    zemplay_player_free(player);
    zemplay_song_close(song);
    free(file_image);
    return 0;
}
