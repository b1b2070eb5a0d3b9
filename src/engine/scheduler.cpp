// The frame clock: rows, positions, jumps and the wrap at the song's end.
#include "engine/engine.h"
#include "mix/mixer.h"

namespace zemplay {

namespace {

void load_position(Tune& tune) {
    const int next = tune.position + 1 == tune.position_count ? 0 : tune.position + 1;
    const Position& current = tune.positions[tune.position];
    const Position& following = tune.positions[next];
    for (int i = 0; i < tune.channel_count; ++i) {
        Voice& v = tune.voices[i];
        v.track = current.track[i];
        v.transpose = current.transpose[i];
        v.next_track = following.track[i];
    }
    tune.position_pending = 0;
}

void read_steps(Tune& tune) {
    if (tune.position_pending) load_position(tune);
    for (int i = 0; i < tune.channel_count; ++i) read_step(tune, tune.voices[i]);
    tune.tempo_wait = tune.tempo;  // a tempo effect in this row sets this row's length
}

// A requested jump or break replaces the normal row advance.
void end_step(Tune& tune) {
    if (!tune.jump_pending) {
        ++tune.step_index;
        if (tune.step_index >= tune.track_length) {
            tune.next_position = static_cast<int16_t>(tune.position + 1);
            tune.next_step_index = 0;
            tune.jump_pending = 1;
        }
    }
    if (!tune.jump_pending) return;
    tune.jump_pending = 0;
    tune.position = tune.next_position;
    tune.step_index = tune.next_step_index;
    if (static_cast<uint16_t>(tune.position) >= tune.position_count)
        tune.position = static_cast<int16_t>(tune.restart_position);  // off the end: the row stays
    tune.next_step_index = 0;
    tune.next_position = 0;
    tune.position_pending = 1;
}

}  // namespace

void advance_frame(Tune& tune) {
    if (tune.tempo_wait <= 0) read_steps(tune);
    for (int i = 0; i < tune.channel_count; ++i) update_voice(tune, tune.voices[i]);
    if (tune.tempo > 0) {
        --tune.tempo_wait;
        if (tune.tempo_wait <= 0) end_step(tune);
    }
    const auto frequency = static_cast<double>(tune.frequency);
    for (int i = 0; i < tune.channel_count; ++i) prepare_voice_output(tune.voices[i], frequency);
}

uint32_t frames_per_render(const Tune& tune) {
    return (tune.frequency / 50 / tune.speed_multiplier) * tune.speed_multiplier;
}

uint32_t render_frame(Tune& tune, int16_t* left_out, int16_t* right_out, uint32_t stride_bytes) {
    const uint32_t per_slice = tune.frequency / 50 / tune.speed_multiplier;
    auto* left = reinterpret_cast<uint8_t*>(left_out);
    auto* right = reinterpret_cast<uint8_t*>(right_out);
    for (int slice = 0; slice < tune.speed_multiplier; ++slice) {
        advance_frame(tune);
        mix_samples(tune, per_slice, reinterpret_cast<int16_t*>(left), reinterpret_cast<int16_t*>(right),
                    static_cast<int32_t>(stride_bytes));
        left += per_slice * stride_bytes;
        right += per_slice * stride_bytes;
    }
    return per_slice * tune.speed_multiplier;
}

}  // namespace zemplay
