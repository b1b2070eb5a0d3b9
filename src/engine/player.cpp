/*
 * Sets up playback state and repairs its pointers after a move. start_player clears the record,
 * points the wave tables and enters select_subsong, which rewinds the row clock, sets the pans and
 * ends in reset_voices. A Player holds pointers into its own voices' buffers, so a byte copy at
 * another address is usable only after relocate_player has shifted them; played_bytes gives the
 * size of the part that playing the song changes.
 */
#include "engine/player.h"

#include <cstring>

#include "synth/tables.h"

namespace zemplay {

namespace {

// Waveform tables 0, 1 and 3 at the unfiltered waves; 2 follows the square
// a voice builds.
void point_waveform_tables(Player& player) {
    const int8_t* set = unfiltered_waves();
    player.waveform_tables[0] = set + triangle_offset;
    player.waveform_tables[1] = set + sawtooth_offset;
    player.waveform_tables[3] = set + noise_offset;
}

}  // namespace

void start_player(const Song& song, Player& player, uint32_t frequency) {
    std::memset(&player, 0, sizeof player);
    player.frequency = frequency;
    // Must follow the clearing, which would null the tables again; slot 2 stays null here.
    point_waveform_tables(player);
    select_subsong(song, player, 0);
}

bool select_subsong(const Song& song, Player& player, uint32_t subsong) {
    // Tested before the first write, so a refusal leaves the player as it was. The count itself is
    // valid because 0 is the main song: subsong 1 reads subsong_positions[0].
    if (subsong > song.subsong_count) return false;
    player.subsong = static_cast<uint8_t>(subsong);
    player.position = subsong == 0 ? 0 : static_cast<int16_t>(song.subsong_positions[subsong - 1]);
    player.next_position = 0;
    player.jump_pending = 0;
    player.step_index = 0;
    player.next_step_index = 0;
    player.tempo = start_tempo;
    player.tempo_wait = 0;
    // With tempo_wait at 0, this makes the first frame load the tracks and read row 0 at once.
    player.position_pending = 1;
    for (int i = 0; i < max_voices; ++i) {
        const uint32_t p = song.channel_pan[i];
        Voice& v = player.voices[i];
        v.pan = p;
        v.initial_pan = p;
        v.pan_left = static_cast<uint32_t>(panning_left_table[p]);
        v.pan_right = static_cast<uint32_t>(panning_right_table[p]);
    }
    reset_voices(player);
    return true;
}

void reset_voices(Player& player) {
    for (int i = 0; i < max_voices; ++i) {
        Voice& v = player.voices[i];
        // Everything but the instrument, the wave source and the pan goes back to zero.
        const Instrument* instrument = v.instrument;
        const int8_t* wave_source = v.wave_source;
        const uint32_t pan = v.pan, initial_pan = v.initial_pan, pan_left = v.pan_left, pan_right = v.pan_right;
        // Also nulls wave_filled_from and ring_filled_from, so the buffers count as unfilled.
        std::memset(&v, 0, sizeof v);
        v.instrument = instrument;
        v.wave_source = wave_source;
        v.pan = pan;
        v.initial_pan = initial_pan;
        v.pan_left = pan_left;
        v.pan_right = pan_right;
        v.index = static_cast<uint8_t>(i);
        v.enabled = 1;
        v.channel_volume = max_volume;
        v.held_transpose = no_held_transpose;
        v.sample_step = 1;
        v.noise_seed = 640;
        v.mix_source = v.wave_buffer;
    }
}

// The voices are the record's last field, and a Voice's size is a multiple
// of the record's alignment, so the voices past the song's end the record.
size_t played_bytes(int channels) { return sizeof(Player) - static_cast<size_t>(max_voices - channels) * sizeof(Voice); }

namespace {

template <typename T>
void relocate(T*& pointer, uintptr_t from, uintptr_t to) {
    const auto at = reinterpret_cast<uintptr_t>(pointer);
    // The range is half-open and null falls outside it. With from 0x1000 and to 0x5000, 0x1040
    // becomes 0x5040.
    if (at >= from && at < from + sizeof(Player)) pointer = reinterpret_cast<T*>(at - from + to);
}

}  // namespace

// Only the addresses of from and to are used; neither record is read through them.
void relocate_player(Player& player, const Player* from, const Player* to, int channels) {
    const auto old_base = reinterpret_cast<uintptr_t>(from), new_base = reinterpret_cast<uintptr_t>(to);
    for (const int8_t*& table : player.waveform_tables) relocate(table, old_base, new_base);
    for (int i = 0; i < channels; ++i) {
        Voice& v = player.voices[i];
        relocate(v.mix_source, old_base, new_base);
        relocate(v.ring_source, old_base, new_base);
        relocate(v.wave_source, old_base, new_base);
        relocate(v.square_from, old_base, new_base);
        relocate(v.wave_filled_from, old_base, new_base);
        relocate(v.ring_wave_source, old_base, new_base);
        relocate(v.ring_filled_from, old_base, new_base);
    }
}

}  // namespace zemplay
