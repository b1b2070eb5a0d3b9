/*
 * Looks through a tune that has parsed and been built, and warns about what will be silent,
 * ignored or heard differently from what is written. warn_about_source runs the checks one after
 * another, each adding lines to the same Diagnostics and leaving both songs unchanged. Most checks
 * read only the source form, which keeps line numbers. The subsong, timed effect and held row
 * checks also need the built song, because they depend on the order and tempo in which rows are
 * played. The two idle reason functions supply the wording for effects and commands that do
 * nothing.
 */
#include "tunelang/warnings.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "tunelang/joined.h"
#include "tunelang/notation.h"
#include "tunelang/song_flow.h"

namespace zemplay {

namespace {

// A number that is not defined still gets a label, just without the quoted alias.
std::string instrument_label(const SourceSong& song, int number) {
    std::string label = "instrument " + std::to_string(number);
    const auto found = song.instruments.find(number);
    if (found != song.instruments.end() && !found->second.alias.empty()) label += " '" + found->second.alias + "'";
    return label;
}

// Written as in a track row: effect 14 with param 195 gives EC3.
std::string effect_text(int effect, int param) {
    char text[8];
    std::snprintf(text, sizeof text, "%X%02X", effect, param);
    return text;
}

// The mask keeps the index inside the sixteen digits for any n.
char hex_digit(int n) { return "0123456789ABCDEF"[n & 15]; }

// Only a positive number needs a sign added: to_string already writes the minus, and 0 stays bare.
std::string signed_text(int n) { return joined(n > 0 ? "+" : "", std::to_string(n)); }

// An attack of 0 frames is skipped: the envelope starts from 0, not from the
// attack volume, and the decay moves it from there.
void check_attack(const SourceInstrument& ins, Diagnostics& out) {
    const Envelope& e = ins.fields.envelope;
    // With an attack volume of 0 the skipped attack would have ended at 0 anyway, so there is
    // nothing to report.
    if (e.attack_frames != 0 || e.attack_volume == 0) return;
    std::string outcome;
    // This case comes first because without decay frames nothing moves the volume, whatever the
    // decay volume is. Otherwise a decay volume below the attack volume means a downward move, and
    // one that begins at 0 goes negative.
    if (e.decay_frames == 0) outcome = "with a decay of 0 frames too, the note is silent until its release";
    else if (e.decay_volume < e.attack_volume) outcome = "and the decay drives it below 0, which sounds at full scale";
    else outcome = "and it fades in over the decay instead";
    out.warning(ins.envelope_line, "an attack of 0 frames is skipped: the envelope starts from volume 0, " + outcome +
                                          " (an attack of 1 frame reaches " + std::to_string(e.attack_volume) +
                                          " at once)");
}

// A program is what gives a voice its waveform and its note: without them
// the voice keeps what the channel's last instrument left (nothing, on a
// channel that has played nothing yet).
void check_program(const SourceSong& song, int number, const SourceInstrument& ins, Diagnostics& out) {
    const std::string label = instrument_label(song, number);
    // Returns early, as the waveform and note warnings at the end would only repeat this one.
    if (ins.program.empty()) {
        out.warning(ins.line, label + " has no program: it sets no waveform or note, so it is silent on a fresh "
                                         "channel (start the program with '00: +0 saw' or the like)");
        return;
    }
    // Gathered over the whole program, so an entry anywhere in it is enough to set either. A
    // waveform or note of 0 means that the entry sets none.
    bool waveform = false, note = false;
    for (size_t i = 0; i < ins.program.size(); ++i) {
        const ProgramEntry& e = ins.program[i];
        waveform = waveform || e.waveform != 0;
        note = note || e.note != 0;
        // Only fixed notes can be judged here. An offset depends on the track's note, so
        // check_note_ranges deals with those.
        if (e.fixed && e.note > highest_note)
            out.warning(ins.entry_lines[i],
                           joined("=", note_name(e.note), " is above B-5, the highest note: it sounds as B-5"));
        // An entry holds two commands, each judged by itself, so one entry can give two warnings
        // on the same line.
        for (int k = 0; k < 2; ++k) {
            const std::string reason = idle_command_reason(e.command[k], e.param[k]);
            if (reason.empty()) continue;
            // The word can be null for a command number without a name; the number is printed
            // then.
            const char* word = command_word(e.command[k]);
            out.warning(ins.entry_lines[i], joined("program command '", word ? word : std::to_string(e.command[k]),
                                                   " ", std::to_string(e.param[k]), "' does nothing: ", reason));
        }
    }
    // Something missing has no line of its own, so this warning and the next go to the line of the
    // instrument.
    if (!waveform)
        out.warning(ins.line, "the program of " + label + " sets no waveform: it is silent on a fresh channel, "
                                                             "and plays the last instrument's waveform on others");
    if (!note)
        out.warning(ins.line, "the program of " + label + " sets no note: its notes sound a semitone low on a "
                                                             "fresh channel (start the program with +0)");
}

void check_instruments(const SourceSong& song, Diagnostics& out) {
    for (const auto& [number, ins] : song.instruments) {
        const std::string label = instrument_label(song, number);
        // A line number of 0 means that the source never gave the line. check_attack reports on
        // the envelope line, so it runs only when there is one.
        if (!ins.envelope_line)
            out.warning(ins.line, label + " has no envelope: it is silent (add an 'envelope' line)");
        else
            check_attack(ins, out);
        // The three octaves come from the lengths: 32 / 4 = 8 = 2 * 2 * 2, and a wave eight times
        // shorter repeats eight times as often.
        if (!ins.wave_line)
            out.warning(ins.line, label + " has no 'wave' line: its 4-sample waves sound three octaves above "
                                             "'wave 32'");
        check_program(song, number, ins, out);
    }
}

// Instruments and tracks used but never defined, each once, at its first use.
void check_undefined(const SourceSong& song, Diagnostics& out) {
    // This is the highest number defined, not how many there are. With only 1 and 3 defined it is
    // 3, so a use of 2 is called silent, while a use of 4 is said to play on the channel's last
    // instrument.
    const int instrument_count = song.instruments.empty() ? 0 : song.instruments.rbegin()->first;
    std::map<int, int> instrument_uses;  // number -> first line
    for (const auto& [number, track] : song.tracks_by_number)
        for (size_t r = 0; r < track.steps.size(); ++r) {
            const int i = track.steps[r].instrument;
            // Instrument 0 means that the step names none.
            if (i == 0 || song.instruments.count(i)) continue;
            const auto found = instrument_uses.find(i);
            // Tracks are visited by number, which need not be their order in the source, so the
            // smallest line is kept rather than the first one met.
            if (found == instrument_uses.end() || track.lines[r] < found->second) instrument_uses[i] = track.lines[r];
        }
    for (const auto& [i, line] : instrument_uses)
        out.warning(line, "instrument " + std::to_string(i) + " is used but never defined: " +
                                 (i <= instrument_count ? "it is silent"
                                                        : "its notes play on the channel's last instrument"));
    std::set<int> reported;
    // Only the channels written in the position are looked at, and the bound of max_voices keeps c
    // within the voices a position can have.
    for (const SourcePosition& p : song.positions)
        for (int c = 0; c < std::min(p.channels_given, max_voices); ++c) {
            const int t = p.position.track[c];
            // The insert stands last so that only undefined tracks enter the set. It succeeds once
            // for each number, which leaves one warning, at the first position that uses the
            // track.
            if (t != 0 && !song.tracks_by_number.count(t) && reported.insert(t).second)
                out.warning(p.line, "track " + std::to_string(t) + " is used but never defined: it is empty");
        }
}

void check_effects(const SourceSong& song, Diagnostics& out) {
    for (const auto& [number, track] : song.tracks_by_number)
        for (size_t r = 0; r < track.steps.size(); ++r) {
            const Step& s = track.steps[r];
            // A step has two effect slots, and each can give its own warning.
            const std::pair<int, int> effects[2] = {{s.effect, s.effect_param}, {s.effect2, s.effect2_param}};
            for (const auto& [effect, param] : effects) {
                // The version takes part because the same effect can work in one version and do
                // nothing in another.
                const std::string reason = idle_effect_reason(effect, param, song.version.value);
                if (!reason.empty())
                    out.warning(track.lines[r], "effect " + effect_text(effect, param) + " does nothing: " + reason);
            }
        }
}

// Effects that bend the pitch by period units, a bend that stays until an
// instrument starts on the channel: 1xx, 2xx, 3xx, 5xy, E1x, E2x.
bool bends(int effect, int param) {
    // Answers for one effect slot; callers ask about both slots of a step.
    switch (static_cast<TrackEffect>(effect)) {
    case TrackEffect::portamento_up:
    case TrackEffect::portamento_down:
        // A slide by 0 moves nothing, so 100 and 200 leave no bend.
        return param != 0;
    case TrackEffect::tone_portamento:
    case TrackEffect::tone_portamento_volume_slide:
        // Counted with any param, 0 included.
        return true;
    case TrackEffect::extended:
        // The high nibble picks the extended effect and the low one is its amount: E13 bends by 3,
        // while E10 does not bend.
        return (param >> 4 == static_cast<int>(ExtendedEffect::fine_slide_up) ||
                param >> 4 == static_cast<int>(ExtendedEffect::fine_slide_down)) &&
               (param & 15) != 0;
    default:
        return false;
    }
}

// True when either slot slides towards the row's note. Such a note is the target of the slide, so
// check_notes_after_slides does not warn about it.
bool slides_to_note(const Step& s) {
    for (const int effect : {s.effect, s.effect2})
        if (effect == static_cast<int>(TrackEffect::tone_portamento) ||
            effect == static_cast<int>(TrackEffect::tone_portamento_volume_slide))
            return true;
    return false;
}

// A note without an instrument after a slide in its track, with no
// instrument started in between: the slide's bend stays under the note.
void check_notes_after_slides(const SourceSong& song, Diagnostics& out) {
    for (const auto& [number, track] : song.tracks_by_number) {
        // Starts afresh for each track, so a bend carried over from the track played before is not
        // followed.
        int slide_line = 0;  // the first slide since the last instrument start; 0: none
        for (size_t r = 0; r < track.steps.size(); ++r) {
            const Step& s = track.steps[r];
            // The order of the steps in this loop matters. An instrument clears the bend before
            // the row's note is judged, and the row's own slide is recorded last, so it counts
            // only for the rows below it.
            if (s.instrument != 0) slide_line = 0;
            if (s.note != 0 && s.instrument == 0 && slide_line && !slides_to_note(s)) {
                out.warning(track.lines[r], note_name(s.note) + " has no instrument after the slide on line " +
                                                std::to_string(slide_line) +
                                                ": the bend the slide left stays under it, so it does not sound as " +
                                                note_name(s.note) + "; give it its instrument, or slide to it");
                slide_line = 0;  // once for each bend
                continue;
            }
            // Keeps the line of the earliest slide while a bend is pending, as that is the line
            // the warning names.
            if (!slide_line && (bends(s.effect, s.effect_param) || bends(s.effect2, s.effect2_param)))
                slide_line = track.lines[r];
        }
    }
}

// The most semitones a program's +N entries add to the track's note.
int highest_offset(const SourceSong& song, int instrument) {
    const auto found = song.instruments.find(instrument);
    if (found == song.instruments.end()) return 0;
    int highest = 0;
    // A stored note is one more than its offset, because 0 stands for no note: +0 is 1 and +12 is
    // 13, hence the - 1. Fixed entries ignore the track's note and are left out.
    for (const ProgramEntry& e : found->second.program)
        if (!e.fixed && e.note > 0) highest = std::max(highest, e.note - 1);
    return highest;
}

// Notes that land outside C-1..B-5 once a position's transpose and the
// program's offsets are added: they sound as B-5 (below C-1 the period runs
// out at the top as well). A row's own note is reported at the row; a
// transpose that takes a track out of range, once, where it is first used.
void check_note_ranges(const SourceSong& song, Diagnostics& out) {
    std::map<int, std::map<int, int>> transposes;  // track -> transpose -> line of its first use
    for (const SourcePosition& p : song.positions)
        for (int c = 0; c < std::min(p.channels_given, max_voices); ++c)
            transposes[p.position.track[c]].insert({p.position.transpose[c], p.line});
    std::set<std::pair<int, int>> reported;  // (track, transpose)
    for (const auto& [number, track] : song.tracks_by_number) {
        std::map<int, int> uses = transposes[number];
        if (uses.empty()) uses[0] = 0;
        for (size_t r = 0; r < track.steps.size(); ++r) {
            const Step& s = track.steps[r];
            if (s.note == 0) continue;
            // Without an instrument on the row the program in force is not known here, so no
            // offset is added.
            const int offset = s.instrument ? highest_offset(song, s.instrument) : 0;
            std::vector<std::pair<int, int>> outside;  // (transpose, sounding note) out of range
            bool untransposed = false;
            for (const auto& [transpose, line] : uses) {
                // Notes count from C-1 as 1, so B-5 is 60. Note 50 with transpose 7 and an offset
                // of 12 gives 69, which is outside.
                const int sounding = s.note + transpose + offset;
                if (sounding >= 1 && sounding <= highest_note) continue;
                outside.push_back({transpose, sounding});
                untransposed = untransposed || transpose == 0;
            }
            if (outside.empty()) continue;
            // Out of range as written: the row is what to change, whatever the transposes.
            if (untransposed || s.note + offset > highest_note) {
                const std::string with =
                    offset ? " with the " + signed_text(offset) + " of " + instrument_label(song, s.instrument) : "";
                out.warning(track.lines[r], note_name(s.note) + with + " goes above B-5, the highest note: it sounds as B-5");
                continue;
            }
            for (const auto& [transpose, sounding] : outside) {
                // The first row that fails speaks for the whole pair of track and transpose; later
                // rows of the track stay quiet about it.
                if (!reported.insert({number, transpose}).second) continue;
                const std::string where = sounding < 1 ? "below C-1" : "above B-5, the highest note";
                out.warning(uses[transpose], "track " + std::to_string(number) + " with transpose " +
                                                 signed_text(transpose) + " takes " + note_name(s.note) + " (line " +
                                                 std::to_string(track.lines[r]) + ") " + where + ": it sounds as B-5");
            }
        }
    }
}

void check_subsong_starts(const SourceSong& song, const Song& built, Diagnostics& out) {
    for (const RunInto& run : subsongs_run_into(built)) {
        // Subsongs are numbered from 1 and the list starts at 0. In run.song below, 0 stands for
        // the main song.
        const SubsongRef& ref = song.subsongs[run.subsong - 1];
        // The source marks this subsong as lying inside another, so running into it is intended.
        if (ref.inside) continue;
        const std::string from = std::to_string(run.from_position);
        const std::string who = run.song == 0 ? "the main song" : "subsong " + std::to_string(run.song);
        out.warning(ref.start.line, who + " runs on from position " + from + " into subsong " +
                                           std::to_string(run.subsong) + " without a jump: end position " + from +
                                           " with a jump (Bxx), or write 'subsong " + ref.start.text +
                                           " inside' if it is meant");
    }
}

// ECx and EDx count frames into the row: at x up to the row's tempo the row
// is over first and the effect does nothing. Warned only when every play of
// the row is that short.
bool is_timed_extended(int effect, int param) {
    // EC0 and ED0 are not treated as timed effects here.
    if (effect != static_cast<int>(TrackEffect::extended) || low_nibble(param) == 0) return false;
    const auto which = static_cast<ExtendedEffect>(high_nibble(param));
    return which == ExtendedEffect::note_cut || which == ExtendedEffect::note_delay;
}

std::string timed_effect_warning(int effect, int param, int tempo) {
    const int x = low_nibble(param);
    const bool cut = static_cast<ExtendedEffect>(high_nibble(param)) == ExtendedEffect::note_cut;
    const char letter = cut ? 'C' : 'D';
    const std::string name(1, letter);
    std::string fits;
    // An effect at frame x needs x below the tempo. EC6 at tempo 6 is answered with EC1 to EC5,
    // and at tempo 2 only EC1 is left. At tempo 1 no x fits, so nothing is suggested. The limit of
    // 15 keeps x to one hex digit.
    if (tempo == 2) fits = joined(" (E", name, "1 fits)");
    else if (tempo > 2) fits = joined(" (E", name, "1 to E", name, std::string(1, hex_digit(std::min(tempo - 1, 15))), " fit)");
    return joined("effect ", effect_text(effect, param), " does nothing at tempo ", std::to_string(tempo),
                  ": the row is over before frame ", std::to_string(x),
                  cut ? ", so nothing is cut" : ", so the note plays at once", fits);
}

// A row that holds for ever (F00) is read again every frame: a note on it
// starts again each time, a buzz at the frame rate.
void check_held_rows(const SourceSong& song, const Song& built, const std::vector<RowPlay>& played,
                     Diagnostics& out) {
    // Holds the lines already warned about, since the same row can be played from several
    // positions.
    std::set<int> reported;  // lines of F00
    for (const RowPlay& play : played) {
        // A tempo of 0 after the row is what marks it as held.
        if (play.tempo_after != 0) continue;
        const Position& p = built.positions[play.position];
        int hold_line = 0, note_line = 0, note = 0;
        // Every channel is searched because the F00 and the note may stand in different tracks.
        // The first of each, in channel order, is the one named.
        for (int c = 0; c < built.channel_count; ++c) {
            // The built position may name a track that the source never defines, or one with fewer
            // rows than are played; neither has a step to look at.
            const auto track = song.tracks_by_number.find(p.track[c]);
            if (track == song.tracks_by_number.end() || play.row >= static_cast<int>(track->second.steps.size()))
                continue;
            const Step& s = track->second.steps[play.row];
            const bool holds = (s.effect == static_cast<int>(TrackEffect::tempo) && s.effect_param == 0) ||
                               (s.effect2 == static_cast<int>(TrackEffect::tempo) && s.effect2_param == 0);
            if (holds && !hold_line) hold_line = track->second.lines[play.row];
            if (s.note != 0 && !note_line) {
                note_line = track->second.lines[play.row];
                // Includes the position's transpose, so the warning can name another note than the
                // row shows.
                note = s.note + p.transpose[c];
            }
        }
        // The insert comes last, so a held row without a note is not recorded and can still be
        // reported when a later position plays it beside one.
        if (!hold_line || !note_line || !reported.insert(hold_line).second) continue;
        const std::string where = note_line == hold_line ? "on it" : joined("on it (line ", std::to_string(note_line), ")");
        out.warning(hold_line, joined("F00 holds a row with a note ", where, ": ", note_name(note),
                                      " starts again every frame, a buzz; put F00 on a row without notes"));
    }
}

void check_timed_effects(const SourceSong& song, const Song& built, const std::vector<RowPlay>& played,
                         Diagnostics& out) {
    struct Seen {
        int line, effect, param, tempo;
        bool works;
    };
    // Keyed by source line and slot, so plays of one row from different positions or channels are
    // judged together.
    std::map<std::pair<int, int>, Seen> seen;  // (line, slot) -> what its plays showed
    for (const RowPlay& play : played) {
        const Position& p = built.positions[play.position];
        // When the row itself changes the tempo, the larger value is used, so the effect is
        // reported only if it fails under both.
        const int tempo = std::max(play.tempo_before, play.tempo_after);
        for (int c = 0; c < built.channel_count; ++c) {
            const auto track = song.tracks_by_number.find(p.track[c]);
            if (track == song.tracks_by_number.end() || play.row >= static_cast<int>(track->second.steps.size()))
                continue;
            const Step& s = track->second.steps[play.row];
            const std::pair<int, int> effects[2] = {{s.effect, s.effect_param}, {s.effect2, s.effect2_param}};
            for (int slot = 0; slot < 2; ++slot) {
                const auto [effect, param] = effects[slot];
                if (!is_timed_extended(effect, param)) continue;
                const int line = track->second.lines[play.row];
                // insert leaves an entry from an earlier play as it is; the two lines after it
                // merge this play into either.
                auto [entry, added] = seen.insert({{line, slot}, Seen{line, effect, param, tempo, false}});
                // Frames run from 0 to tempo - 1: at tempo 6, EC5 works and EC6 does not. One play
                // that works is enough to silence the warning.
                entry->second.works = entry->second.works || low_nibble(param) < tempo;
                // The longest tempo seen is the one quoted, so the values suggested as fitting do
                // fit at least one play.
                entry->second.tempo = std::max(entry->second.tempo, tempo);
            }
        }
    }
    for (const auto& [key, s] : seen)
        if (!s.works) out.warning(s.line, timed_effect_warning(s.effect, s.param, s.tempo));
}

// Positions blocks add up: a second one goes on after the first, which is
// seldom what is meant.
void check_positions_blocks(const SourceSong& song, Diagnostics& out) {
    // Stays 0 when the source has a single block.
    if (song.second_positions_line)
        out.warning(song.second_positions_line,
                    joined("a second 'positions' block adds its positions after those of the first (line ",
                           std::to_string(song.positions_line), "): write them all in one block"));
}

}  // namespace

std::string idle_effect_reason(int effect, int param, int version) {
    // An empty result means that there is nothing to say, either because the effect works or
    // because the slot is blank.
    if (effect_does_something(effect, param, version) || is_blank_effect(effect, param)) return "";
    const bool extended = effect == static_cast<int>(TrackEffect::extended);
    const EffectWord& word = effect_word(effect, param);
    // The code names no effect at all. For an extended effect the high nibble is what is unknown,
    // so E and that digit are shown.
    if (word.takes == Takes::nothing)
        return extended ? joined("E", std::string(1, hex_digit(high_nibble(param))), " is not an extended effect")
                        : joined(std::string(1, hex_digit(effect)), " is not a track effect");
    // If the param is one the effect accepts, only the version can be stopping it; otherwise the
    // reason is what the effect takes.
    return takes_param(word, param) ? word.version_text : word.takes_text;
}

std::string idle_command_reason(int command, int param) {
    if (command_does_something(command, param) || is_blank_command(command, param)) return "";
    // The range test must come before the table lookup, because a command outside it would index
    // past program_commands.
    if (command < 0 || command >= program_command_count || program_commands[command].takes == Takes::nothing)
        return std::to_string(command) + " is not a program command";
    return program_commands[command].takes_text;
}

// Both arguments must describe the same tune: track numbers and subsong numbers from the built
// song are looked up in the source form.
void warn_about_source(const SourceSong& song, const Song& built, Diagnostics& diagnostics) {
    check_instruments(song, diagnostics);
    check_undefined(song, diagnostics);
    check_effects(song, diagnostics);
    check_notes_after_slides(song, diagnostics);
    check_note_ranges(song, diagnostics);
    check_subsong_starts(song, built, diagnostics);
    // The play order is worked out once and shared by the two checks that need tempos.
    const std::vector<RowPlay> played = rows_played(built);
    check_timed_effects(song, built, played, diagnostics);
    check_held_rows(song, built, played, diagnostics);
    check_positions_blocks(song, diagnostics);
}

}  // namespace zemplay
