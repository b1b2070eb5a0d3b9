/*
 * Compares two songs part by part and gives back a short text that names the first difference, or
 * an empty string when none is found. song_difference goes from the names, version and counts to
 * the subsongs, positions, tracks and instruments. The counts come first because the later loops
 * take their bounds from `a` alone and index both songs with them. The helpers in the unnamed
 * namespace compare one step, program entry or instrument each, and nothing is changed in either
 * song.
 */
#include "zemc_song_compare.h"

#include <cstring>

namespace zemplay::test {

namespace {

bool same_steps(const Step& a, const Step& b) {
    return a.note == b.note && a.instrument == b.instrument && a.effect == b.effect &&
           a.effect_param == b.effect_param && a.effect2 == b.effect2 && a.effect2_param == b.effect2_param;
}

bool same_entry(const ProgramEntry& a, const ProgramEntry& b) {
    return a.note == b.note && a.waveform == b.waveform && a.fixed == b.fixed && a.command[0] == b.command[0] &&
           a.command[1] == b.command[1] && a.param[0] == b.param[0] && a.param[1] == b.param[1];
}

// Gives the name of the first group of fields that differs, without the instrument's number, which
// song_difference puts in front.
std::string instrument_difference(const Instrument& a, const Instrument& b) {
    if (std::strcmp(a.name, b.name) != 0) return "name";
    if (a.volume != b.volume || a.wave_length != b.wave_length) return "volume or wave length";
    if (a.filter_lower != b.filter_lower || a.filter_upper != b.filter_upper || a.filter_speed != b.filter_speed)
        return "filter";
    if (a.square_lower != b.square_lower || a.square_upper != b.square_upper || a.square_speed != b.square_speed)
        return "square";
    if (a.vibrato_delay != b.vibrato_delay || a.vibrato_speed != b.vibrato_speed || a.vibrato_depth != b.vibrato_depth)
        return "vibrato";
    if (a.hard_cut_release != b.hard_cut_release || a.hard_cut_frames != b.hard_cut_frames) return "hard cut";
    // Compared as raw bytes, so a field added to the envelope later is covered without a change
    // here.
    if (std::memcmp(&a.envelope, &b.envelope, sizeof a.envelope) != 0) return "envelope";
    // The lengths must be equal before the loop below, which reads both programs up to the length
    // of `a`; entries past that length are not compared.
    if (a.program_speed != b.program_speed || a.program_length != b.program_length) return "program size";
    for (int e = 0; e < a.program_length; ++e)
        if (!same_entry(a.program[e], b.program[e])) return "program entry " + std::to_string(e);
    return "";
}

}  // namespace

std::string song_difference(const Song& a, const Song& b) {
    if (std::strcmp(a.name, b.name) != 0) return "tune name";
    if (a.version != b.version) return "version";
    if (a.channel_count != b.channel_count || a.position_count != b.position_count ||
        a.restart_position != b.restart_position || a.speed_multiplier != b.speed_multiplier ||
        a.track_length != b.track_length || a.track_count != b.track_count ||
        a.instrument_count != b.instrument_count || a.subsong_count != b.subsong_count)
        return "header counts";
    if (a.mix_gain != b.mix_gain || a.stereo_mode != b.stereo_mode || std::memcmp(a.channel_pan, b.channel_pan, sizeof a.channel_pan) != 0)
        return "gain or stereo";
    // Counted from 1 in the text: a difference at index 0 is told as "subsong 1".
    for (int i = 0; i < a.subsong_count; ++i)
        if (a.subsong_positions[i] != b.subsong_positions[i]) return "subsong " + std::to_string(i + 1);
    for (int p = 0; p < a.position_count; ++p)
        for (int c = 0; c < a.channel_count; ++c)
            if (a.positions[p].track[c] != b.positions[p].track[c] ||
                a.positions[p].transpose[c] != b.positions[p].transpose[c])
                return "position " + std::to_string(p) + " channel " + std::to_string(c);
    // Goes through the whole track table, not just track_count tracks of track_length rows, so a
    // step left in an unused track or row counts as a difference too.
    for (int t = 0; t < max_tracks; ++t)
        for (int s = 0; s < max_steps; ++s)
            if (!same_steps(a.tracks[t][s], b.tracks[t][s]))
                return "track " + std::to_string(t) + " row " + std::to_string(s);
    // Instruments are numbered from 1: with a count of 3, slots 1, 2 and 3 are compared and slot 0
    // is passed over.
    for (int i = 1; i <= a.instrument_count; ++i) {
        const std::string d = instrument_difference(a.instruments[i], b.instruments[i]);
        if (!d.empty()) return "instrument " + std::to_string(i) + ": " + d;
    }
    return "";
}

}  // namespace zemplay::test
