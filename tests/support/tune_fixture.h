// Builds small tunes for the tests from a readable description: the
// channels, the position list, the tracks as lists of steps, and the
// instruments with their programs. The description becomes a song, which the
// library's writer turns into an extended image (write_classic_image in
// image_builder.h into a classic one); the image is opened by the readers, so
// a test plays exactly what a tune file with those contents would play.
//
//     TuneRecipe recipe;                         // 4 channels, track length 4
//     recipe.tracks = {{}, {note(13, 1), fx(0xF, 0x03)}};
//     recipe.positions = {uniform_position(1)};
//     InstrumentRecipe lead;
//     lead.volume = 64;
//     lead.program = {{.note = 0, .waveform = 3}};
//     recipe.instruments = {lead};             // instrument 1
//     OpenTune tune = open_recipe(recipe);       // released when it goes out of scope
//     advance_frame(*tune.song, *tune);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "test_util.h"
#include "tune/tune.h"

namespace zemplay::test {

// One step of a track; effect slot 2 must stay 0 in a classic tune.
struct StepRecipe {
    uint8_t note = 0;        // 0 = none
    uint8_t instrument = 0;  // 0 = none
    uint8_t effect = 0;      // slot 1
    uint8_t param = 0;
    uint8_t effect2 = 0;     // slot 2
    uint8_t param2 = 0;
};

// Shorthands for the common steps.
StepRecipe note(uint8_t note, uint8_t instrument = 0);
StepRecipe fx(uint8_t effect, uint8_t param);  // slot 1 only
StepRecipe fx2(uint8_t effect, uint8_t param, uint8_t effect2, uint8_t param2);

// One program entry. Classic tunes can only hold commands 0..5, 12 and 15.
struct ProgramRecipe {
    uint8_t note = 0;      // 0 = keep, else 1..63
    uint8_t waveform = 0;  // 0 = keep, 1..4 triangle, sawtooth, square, noise
    bool fixed = false;    // note is absolute
    uint8_t command = 0;   // first command
    uint8_t param = 0;
    uint8_t command2 = 0;  // second command
    uint8_t param2 = 0;
};

// The instrument fields as the tune holds them. The defaults give a quiet
// instrument with no envelope phases, no sweeps and no program.
struct InstrumentRecipe {
    std::string name;
    uint8_t volume = 64;
    uint8_t wave_length = 0;     // 0..7 (the readers clamp above 5)
    uint8_t filter_lower = 0;    // 0..127
    uint8_t filter_upper = 0;    // 0..63
    uint8_t filter_speed = 0;    // 0..63
    uint8_t square_lower = 0;
    uint8_t square_upper = 0;
    uint8_t square_speed = 0;
    uint8_t vibrato_delay = 0;
    uint8_t vibrato_speed = 0;
    uint8_t vibrato_depth = 0;   // 0..15
    bool hard_cut_release = false;
    uint8_t hard_cut_frames = 0; // 0..7
    uint8_t attack_frames = 0, attack_volume = 0;
    uint8_t decay_frames = 0, decay_volume = 0;
    uint8_t sustain_frames = 0;
    uint8_t release_frames = 0, release_volume = 0;
    uint8_t program_speed = 0;
    std::vector<ProgramRecipe> program;  // at most 255 entries
};

// Track number and transpose of each channel at one position.
struct PositionRecipe {
    std::vector<uint8_t> tracks;     // one per channel; missing channels play track 0
    std::vector<int8_t> transposes;  // one per channel; missing ones are 0
};

// Every channel plays `track` at this position, with no transpose.
PositionRecipe uniform_position(uint8_t track);

struct TuneRecipe {
    bool classic = false;            // classic image: 4 channels, one effect slot, 3-bit commands
    uint8_t version = 0;             // extended 0..1, classic 0..2
    int channels = 4;                // extended 4..16
    uint8_t track_length = 4;        // rows per track
    uint8_t speed_multiplier = 1;    // 1..4
    uint16_t restart_position = 0;
    uint8_t gain = 100;              // extended only, percent
    uint8_t stereo_mode = 0;         // extended only; a classic tune takes it from open_recipe
    std::string name = "test tune";
    std::vector<PositionRecipe> positions = {PositionRecipe{}};
    // tracks[t] is track t, its rows from 0; rows not given are empty. The
    // track count is tracks.size() - 1, so track 0 always exists.
    std::vector<std::vector<StepRecipe>> tracks = {{}};
    std::vector<InstrumentRecipe> instruments;  // instrument 1, 2, ...
    std::vector<uint16_t> subsongs;           // first position of subsong 1, 2, ...
};

// The image bytes of the described tune. Aborts, naming the field, when the
// recipe describes something its image format cannot hold.
std::vector<uint8_t> build_image(const TuneRecipe& recipe);

// Opens the described tune and a player of it at `frequency`; `stereo_mode`
// only matters for a classic tune. Empty if the reader refused the image.
OpenTune open_recipe(const TuneRecipe& recipe, uint32_t frequency = 44100, int32_t stereo_mode = 0);

// The built-in tune's image with its speed multiplier (1..4) changed, written
// by the library's writer at the built-in image's length.
std::vector<uint8_t> builtin_image_at_speed(uint8_t speed_multiplier);

}  // namespace zemplay::test
