// The per-frame update of one voice: timers, envelope, slides, vibrato, the
// instrument program, the sweeps, and the final period and volume.
#include "engine/engine.h"
#include "synth/tables.h"

namespace zemplay {

namespace {

// Pitch runs against the period, so the highest note has the smallest number. note_period clamps
// its result to 113..3424, which also keeps the divisor in period_to_step above zero.
constexpr int16_t highest_period = 113;
constexpr int16_t lowest_period = 3424;

uint8_t next_step_instrument(const Song& song, const Player& player, const Voice& v) {
    if (player.step_index + 1 < song.track_length) return song.tracks[v.track][player.step_index + 1].instrument;
    return song.tracks[v.next_track][0].instrument;
}

// A hard cut ends the note hard_cut_frames before a step that starts an instrument.
void arm_hard_cut(const Song& song, const Player& player, Voice& v) {
    if (v.hard_cut_frames == 0 || next_step_instrument(song, player, v) == 0) return;
    // With tempo 6 and hard_cut_frames 2 the cut waits 4 frames and the release gets the other 2.
    // A hard_cut_frames above the tempo gives no wait and a release of tempo frames.
    int d = player.tempo - v.hard_cut_frames;
    if (d < 0) d = 0;
    if (!v.note_cut_active) {
        v.note_cut_active = 1;
        v.note_cut_wait = static_cast<int16_t>(d);
        v.hard_cut_release_frames = static_cast<int16_t>(player.tempo - d);
    } else {
        // A cut is already pending; dropping the request keeps it from being armed again once that
        // cut has fired.
        v.hard_cut_frames = 0;
    }
}

void count_note_cut(Voice& v) {
    if (!v.note_cut_active) return;
    if (v.note_cut_wait > 0) {
        --v.note_cut_wait;
        return;
    }
    v.note_cut_active = 0;
    if (!v.hard_cut_release) {
        v.note_volume = 0;
        return;
    }
    // Fade to the release volume over the remaining frames; with none left
    // (tempo 0) every phase ends and the envelope holds where it is.
    if (v.hard_cut_release_frames != 0)
        v.env_release_step = static_cast<int16_t>(
            (v.instrument->envelope.release_volume * 256 - v.envelope_volume) / v.hard_cut_release_frames);
    v.env_release_frames = v.hard_cut_release_frames;
    // run_envelope takes the first phase with frames left, so the three before the release must be
    // emptied for the fade to start in this same update.
    v.env_sustain_frames = 0;
    v.env_decay_frames = 0;
    v.env_attack_frames = 0;
}

// envelope_volume is in 1/256 units and the steps are whole numbers, so a division's remainder is
// lost: a hard cut's release from 64 to 0 over 3 frames steps by -5461 and would stop at 1 without
// the last assignment.
void run_envelope_phase(Voice& v, int16_t& frames, int16_t step, int16_t target_volume) {
    v.envelope_volume += step;
    --frames;
    if (frames <= 0) v.envelope_volume = target_volume * 256;  // end exactly on the target
}

void run_envelope(Voice& v) {
    if (v.env_attack_frames != 0) {
        run_envelope_phase(v, v.env_attack_frames, v.env_attack_step, v.instrument->envelope.attack_volume);
    } else if (v.env_decay_frames != 0) {
        run_envelope_phase(v, v.env_decay_frames, v.env_decay_step, v.instrument->envelope.decay_volume);
    } else if (v.env_sustain_frames != 0) {
        --v.env_sustain_frames;
    } else if (v.env_release_frames != 0) {
        run_envelope_phase(v, v.env_release_frames, v.env_release_step, v.instrument->envelope.release_volume);
    }
}

void slide_volume(Voice& v) {
    int volume = v.note_volume + v.volume_slide_up - v.volume_slide_down;
    if (volume < 0) volume = 0;
    else if (volume > max_volume) volume = max_volume;
    v.note_volume = static_cast<int16_t>(volume);
}

void run_portamento(Voice& v) {
    if (!v.slide_active) return;
    if (v.slide_to_target == 0) {
        v.slide_offset = static_cast<int16_t>(v.slide_offset + v.slide_speed);
        v.period_changed = 1;
        return;
    }
    // From offset 10 toward limit 0 at speed 4 the offset goes 6, 2, 0: at 2 the step would turn
    // the distance's sign (2 to -2), so the limit is taken instead.
    const int d = v.slide_offset - v.slide_limit;
    if (d == 0) return;
    const int s = d > 0 ? -v.slide_speed : v.slide_speed;
    // Step toward the limit unless the step would carry the offset past it.
    if (((d + s) ^ d) >= 0) v.slide_offset = static_cast<int16_t>(v.slide_offset + s);
    else v.slide_offset = v.slide_limit;
    v.period_changed = 1;
}

void run_vibrato(Voice& v) {
    if (v.vibrato_depth == 0) return;
    if (v.vibrato_delay > 0) {
        --v.vibrato_delay;
        return;
    }
    v.vibrato_offset = static_cast<int16_t>((vibrato_table[v.vibrato_phase] * v.vibrato_depth) >> 7);
    v.period_changed = 1;
    v.vibrato_phase = static_cast<int16_t>((v.vibrato_phase + v.vibrato_speed) & 63);
}

void execute_program_entry(Voice& v) {
    const int16_t i = v.program_index;
    // Index and wait are set before the commands run, so a value that a command puts there is not
    // overwritten.
    v.program_index = static_cast<int16_t>(i + 1);
    v.program_wait = v.program_speed;
    const ProgramEntry& e = v.program->program[i];
    // Entries store the waveform plus one, with 0 for no change: 3 selects waveform 2, the square.
    // A new waveform also drops the slide gathered so far.
    if (e.waveform != 0) {
        v.waveform = static_cast<uint8_t>(e.waveform - 1);
        v.waveform_changed = 1;
        v.program_slide_offset = 0;
        v.program_slide_speed = 0;
    }
    v.program_slide_active = 0;
    apply_program_command(v, e.command[0], e.param[0]);
    apply_program_command(v, e.command[1], e.param[1]);
    if (e.note != 0) {
        v.program_note = e.note;
        v.period_changed = 1;
        v.program_note_fixed = static_cast<uint8_t>(e.fixed);
    }
}

void run_program(Voice& v) {
    if (!v.program) return;
    if (v.instrument && v.program_index < v.instrument->program_length) {
        // The wait is counted before it is tested, so a speed of 3 runs an entry every third
        // frame, and speeds 0 and 1 run one every frame.
        --v.program_wait;
        if (v.program_wait > 0) return;
        execute_program_entry(v);
    } else if (v.program_wait != 0) {
        --v.program_wait;  // the last entry's slide runs out its wait, then stops
    } else {
        v.program_slide_speed = 0;
    }
}

void run_program_slide(Voice& v) {
    if (!v.program_slide_active) return;
    v.program_slide_offset = static_cast<int16_t>(v.program_slide_offset - v.program_slide_speed);
    if (v.program_slide_offset != 0) v.period_changed = 1;
}

// Start rule of a sweep that has just been switched on: from outside its
// range it slides in toward the range.
void choose_sweep_start(int16_t pos, int16_t lo, int16_t hi, int16_t& dir, int16_t& sliding_in) {
    // Standing on a limit counts as outside: at pos == lo the direction is set inward, and the
    // flag makes the turn_at_limit call that follows keep it. Without the flag it would flip and
    // leave the range. From strictly inside, direction and flag stay as they were.
    if (pos <= lo) {
        sliding_in = 1;
        dir = 1;
    } else if (pos >= hi) {
        sliding_in = 1;
        dir = -1;
    }
}

// At a limit the sweep turns, except on its first arrival after sliding in.
void turn_at_limit(int16_t pos, int16_t lo, int16_t hi, int16_t& dir, int16_t& sliding_in) {
    // Equality is enough because the sweeps move one position between tests. From 5 with a range
    // of 10..20 a sweep passes 10, turns at 20 and turns again at 10.
    if (pos != lo && pos != hi) return;
    if (sliding_in) sliding_in = 0;
    else dir = static_cast<int16_t>(-dir);
}

void sweep_square(Voice& v) {
    if (v.waveform != 2 || v.square_active == 0) return;
    --v.square_wait;
    if (v.square_wait > 0) return;
    const int16_t pos = v.square_pos;
    if (v.square_init) {
        v.square_init = 0;
        choose_sweep_start(pos, v.square_lower, v.square_upper, v.square_dir, v.square_sliding_in);
    }
    turn_at_limit(pos, v.square_lower, v.square_upper, v.square_dir, v.square_sliding_in);
    v.square_pos = static_cast<int16_t>(pos + v.square_dir);
    v.square_changed = 1;
    v.square_wait = v.instrument->square_speed;
}

void sweep_filter(Voice& v) {
    if (!v.filter_active) return;
    --v.filter_wait;
    if (v.filter_wait > 0) return;
    int16_t pos = v.filter_pos;
    if (v.filter_init) {
        v.filter_init = 0;
        choose_sweep_start(pos, v.filter_lower, v.filter_upper, v.filter_dir, v.filter_sliding_in);
    }
    // Speeds 0, 1 and 2 make 5, 4 and 3 moves in a frame, higher ones a single move; by the wait
    // below, 3 and 4 move every frame and 5 every second one. Testing the limits at each move
    // keeps a fast sweep from jumping over one.
    const int moves = v.filter_speed < 3 ? 5 - v.filter_speed : 1;
    for (int i = 0; i < moves; ++i) {
        turn_at_limit(pos, v.filter_lower, v.filter_upper, v.filter_dir, v.filter_sliding_in);
        pos = static_cast<int16_t>(pos + v.filter_dir);
    }
    if (pos < 1) pos = 1;
    else if (pos > 63) pos = 63;
    v.filter_pos = pos;
    v.waveform_changed = 1;
    const int wait = v.filter_speed - 3;
    v.filter_wait = static_cast<int16_t>(wait <= 0 ? 1 : wait);
}

// The square set of the voice's filter position, one of 32 widths.
const int8_t* square_for(const Voice& v) {
    const int8_t* s = unfiltered_waves() + square_offset + (v.filter_pos - 32) * wave_set_size;
    // The position is scaled to the full 128-byte cycle and folded at 32, so x and 64 - x share a
    // width: position 10 at wave_length 3 gives 40, folded to 24, the 24th square. 0 and 1 both
    // take the first.
    int32_t x = static_cast<int32_t>(v.square_pos) << (5 - v.wave_length);
    if (x > 32) x = 64 - x;
    if (x > 0) s += (x - 1) * 128;
    return s;
}

// A frame that is not heard leaves the copy out: a voice on the square
// rebuilds it in every frame, the first heard one included.
void build_square(Player& player, Voice& v, bool heard) {
    if (v.waveform != 2 && !v.square_changed) return;
    // The player's voices share table slot 2, so choose_wave_source must run for this voice before
    // another voice gets here.
    player.waveform_tables[2] = v.square_buffer;
    if (heard) {
        const int8_t* s = square_for(v);
        const int length = 4 << v.wave_length;
        const int stride = 32 >> v.wave_length;
        for (int i = 0; i < length; ++i) v.square_buffer[i] = s[i * stride];
        v.square_from = s;
    }
    v.waveform_changed = 1;
    v.waveform = 2;
    v.square_changed = 0;
}

void advance_noise_seed(Voice& v) {
    const auto t = static_cast<int32_t>(static_cast<uint32_t>(v.noise_seed) + 0x222B98u);
    // For a negative t the shift fills the top byte with ones, so this is not a plain rotation,
    // and writing it as one would change the noise.
    const auto u = static_cast<uint32_t>(t >> 8) | (static_cast<uint32_t>(t) << 24);
    v.noise_seed = static_cast<int32_t>(((u + 0xBEFF3u) ^ 0x4Bu) - 0x1A4Fu);
}

void choose_ring_source(const Player& player, Voice& v) {
    if (!v.ring_waveform_changed) return;
    if (v.ring_waveform > 1) v.ring_waveform = 1;
    v.ring_wave_source = player.waveform_tables[v.ring_waveform] + wave_offsets[v.wave_length];
}

void choose_wave_source(const Player& player, Voice& v) {
    if (!v.waveform_changed) return;
    const int8_t* s = player.waveform_tables[v.waveform];
    if (v.waveform != 2) s += (v.filter_pos - 32) * wave_set_size;
    if (v.waveform <= 1) s += wave_offsets[v.wave_length];
    if (v.waveform == 3) {
        // The mask leaves the even offsets 0..254 and 1024..1278, so the 640-byte copy made later
        // reaches up to 1,918 bytes into the noise.
        s += v.noise_seed & 0x4FE;
        advance_noise_seed(v);
    }
    v.wave_source = s;
}

// The period of a note, in 16-bit arithmetic (a long slide wraps before the clamp).
int16_t note_period(const Voice& v, int16_t base_note, uint8_t fixed) {
    auto n = base_note;
    if (!fixed) {
        const int16_t transpose = v.held_transpose != no_held_transpose ? v.held_transpose : v.transpose;
        n = static_cast<int16_t>(n + transpose + v.track_note - 1);
    }
    if (n > 60) n = 60;
    else if (n < 0) n = 0;
    auto p = static_cast<int16_t>(period_table[n]);
    // A fixed note ignores the transpose, the track note and the portamento, but still takes the
    // program's slide and the vibrato.
    if (!fixed) p = static_cast<int16_t>(p + v.slide_offset);
    p = static_cast<int16_t>(p + static_cast<int16_t>(v.program_slide_offset + v.vibrato_offset));
    if (p > lowest_period) p = lowest_period;
    else if (p < highest_period) p = highest_period;
    return p;
}

void compute_output_volume(Voice& v) {
    // Each factor counts 64 as unity and each shift rounds down: envelope 64, note 32, program 64
    // and channel 48 give 32, 32, then 24.
    int32_t volume = ((v.envelope_volume >> 8) * v.note_volume) >> 6;
    volume = (volume * v.program_volume) >> 6;
    volume = (volume * v.channel_volume) >> 6;
    v.output_volume = static_cast<int16_t>(volume);
}

}  // namespace

// A wait of 2 passes two calls and reads the step on the third. Coming first in update_voice, it
// lets the note that falls due go through the rest of that frame's update.
void count_note_delay(const Song& song, Player& player, Voice& v) {
    if (!v.note_delay_active) return;
    if (v.note_delay_wait > 0) --v.note_delay_wait;
    else read_step(song, player, v);  // the delayed note falls due
}

// With heard false the timers, sweeps and noise seed still advance; only the square's copy is left
// out. The sweeps must come before build_square, which reads their positions, and build_square
// before choose_wave_source, which reads the table slot it sets.
void update_voice(const Song& song, Player& player, Voice& v, bool heard) {
    if (!v.enabled) return;
    count_note_delay(song, player, v);
    arm_hard_cut(song, player, v);
    count_note_cut(v);
    run_envelope(v);
    slide_volume(v);
    run_portamento(v);
    run_vibrato(v);
    run_program(v);
    run_program_slide(v);
    sweep_square(v);
    sweep_filter(v);
    build_square(player, v, heard);
    if (v.waveform == 3) v.waveform_changed = 1;  // the noise window moves every frame
    choose_ring_source(player, v);
    choose_wave_source(player, v);
    if (v.ring_wave_source) v.ring_period = note_period(v, v.ring_base_note, v.ring_note_fixed);
    v.output_period = note_period(v, static_cast<int16_t>(v.program_note), v.program_note_fixed);
    compute_output_volume(v);
}

}  // namespace zemplay
