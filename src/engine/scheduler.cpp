// The frame clock: rows, positions, jumps and the wrap at the song's end.
#include "engine/engine.h"
#include "mix/mixer.h"

namespace zemplay {

namespace {

void load_position(const Song& song, Player& player) {
    // The look-ahead wraps to position 0: with 8 positions, position 7 gets its next_track from
    // position 0. It does not take pending jumps or restart_position into account.
    const int next = player.position + 1 == song.position_count ? 0 : player.position + 1;
    const Position& current = song.positions[player.position];
    const Position& following = song.positions[next];
    for (int i = 0; i < song.channel_count; ++i) {
        Voice& v = player.voices[i];
        v.track = current.track[i];
        v.transpose = current.transpose[i];
        v.next_track = following.track[i];
    }
    player.position_pending = 0;
}

void read_steps(const Song& song, Player& player) {
    if (player.position_pending) load_position(song, player);
    // Voices are read in index order and share the player, so a tempo effect in voice 0 already
    // counts when voice 1 checks its note delay against the tempo.
    for (int i = 0; i < song.channel_count; ++i) read_step(song, player, player.voices[i]);
    player.tempo_wait = player.tempo;  // a tempo effect in this row sets this row's length
}

// A requested jump or break replaces the normal row advance.
void end_step(const Song& song, Player& player) {
    if (!player.jump_pending) {
        ++player.step_index;
        // Running off the track is turned into a jump to row 0 of the next position, so both cases
        // share the code below. With 64 rows, step_index 63 becomes 64 and triggers it.
        if (player.step_index >= song.track_length) {
            player.next_position = static_cast<int16_t>(player.position + 1);
            player.next_step_index = 0;
            player.jump_pending = 1;
        }
    }
    if (!player.jump_pending) return;
    player.jump_pending = 0;
    player.position = player.next_position;
    player.step_index = player.next_step_index;
    // The unsigned cast turns a negative position into a large one, so it too goes to the restart
    // position.
    if (static_cast<uint16_t>(player.position) >= song.position_count)
        player.position = static_cast<int16_t>(song.restart_position);  // off the end: the row stays
    player.next_step_index = 0;
    // position_jump multiplies next_position by 100 to take in a hundreds digit set before it; a
    // leftover value would corrupt the next jump.
    player.next_position = 0;
    player.position_pending = 1;
}

// Tempo 0 holds the row: its countdown never ends.
void count_down_row(const Song& song, Player& player) {
    if (player.tempo <= 0) return;
    --player.tempo_wait;
    // The frame that reads the row is counted too: at tempo 6 the sixth frame ends the step and
    // the seventh reads the next row.
    if (player.tempo_wait <= 0) end_step(song, player);
}

}  // namespace

void advance_frame(const Song& song, Player& player) {
    advance_clock(song, player);
    const auto frequency = static_cast<double>(player.frequency);
    for (int i = 0; i < song.channel_count; ++i) prepare_voice_output(player.voices[i], frequency);
}

void advance_clock(const Song& song, Player& player, bool heard) {
    // Rows are read before the voices update, so a step is heard in the frame it starts.
    if (player.tempo_wait <= 0) read_steps(song, player);
    for (int i = 0; i < song.channel_count; ++i) update_voice(song, player, player.voices[i], heard);
    count_down_row(song, player);
}

void advance_rows(const Song& song, Player& player) {
    if (player.tempo_wait <= 0) read_steps(song, player);
    for (int i = 0; i < song.channel_count; ++i) {
        Voice& v = player.voices[i];
        // Must run before the countdown: a delayed step due in this frame can then still set its
        // jump or break before end_step looks for one.
        if (v.enabled) count_note_delay(song, player, v);
    }
    count_down_row(song, player);
}

uint32_t frames_per_tick(const Song& song, const Player& player) {
    // Both divisions drop their remainder: 44,100 Hz at multiplier 4 gives 882, then 220 per tick,
    // so four ticks make 880 frames. The multiplier must not be 0.
    return player.frequency / 50 / song.speed_multiplier;
}

uint32_t frames_per_render(const Song& song, const Player& player) {
    return frames_per_tick(song, player) * song.speed_multiplier;
}

uint32_t render_tick(const Song& song, Player& player, int16_t* left_out, int16_t* right_out, uint32_t stride_bytes,
                     uint32_t muted_voices) {
    const uint32_t frames = frames_per_tick(song, player);
    advance_frame(song, player);
    MixVoice* heard[max_voices];  // the song's channels but the muted; the voices past them are never heard
    size_t heard_count = 0;
    for (int i = 0; i < song.channel_count; ++i) {
        // Bit i stands for voice i: a mask of 5 mutes voices 0 and 2. The skip comes after
        // advance_frame so that it moves by this tick's steps.
        if (muted_voices >> i & 1) skip_samples(player.voices[i], frames);  // on in time, out of the sums
        else heard[heard_count++] = &player.voices[i];
    }
    mix_samples({heard, heard_count}, song.mix_gain, frames, left_out, right_out, static_cast<int32_t>(stride_bytes));
    return frames;
}

void skip_tick(const Song& song, Player& player) {
    advance_clock(song, player, false);
    const auto frequency = static_cast<double>(player.frequency);
    const uint32_t frames = frames_per_tick(song, player);
    for (int i = 0; i < song.channel_count; ++i) {
        // The steps must be current before skip_samples moves the positions by them.
        prepare_voice_steps(player.voices[i], frequency);
        skip_samples(player.voices[i], frames);
    }
}

uint32_t render_frame(const Song& song, Player& player, int16_t* left_out, int16_t* right_out, uint32_t stride_bytes) {
    // Bytes, because the stride is in bytes: for interleaved 16-bit stereo it is 4, and 220 frames
    // advance each pointer by 880.
    auto* left = reinterpret_cast<uint8_t*>(left_out);
    auto* right = reinterpret_cast<uint8_t*>(right_out);
    uint32_t written = 0;
    for (int slice = 0; slice < song.speed_multiplier; ++slice) {
        const uint32_t frames = render_tick(song, player, reinterpret_cast<int16_t*>(left),
                                            reinterpret_cast<int16_t*>(right), stride_bytes);
        left += frames * stride_bytes;
        right += frames * stride_bytes;
        written += frames;
    }
    return written;
}

}  // namespace zemplay
