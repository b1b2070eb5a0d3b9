// The song's vocabulary: its limits, the track effects and the program
// commands, named once. The readers, the engine, the song-flow check, the
// warnings and the tune language's parser and printer all read them from
// here. Only data and tiny constexpr functions live here; what an effect or
// a command does stays in its stage of the engine.
//
// Adding a track effect or a program command: its entry in track_effects,
// extended_effects or program_commands below, then its case in the engine's
// stage (docs/architecture.md walks through it). The compiler's warnings and
// the song-flow check follow from the entry.
#pragma once

#include <cstdint>

#include "zemplay/zemplay.h"

namespace zemplay {

// ---- Limits ---------------------------------------------------------------

constexpr int max_positions = 1000;       // positions in a song's list
constexpr int max_steps = 64;             // rows (steps) per track
constexpr int min_voices = 4;             // channels of a song, min_voices..max_voices
constexpr int max_voices = 16;
constexpr int max_tracks = 256;           // track numbers 0..255
constexpr int max_instruments = 64;       // numbered 1..64
constexpr int max_speed_multiplier = 4;   // engine frames per 1/50 s, 1..4
constexpr int stereo_mode_count = 5;      // stereo modes 0..4
constexpr int max_tune_version = 1;       // an extended image's version, 0..1
constexpr int name_size = 128;            // 127 characters and the terminating zero
constexpr int max_volume = 64;            // note, program, channel and output volumes run 0..max_volume
constexpr int highest_note = 60;          // B-5; higher notes sound as it
constexpr int start_tempo = 6;            // engine frames per row when a song starts
constexpr uint32_t lowest_rate = ZEMPLAY_MIN_RATE;    // Hz, the lowest output rate (callers see it in the API)
constexpr uint32_t highest_rate = ZEMPLAY_MAX_RATE;  // Hz, the highest output rate
constexpr uint32_t embedded_tune_length = 38976;  // bytes of the built-in image

// ---- Pitch ----------------------------------------------------------------

// The period of each note as a track writes it, C-1 (1) to B-5 (60); 0 for
// note 0. The engine plays a note's period; a slide moves it by period units
// a frame, so the compiler reads the distance between two notes here.
inline constexpr uint16_t period_table[61] = {
    0,
    3424, 3232, 3048, 2880, 2712, 2560, 2416, 2280, 2152, 2032, 1920, 1812,
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960,  906,
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480,  453,
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240,  226,
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,  113,
};

// ---- Parameters -----------------------------------------------------------

// An inclusive range of parameter values (or of one nibble of them).
struct ParamRange {
    uint8_t low, high;
};
constexpr bool within(ParamRange range, int value) { return value >= range.low && value <= range.high; }

constexpr int low_nibble(int param) { return param & 15; }   // x of a parameter yx
constexpr int high_nibble(int param) { return param >> 4; }  // y

// The parameter bands that share one effect or command between meanings.
constexpr ParamRange hundreds_digit{1, 9};          // effect 0, low nibble
constexpr ParamRange filter_hold_band{0x01, 0x3F};  // effect 4: held for the program's next filter command
constexpr ParamRange filter_set_band{0x41, 0x7F};   // effect 4: filter position + 0x40, at once
constexpr ParamRange note_volume_band{0x00, 0x40};  // effect C: the note volume
constexpr ParamRange all_channels_band{0x50, 0x90}; // effect C: every channel's volume + 0x50
constexpr ParamRange channel_band{0xA0, 0xE0};      // effect C: this channel's volume + 0xA0
constexpr ParamRange count_band{1, 15};             // E effects that count: 0 counts nothing
constexpr ParamRange filter_position_band{1, 63};   // program filter command
constexpr ParamRange ring_fixed_band{1, 60};        // program ring commands: a fixed note
constexpr ParamRange ring_offset_band{129, 188};    // program ring commands: 128 + the played note's offset + 1
constexpr ParamRange program_note_volume_band{0, 64};          // program volume command: the note volume
constexpr ParamRange program_volume_band{80, 80 + max_volume};  // the program volume + 80
constexpr ParamRange channel_volume_band{160, 160 + max_volume};  // the channel volume + 160

// ---- Track effects ----------------------------------------------------------

enum class TrackEffect : uint8_t {
    position_hundreds = 0x0,  // 0yx: hundreds digit x of the next jump
    portamento_up = 0x1,
    portamento_down = 0x2,
    tone_portamento = 0x3,
    filter = 0x4,
    tone_portamento_volume_slide = 0x5,
    unused_6 = 0x6,
    pan = 0x7,
    unused_8 = 0x8,
    square_position = 0x9,
    volume_slide = 0xA,
    position_jump = 0xB,
    volume = 0xC,
    pattern_break = 0xD,
    extended = 0xE,  // Eyx: the E effect y with parameter x
    tempo = 0xF,
};

enum class ExtendedEffect : uint8_t {
    unused_0 = 0x0,
    fine_slide_up = 0x1,
    fine_slide_down = 0x2,
    unused_3 = 0x3,
    vibrato_depth = 0x4,
    unused_5 = 0x5,
    unused_6 = 0x6,
    unused_7 = 0x7,
    unused_8 = 0x8,
    unused_9 = 0x9,
    fine_volume_up = 0xA,
    fine_volume_down = 0xB,
    note_cut = 0xC,
    note_delay = 0xD,
    unused_e = 0xE,
    hold_transpose = 0xF,
};

// Where read_step carries an effect out (see step_reading.cpp).
enum class EffectStage : uint8_t {
    none,   // does nothing
    delay,  // before everything: the note delay
    pre,    // apply_step_effect_pre: before the instrument start
    tone,   // apply_step_effect_tone: may take the note as its target
    post,   // apply_step_effect_post: after the note, over the instrument start
};

// What an effect does to where play goes next (the scheduler's end_step).
enum class SongMove : uint8_t {
    none,
    hundreds,  // keeps a hundreds digit for a jump
    jump,      // a position jump
    pattern_break,
    tempo,     // sets the row's length; 0 holds the row for ever
};

// Which parameters do something.
enum class Takes : uint8_t {
    anything,     // every parameter
    nothing,      // none: the number names no effect or command
    param_bands,  // a parameter within one of `bands`
    x_bands,      // a low nibble x within one of `bands` (effect 0, the E effects)
};

struct EffectWord {
    const char* name;    // what it does, in a few words
    EffectStage stage;
    SongMove move;
    Takes takes;
    ParamRange bands[3];
    uint8_t band_count;
    uint8_t min_version; // the tune version it needs to do anything
    const char* takes_text;  // what a warning says it takes, when a parameter does nothing
    const char* version_text = "";  // what a warning says in a tune below min_version
};

// Track effects 0..F, by number. The E entry stands for extended_effects.
constexpr EffectWord track_effects[16] = {
    {"position-jump hundreds", EffectStage::pre, SongMove::hundreds, Takes::x_bands, {hundreds_digit}, 1, 0,
     "effect 0 takes a hundreds digit 1 to 9 in its last place"},
    {"portamento up", EffectStage::post, SongMove::none, Takes::anything, {}, 0, 0, ""},
    {"portamento down", EffectStage::post, SongMove::none, Takes::anything, {}, 0, 0, ""},
    {"tone portamento", EffectStage::tone, SongMove::none, Takes::anything, {}, 0, 0, ""},
    {"filter", EffectStage::post, SongMove::none, Takes::param_bands, {filter_hold_band, filter_set_band}, 2, 0,
     "effect 4 takes a filter position 01 to 3F, or 41 to 7F"},
    {"tone portamento and volume slide", EffectStage::pre, SongMove::none, Takes::anything, {}, 0, 0, ""},
    {"", EffectStage::none, SongMove::none, Takes::nothing, {}, 0, 0, ""},
    {"pan", EffectStage::pre, SongMove::none, Takes::anything, {}, 0, 0, ""},
    {"", EffectStage::none, SongMove::none, Takes::nothing, {}, 0, 0, ""},
    {"square position", EffectStage::tone, SongMove::none, Takes::anything, {}, 0, 0, ""},
    {"volume slide", EffectStage::pre, SongMove::none, Takes::param_bands, {{0x01, 0xFF}}, 1, 0,
     "effect A slides by its first digit up and its last down, and A00 by neither"},
    {"position jump", EffectStage::pre, SongMove::jump, Takes::anything, {}, 0, 0, ""},
    {"volume", EffectStage::post, SongMove::none, Takes::param_bands,
     {note_volume_band, all_channels_band, channel_band}, 3, 0,
     "effect C takes 00 to 40 (note), 50 to 90 (all channels) or A0 to E0 (this channel)"},
    {"pattern break", EffectStage::pre, SongMove::pattern_break, Takes::anything, {}, 0, 0, ""},
    {"extended", EffectStage::post, SongMove::none, Takes::anything, {}, 0, 0, ""},
    {"tempo", EffectStage::pre, SongMove::tempo, Takes::anything, {}, 0, 0, ""},
};

// E effects 0..F by y; their bands are of the low nibble x.
constexpr EffectWord extended_effects[16] = {
    {"", EffectStage::none, SongMove::none, Takes::nothing, {}, 0, 0, ""},
    {"fine slide up", EffectStage::post, SongMove::none, Takes::x_bands, {count_band}, 1, 0, "a count of 0"},
    {"fine slide down", EffectStage::post, SongMove::none, Takes::x_bands, {count_band}, 1, 0, "a count of 0"},
    {"", EffectStage::none, SongMove::none, Takes::nothing, {}, 0, 0, ""},
    {"vibrato depth", EffectStage::post, SongMove::none, Takes::anything, {}, 0, 0, ""},
    {"", EffectStage::none, SongMove::none, Takes::nothing, {}, 0, 0, ""},
    {"", EffectStage::none, SongMove::none, Takes::nothing, {}, 0, 0, ""},
    {"", EffectStage::none, SongMove::none, Takes::nothing, {}, 0, 0, ""},
    {"", EffectStage::none, SongMove::none, Takes::nothing, {}, 0, 0, ""},
    {"", EffectStage::none, SongMove::none, Takes::nothing, {}, 0, 0, ""},
    {"fine volume up", EffectStage::post, SongMove::none, Takes::x_bands, {count_band}, 1, 0, "a count of 0"},
    {"fine volume down", EffectStage::post, SongMove::none, Takes::x_bands, {count_band}, 1, 0, "a count of 0"},
    // Counts of frames: a count at or above the row's tempo does nothing as well.
    {"note cut", EffectStage::pre, SongMove::none, Takes::x_bands, {count_band}, 1, 0, "a count of 0"},
    {"note delay", EffectStage::delay, SongMove::none, Takes::x_bands, {count_band}, 1, 0, "a count of 0"},
    {"", EffectStage::none, SongMove::none, Takes::nothing, {}, 0, 0, ""},
    {"hold transpose", EffectStage::post, SongMove::none, Takes::x_bands, {{1, 1}}, 1, 1, "EF takes only 1",
     "EF1 holds the transpose only in a version 1 tune"},
};

// The entry that says what effect `effect` with `param` is: the E effects
// by their y.
constexpr const EffectWord& effect_word(int effect, int param) {
    return effect == static_cast<int>(TrackEffect::extended) ? extended_effects[high_nibble(param)]
                                                             : track_effects[effect & 15];
}

// 000 is how a step with no effect is stored.
constexpr bool is_blank_effect(int effect, int param) { return effect == 0 && param == 0; }

// True when `word` does something with `param` (a parameter of the effect,
// or x of an E effect: the caller passes what the bands are of).
constexpr bool takes_param(const EffectWord& word, int param) {
    if (word.takes == Takes::nothing) return false;
    if (word.takes == Takes::anything) return true;
    const int value = word.takes == Takes::x_bands ? low_nibble(param) : param;
    for (int i = 0; i < word.band_count; ++i)
        if (within(word.bands[i], value)) return true;
    return false;
}

// Whether a track effect changes anything in a tune of `version`, as far as
// the step itself can tell (note cut and delay also need a count below the
// row's tempo). The blank 000 does nothing.
constexpr bool effect_does_something(int effect, int param, int version) {
    const EffectWord& word = effect_word(effect, param);
    return !is_blank_effect(effect, param) && takes_param(word, param) && version >= word.min_version;
}

// ---- Program commands -------------------------------------------------------

enum class ProgramCommand : uint8_t {
    filter = 0,
    slide_up = 1,
    slide_down = 2,
    width = 3,  // square position
    sweep = 4,  // sweep switches
    jump = 5,
    unused_6 = 6,
    ring_triangle = 7,
    ring_sawtooth = 8,
    pan = 9,
    unused_10 = 10,
    unused_11 = 11,
    volume = 12,
    unused_13 = 13,
    unused_14 = 14,
    speed = 15,
};
constexpr int program_command_count = 16;  // an extended image holds commands 0..15

struct CommandWord {
    const char* word;  // the tune language's name; null for a number that names no command
    const char* name;  // what it does, in a few words
    Takes takes;       // Takes::anything, nothing or param_bands
    ParamRange bands[3];
    uint8_t band_count;
    const char* takes_text;  // what a warning says it takes, when a parameter does nothing
};

constexpr CommandWord program_commands[program_command_count] = {
    {"filter", "filter position", Takes::param_bands, {filter_position_band}, 1, "filter takes 1 to 63"},
    {"up", "pitch slide up", Takes::anything, {}, 0, ""},
    {"down", "pitch slide down", Takes::anything, {}, 0, ""},
    {"width", "square position", Takes::anything, {}, 0, ""},
    {"sweep", "sweep switches", Takes::anything, {}, 0, ""},
    {"jump", "program jump", Takes::anything, {}, 0, ""},
    {nullptr, "", Takes::nothing, {}, 0, ""},
    {"ringtri", "ring modulation with the triangle", Takes::anything, {}, 0, ""},
    {"ringsaw", "ring modulation with the sawtooth", Takes::anything, {}, 0, ""},
    {"pan", "pan", Takes::anything, {}, 0, ""},
    {nullptr, "", Takes::nothing, {}, 0, ""},
    {nullptr, "", Takes::nothing, {}, 0, ""},
    {"vol", "volume", Takes::param_bands, {program_note_volume_band, program_volume_band, channel_volume_band}, 3,
     "vol takes 0 to 64, pvol and cvol 0 to 64"},
    {nullptr, "", Takes::nothing, {}, 0, ""},
    {nullptr, "", Takes::nothing, {}, 0, ""},
    {"speed", "program speed", Takes::anything, {}, 0, ""},
};

// "---" in a program is command 0 with parameter 0.
constexpr bool is_blank_command(int command, int param) { return command == 0 && param == 0; }

// Whether a program command changes anything.
constexpr bool command_does_something(int command, int param) {
    if (command < 0 || command >= program_command_count || is_blank_command(command, param)) return false;
    const CommandWord& word = program_commands[command];
    if (word.takes == Takes::nothing) return false;
    if (word.takes == Takes::anything) return true;
    for (int i = 0; i < word.band_count; ++i)
        if (within(word.bands[i], param)) return true;
    return false;
}

}  // namespace zemplay
