/* Prints what a pattern view shows after some seconds of a tune: the rows
 * of the position playing, every voice's step in a column, the row being
 * heard marked with '>', and under it each voice's state.
 *
 *     pattern_view SECONDS [TUNE]
 *
 * Without TUNE it shows the built-in tune. A cell is the note (C-1 .. B-5,
 * "---" for none), the instrument (two digits, ".." for none) and the two
 * effects with their parameters in hexadecimal (C40 is effect C, 0x40).
 * Build:  cc pattern_view.c $(pkg-config --cflags --libs zemplay) -o pattern_view
 */
#include <stdio.h>
#include <stdlib.h>

#include <zemplay/zemplay.h>

static const char *const note_names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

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

static void print_note(int note) {
    if (note == 0) printf("---");
    else if (note <= 60) printf("%s%d", note_names[(note - 1) % 12], (note - 1) / 12 + 1);
    else printf("%3d", note); /* kept by the song, sounds as B-5 */
}

static void print_cell(const zemplay_step *step) {
    print_note(step->note);
    if (step->instrument) printf(" %02d", step->instrument);
    else printf(" ..");
    printf(" %X%02X %X%02X", step->effect, step->effect_param, step->effect2, step->effect2_param);
}

static void print_pattern(const zemplay_song *song, const zemplay_state *state) {
    const int channels = zemplay_song_channels(song), rows = zemplay_song_rows(song);
    zemplay_step step;
    int row, voice;
    printf("position %d, row %d, tempo %d\n", state->position, state->row, state->tempo);
    printf("    ");
    for (voice = 0; voice < channels; ++voice) {
        zemplay_song_step(song, state->position, voice, 0, &step);
        printf("| v%-2d t%-3d %+4d ", voice + 1, step.track, step.transpose);
    }
    printf("\n");
    for (row = 0; row < rows; ++row) {
        printf("%c%02d ", row == state->row ? '>' : ' ', row);
        for (voice = 0; voice < channels; ++voice) {
            zemplay_song_step(song, state->position, voice, row, &step);
            printf("| ");
            print_cell(&step);
            printf(" ");
        }
        printf("\n");
    }
}

static void print_voices(const zemplay_player *player, int channels) {
    static const char *const waves[4] = {"triangle", "sawtooth", "square", "noise"};
    zemplay_voice_state v;
    int voice;
    for (voice = 0; voice < channels; ++voice) {
        zemplay_player_voice_state(player, voice, &v);
        printf("voice %2d: instrument %2d  note ", voice + 1, v.instrument);
        print_note(v.note);
        printf("  period %4d  volume %2d  %-8s  pan %3d  level %4d%s\n", v.period, v.volume, waves[v.waveform & 3],
               v.pan, v.level, v.muted ? "  (muted)" : "");
    }
}

int main(int argc, char **argv) {
    int16_t block[2 * 3840];
    size_t length = 0, block_frames;
    unsigned char *file = NULL;
    const void *image;
    zemplay_status status;
    zemplay_song *song;
    zemplay_player *player;
    zemplay_state state;
    long blocks;

    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: pattern_view SECONDS [TUNE]\n");
        return 2;
    }
    if (argc == 3) {
        file = read_file(argv[2], &length);
        if (!file) {
            fprintf(stderr, "pattern_view: cannot read %s\n", argv[2]);
            return 1;
        }
        image = file;
    } else {
        image = zemplay_builtin_image(&length);
    }
    song = zemplay_song_open(image, length, 2, &status);
    free(file); /* the song keeps its own copy */
    if (!song) {
        fprintf(stderr, "pattern_view: %s\n", zemplay_status_text(status));
        return 1;
    }
    player = zemplay_player_new(song, 44100, 0, &status);
    if (!player) {
        fprintf(stderr, "pattern_view: %s\n", zemplay_status_text(status));
        zemplay_song_close(song);
        return 1;
    }
    /* Block by block, as a player with a display renders: the state and the
       voices then describe the block just rendered. */
    block_frames = zemplay_player_block_frames(player);
    for (blocks = atol(argv[1]) * 50; blocks > 0; --blocks) zemplay_player_render(player, block, block_frames);
    zemplay_player_state(player, &state);
    print_pattern(song, &state);
    printf("\n");
    print_voices(player, zemplay_song_channels(song));
    zemplay_player_free(player);
    zemplay_song_close(song);
    return fflush(stdout) == 0 ? 0 : 1;
}
