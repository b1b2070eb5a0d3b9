// Commands of an instrument program entry.
#include "engine/engine.h"
#include "synth/tables.h"

namespace zemplay {

namespace {

void set_filter_position(Voice& v, uint32_t param) {
    // An out-of-band parameter returns before the hold is looked at, so a pending filter_hold
    // waits for the next valid command.
    if (!within(filter_position_band, static_cast<int>(param))) return;
    // A filter position left by a track effect takes the place of the program's own.
    if (v.filter_hold != 0) {
        v.filter_pos = v.filter_hold;
        v.filter_hold = 0;
    } else {
        v.filter_pos = static_cast<int16_t>(param);
    }
    v.waveform_changed = 1;
}

void set_square_position(Voice& v, uint32_t param) {
    // The hold is set by the square_position track effect and swallows exactly one program
    // command; the one after it sets the width again.
    if (v.square_hold) {  // the track set the width itself this time
        v.square_hold = 0;
        return;
    }
    // Scales the width to the wave's length: at wave_length 5 the parameter is used whole, at 3 it
    // is shifted by 2, so 64 becomes 16.
    v.square_pos = static_cast<int16_t>(param >> (5 - v.wave_length));
}

// Flips the sweep on or off. square_init follows the new state, so switching off also drops a
// pending start.
void toggle_square_sweep(Voice& v) {
    v.square_active = static_cast<int16_t>(v.square_active ^ 1);
    v.square_init = v.square_active;
    v.square_dir = 1;
}

void switch_sweeps(Voice& v, uint32_t param) {
    if (param == 0) {
        toggle_square_sweep(v);
        return;
    }
    // The low nibble switches the square sweep and the high nibble the filter sweep, with F
    // meaning downwards. 0x1F flips both, the square going down and the filter up; 0x10 leaves the
    // square alone.
    if (param & 0x0F) {
        toggle_square_sweep(v);
        // Has to come after the toggle, which sets the direction to +1.
        if ((param & 0x0F) == 0x0F) v.square_dir = -1;
    }
    if (param & 0xF0) {
        v.filter_active ^= 1;
        v.filter_init = v.filter_active;
        v.filter_dir = (param & 0xF0) == 0xF0 ? -1 : 1;
    }
}

void set_ring_modulation(Voice& v, uint32_t param, uint8_t ring_waveform) {
    if (within(ring_fixed_band, static_cast<int>(param))) {
        v.ring_base_note = static_cast<int16_t>(param);
        v.ring_note_fixed = 1;
    } else if (within(ring_offset_band, static_cast<int>(param))) {
        v.ring_base_note = static_cast<int16_t>(param - 128);  // 1 is the played note itself
        v.ring_note_fixed = 0;
    } else {
        // A parameter in neither band turns the ring off: the null ring_source silences it for the
        // mixer, and the cleared flag withdraws a waveform change still waiting.
        v.ring_base_note = 0;
        v.ring_note_fixed = 0;
        v.ring_waveform_changed = 0;
        v.ring_wave_source = nullptr;
        v.ring_source = nullptr;
        return;
    }
    v.ring_waveform = ring_waveform;
    // Only requests are left here; ring_source is not set, so the ring's buffer and step have to
    // be prepared from these flags later.
    v.ring_waveform_changed = 1;
    v.ring_period_changed = 1;
}

void set_program_pan(Voice& v, uint32_t param) {
    // The low byte is read as signed and moved to 0..255: 0x80 gives 0 (left), 0x00 gives 128 and
    // 0x7F gives 255. initial_pan is not touched.
    v.pan = static_cast<uint32_t>(static_cast<int8_t>(param) + 128);
    v.pan_left = static_cast<uint32_t>(panning_left_table[v.pan]);
    v.pan_right = static_cast<uint32_t>(panning_right_table[v.pan]);
}

void set_program_volume(Voice& v, uint32_t param) {
    const int p = static_cast<int>(param);
    // The first band that matches wins, and a value in none changes nothing. The later two bands
    // are counted from their low end, so their lowest parameter means volume 0.
    if (within(program_note_volume_band, p)) v.note_volume = static_cast<int16_t>(p);
    else if (within(program_volume_band, p)) v.program_volume = static_cast<uint16_t>(p - program_volume_band.low);
    else if (within(channel_volume_band, p)) v.channel_volume = static_cast<uint8_t>(p - channel_volume_band.low);
}

}  // namespace

void apply_program_command(Voice& v, uint32_t command, uint32_t param) {
    if (command >= program_command_count) return;  // names no command
    switch (static_cast<ProgramCommand>(command)) {
    case ProgramCommand::filter:  // filter position
        set_filter_position(v, param);
        break;
    case ProgramCommand::slide_up:  // pitch slide up
        // Up is positive here, the reverse of slide_speed, where portamento_up stores a negative
        // value.
        v.program_slide_speed = static_cast<int16_t>(param);
        v.program_slide_active = 1;
        break;
    case ProgramCommand::slide_down:  // pitch slide down
        v.program_slide_speed = static_cast<int16_t>(-static_cast<int32_t>(param));
        v.program_slide_active = 1;
        break;
    case ProgramCommand::width:  // square position
        set_square_position(v, param);
        break;
    case ProgramCommand::sweep:  // sweep switches
        switch_sweeps(v, param);
        break;
    case ProgramCommand::jump:
        v.program_index = static_cast<int16_t>(param);
        break;
    case ProgramCommand::ring_triangle:
        set_ring_modulation(v, param, 0);
        break;
    case ProgramCommand::ring_sawtooth:
        set_ring_modulation(v, param, 1);
        break;
    case ProgramCommand::pan:  // until the next instrument start
        set_program_pan(v, param);
        break;
    case ProgramCommand::volume:
        set_program_volume(v, param);
        break;
    case ProgramCommand::speed:  // program speed
        // The countdown is overwritten with the speed, so the wait for the next entry does not
        // keep a count from the old speed.
        v.program_wait = static_cast<int16_t>(param);
        v.program_speed = static_cast<int16_t>(param);
        break;
    default:  // 6, 10, 11, 13 and 14 name no command
        break;
    }
}

}  // namespace zemplay
