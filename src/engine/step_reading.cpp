// Reading one step of a track into a voice, and the track effects.
#include <algorithm>

#include "engine/engine.h"
#include "synth/tables.h"

namespace zemplay {

namespace {

// The high nibble of an extended effect's parameter names the command and the low nibble is its
// value: 0xD3 is a delay of 3 frames.
bool is_note_delay(uint8_t effect, uint8_t param) {
    return static_cast<TrackEffect>(effect) == TrackEffect::extended &&
           static_cast<ExtendedEffect>(high_nibble(param)) == ExtendedEffect::note_delay;
}

void set_pan(Voice& voice, uint32_t pan) {
    voice.pan = pan;
    voice.pan_left = static_cast<uint32_t>(panning_left_table[pan]);
    voice.pan_right = static_cast<uint32_t>(panning_right_table[pan]);
}

// Maps the signed byte -128..127 to 0..255, which keeps set_pan's table index in range: 0xC0 is
// -64 and gives 64.
uint32_t signed_pan(uint8_t param) { return static_cast<uint32_t>(static_cast<int8_t>(param) + 128); }

int16_t envelope_step(int16_t volume_change, int16_t frames, int16_t own_volume) {
    if (frames == 0) return static_cast<int16_t>(own_volume * 256);  // never applied
    // Volume is held times 256, so a rise of 64 over 4 frames is 4096 per frame. The division
    // truncates: over 3 frames it is 5461, which adds up to 16383, one short of 64 x 256.
    return static_cast<int16_t>(volume_change * 256 / frames);
}

void start_envelope(Voice& v, const Envelope& e) {
    v.env_attack_frames = e.attack_frames;
    v.env_attack_step = envelope_step(e.attack_volume, e.attack_frames, e.attack_volume);
    v.env_decay_frames = e.decay_frames;
    // Each stage's step covers the difference from the level before it: from 64 down to 32 in 8
    // frames is -1024 per frame. Sustain has no step, so release starts from the decay volume.
    v.env_decay_step =
        envelope_step(static_cast<int16_t>(e.decay_volume - e.attack_volume), e.decay_frames, e.decay_volume);
    v.env_sustain_frames = e.sustain_frames;
    v.env_release_frames = e.release_frames;
    v.env_release_step =
        envelope_step(static_cast<int16_t>(e.release_volume - e.decay_volume), e.release_frames, e.release_volume);
}

void start_instrument(Voice& v, const Instrument& ins) {
    // Drops a pan set by the previous program. A pan effect in the same step survives, because it
    // ran earlier and stored its value in initial_pan.
    set_pan(v, v.initial_pan);
    v.slide_speed = 0;
    v.slide_offset = 0;
    v.slide_limit = 0;
    // Points into the song, as v.program does below, so the song must outlive the voice's use of
    // it.
    v.instrument = &ins;
    v.sample_pos = 0;
    v.program_volume = max_volume;
    v.note_volume = ins.volume;
    v.envelope_volume = 0;
    v.wave_length = ins.wave_length;
    start_envelope(v, ins.envelope);
    v.vibrato_delay = ins.vibrato_delay;
    v.vibrato_speed = ins.vibrato_speed;
    v.vibrato_depth = ins.vibrato_depth;
    v.vibrato_phase = 0;
    v.vibrato_offset = 0;
    v.hard_cut_release = ins.hard_cut_release;
    v.hard_cut_frames = ins.hard_cut_frames;
    // Sweep limits count in steps of the voice's square width scale.
    const int shift = 5 - v.wave_length;
    // The shift matches the one used for square_pos: at wave_length 3 a limit of 32 becomes 8.
    // Wave_length must already be the new instrument's.
    const auto square_a = static_cast<int16_t>(ins.square_lower >> shift);
    const auto square_b = static_cast<int16_t>(ins.square_upper >> shift);
    // An instrument may give its limits in either order; sorting them keeps lower at or below
    // upper, here and for the filter.
    v.square_lower = std::min(square_a, square_b);
    v.square_upper = std::max(square_a, square_b);
    // The sweep is off until the program switches it on. square_pos is not reset, so the last
    // width carries over.
    v.square_active = 0;
    v.square_wait = 0;
    v.square_sliding_in = 0;
    v.square_hold = 0;
    v.filter_speed = ins.filter_speed;
    v.filter_lower = std::min(ins.filter_lower, ins.filter_upper);
    v.filter_upper = std::max(ins.filter_lower, ins.filter_upper);
    v.filter_pos = 32;
    v.filter_active = 0;
    v.filter_wait = 0;
    v.filter_hold = 0;
    v.filter_sliding_in = 0;
    v.program = &ins;
    v.program_speed = ins.program_speed;
    // With the wait at 0 as well, the program begins at its first entry without a leftover delay.
    v.program_index = 0;
    v.program_wait = 0;
    // Ring modulation does not carry over to a new instrument; its program has to ask for it
    // again.
    v.ring_source = nullptr;
    v.ring_pos = 0;
    v.ring_period_changed = 0;
    v.ring_waveform_changed = 0;
}

// Tests one slot for a note delay. Returns true when read_step must stop here
// (a valid delay starts waiting); sets `decided` once a slot has settled it.
bool delay_slot(const Player& player, Voice& v, uint8_t param, bool& decided) {
    // The flag still being set means count_note_delay has called read_step a second time for this
    // step. Clearing it lets the step go through.
    if (v.note_delay_active) {  // the delayed reading: apply the step now
        v.note_delay_active = 0;
        decided = true;
        return false;
    }
    const int16_t x = low_nibble(param);
    // A delay as long as the row or longer is ignored and the step plays at once, as with 0: at
    // tempo 6, a delay of 3 waits and a delay of 6 does not.
    if (x < player.tempo) {
        v.note_delay_wait = x;
        if (x != 0) {
            v.note_delay_active = 1;
            return true;
        }
    }
    return false;
}

// Note delay (EDx): true when the step waits for a later frame.
bool delay_note(const Player& player, Voice& v, const Step& step) {
    bool decided = false;
    if (is_note_delay(step.effect, step.effect_param)) {
        if (delay_slot(player, v, step.effect_param, decided)) return true;
        // When both slots hold a delay, the first has just cleared the active flag; without this
        // return the second would look like a fresh delay and make the step wait again.
        if (decided) return false;
    }
    // Reached when the first slot holds no delay, or one that is 0 or too long for the row.
    if (is_note_delay(step.effect2, step.effect2_param)) return delay_slot(player, v, step.effect2_param, decided);
    return false;
}

void set_channel_volume_all(const Song& song, Player& player, uint8_t volume) {
    for (int i = 0; i < song.channel_count; ++i) player.voices[i].channel_volume = volume;
}

}  // namespace

void read_step(const Song& song, Player& player, Voice& v) {
    if (!v.enabled) return;
    // Volume slides last for one row unless the step repeats them. They are cleared before the
    // delay test, so a delayed step still ends the previous row's slide at once.
    v.volume_slide_up = 0;
    v.volume_slide_down = 0;
    const Position& position = song.positions[player.position];
    const Step& step = song.tracks[position.track[v.index]][player.step_index];
    // A copy, because a tone portamento zeroes it to keep the note from being started.
    uint8_t note = step.note;
    const uint8_t instrument = step.instrument;
    // Returns before any effect is applied, so a delayed step's tempo, jump and volume wait along
    // with its note.
    if (delay_note(player, v, step)) return;
    if (note != 0) v.held_transpose = no_held_transpose;
    // Slot order matters: position_hundreds in the first slot supplies the hundreds for a
    // position_jump in the second.
    apply_step_effect_pre(song, player, v, step.effect, step.effect_param);
    apply_step_effect_pre(song, player, v, step.effect2, step.effect2_param);
    // Instruments count from 1; 0 means none, and a number past the song's count is ignored while
    // the rest of the step still applies.
    if (instrument != 0 && instrument <= song.instrument_count) start_instrument(v, song.instruments[instrument]);
    // A slide runs only in rows that name it. slide_speed is kept, so a tone portamento with
    // parameter 0 can go on at the last speed.
    v.slide_active = 0;
    apply_step_effect_tone(v, step.effect, step.effect_param, note);
    apply_step_effect_tone(v, step.effect2, step.effect2_param, note);
    if (note != 0) {
        v.track_note = note;
        v.period_changed = 1;
    }
    // Last, so that volume, filter and vibrato depth effects override what start_instrument has
    // just loaded.
    apply_step_effect_post(song, player, v, step.effect, step.effect_param);
    apply_step_effect_post(song, player, v, step.effect2, step.effect2_param);
}

void apply_step_effect_pre(const Song& song, Player& player, Voice& v, uint8_t effect, uint8_t param) {
    const uint8_t x = static_cast<uint8_t>(low_nibble(param)), y = static_cast<uint8_t>(high_nibble(param));
    switch (static_cast<TrackEffect>(effect)) {
    case TrackEffect::position_hundreds:
        if (within(hundreds_digit, x)) player.next_position = x;
        break;
    case TrackEffect::tone_portamento_volume_slide:
    case TrackEffect::volume_slide:
        v.volume_slide_up = y;
        v.volume_slide_down = x;
        break;
    case TrackEffect::pan:
        set_pan(v, signed_pan(param));
        v.initial_pan = v.pan;
        break;
    case TrackEffect::position_jump:  // nibbles at face value
        // With a hundreds digit of 1 and parameter 0x23 this gives 100 + 20 + 3 = 123. end_step
        // sends a position past the end to the restart position.
        player.next_position = static_cast<int16_t>(100 * player.next_position + 10 * y + x);
        player.jump_pending = 1;
        break;
    case TrackEffect::pattern_break:
        player.next_position = static_cast<int16_t>(player.position + 1);
        // The nibbles are decimal digits: 0x32 breaks to row 32, not 50. A row past the track's
        // end becomes 0.
        player.next_step_index = static_cast<int16_t>(10 * y + x);
        player.jump_pending = 1;
        if (player.next_step_index >= song.track_length) player.next_step_index = 0;
        break;
    case TrackEffect::extended:
        // A cut at or beyond the row's tempo is ignored, and a value of 0 arms nothing.
        if (static_cast<ExtendedEffect>(y) == ExtendedEffect::note_cut && x < player.tempo) {
            v.note_cut_wait = x;
            if (x != 0) {
                v.note_cut_active = 1;
                v.hard_cut_release = 0;
            }
        }
        break;
    case TrackEffect::tempo:
        // Takes effect on the row's length when read_steps copies it after all voices are read.
        // From a delayed step it leaves the running countdown as it is.
        player.tempo = param;
        break;
    default:
        break;
    }
}

void apply_step_effect_tone(Voice& v, uint8_t effect, uint8_t param, uint8_t& note) {
    switch (static_cast<TrackEffect>(effect)) {
    case TrackEffect::square_position:
        // Runs after start_instrument because it needs the new wave_length, and because that call
        // would clear the hold set here.
        v.square_pos = static_cast<int16_t>(param >> (5 - v.wave_length));
        v.square_hold = 1;
        break;
    case TrackEffect::tone_portamento:  // with a new speed
        if (param != 0) v.slide_speed = param;
        [[fallthrough]];
    case TrackEffect::tone_portamento_volume_slide:  // tone portamento at the last speed
        if (note != 0) {
            const int d = period_table[std::min<int>(v.track_note, 60)] - period_table[std::min<int>(note, 60)];
            // slide_limit is the offset that turns the track note's period into the target's:
            // periods 400 and 300 give d = 100 and a limit of -100. If slide_offset is already
            // -100 the target is reached and the limit is left alone.
            if (d + v.slide_offset != 0) v.slide_limit = static_cast<int16_t>(-d);
        }
        v.slide_active = 1;
        v.slide_to_target = 1;
        note = 0;  // the note is the target, not the new track note
        break;
    default:
        break;
    }
}

void apply_step_effect_post(const Song& song, Player& player, Voice& v, uint8_t effect, uint8_t param) {
    const uint8_t x = static_cast<uint8_t>(low_nibble(param)), y = static_cast<uint8_t>(high_nibble(param));
    switch (static_cast<TrackEffect>(effect)) {
    case TrackEffect::portamento_up:  // a smaller period
        v.slide_speed = static_cast<int16_t>(-param);
        v.slide_active = 1;
        // Clears the target flag, so this free slide wins over a tone portamento in the same
        // step's other slot.
        v.slide_to_target = 0;
        break;
    case TrackEffect::portamento_down:
        v.slide_speed = param;
        v.slide_active = 1;
        v.slide_to_target = 0;
        break;
    case TrackEffect::filter:  // override
        // The first band parks a position for the program's next filter command to pick up; the
        // second sets the position directly.
        if (within(filter_hold_band, param)) v.filter_hold = param;
        else if (within(filter_set_band, param)) v.filter_pos = static_cast<int16_t>(param - 0x40);
        break;
    case TrackEffect::volume:
        if (within(note_volume_band, param)) v.note_volume = param;
        else if (within(all_channels_band, param))
            set_channel_volume_all(song, player, static_cast<uint8_t>(param - all_channels_band.low));
        else if (within(channel_band, param)) v.channel_volume = static_cast<uint8_t>(param - channel_band.low);
        break;
    case TrackEffect::extended:
        switch (static_cast<ExtendedEffect>(y)) {
        case ExtendedEffect::fine_slide_up:
            // Applied once per reading of the step, not per frame, and added to any offset that
            // earlier slides left; period_changed makes the new pitch count.
            v.slide_offset = static_cast<int16_t>(v.slide_offset - x);
            v.period_changed = 1;
            break;
        case ExtendedEffect::fine_slide_down:
            v.slide_offset = static_cast<int16_t>(v.slide_offset + x);
            v.period_changed = 1;
            break;
        case ExtendedEffect::vibrato_depth:
            v.vibrato_depth = x;
            break;
        case ExtendedEffect::fine_volume_up:
            // Clamped at full volume: 62 plus 5 gives 64. The lowering case stops at 0 in the same
            // way.
            v.note_volume = static_cast<int16_t>(std::min(v.note_volume + x, max_volume));
            break;
        case ExtendedEffect::fine_volume_down:
            v.note_volume = static_cast<int16_t>(std::max(v.note_volume - x, 0));
            break;
        case ExtendedEffect::hold_transpose:
            // Keeps the current position's transpose. A later step with a note releases it, but a
            // note in this same step does not, since that release ran before this stage.
            if (song.version != 0 && x == 1) v.held_transpose = v.transpose;
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

}  // namespace zemplay
