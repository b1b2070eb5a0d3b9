/*
 * Turns playback state and song steps into lines of text, keeping nothing between calls.
 * voice_rows() formats the states handed to it, one line per voice. pattern_rows() asks
 * pattern_columns() how many voices fit, then fetches each visible step from the song and formats
 * it with step_text(). The width constants must match what step_text() writes, or the headings
 * drift away from their columns.
 */
#include "zemplay/terminal/views.h"

#include <algorithm>
#include <cstdio>

namespace zemplay {

namespace {

constexpr const char* semitones[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr const char* waveforms[4] = {"tri", "saw", "square", "noise"};
constexpr int meter_width = 16;   // characters inside the brackets
constexpr int max_level = 8192;   // zemplay_voice_state::level at full scale
constexpr int name_width = 20;    // characters of an instrument's name shown
constexpr size_t cell_width = 14; // "C-3 01 C40 7F0"
constexpr size_t row_number_width = 3;  // "12 "

std::string effect_text(int effect, int param) {
    // Only 0 with 0 counts as no effect: effect 0 with parameter 0x37 still shows, as "037".
    if (effect == 0 && param == 0) return "...";
    char text[8];
    std::snprintf(text, sizeof text, "%X%02X", effect & 0xF, param & 0xFF);
    return text;
}

// Level 512 gives (8192 + 8191) / 8192 = 1 mark and level 513 gives 2. The clamp keeps a level
// beyond full scale from writing over the closing bracket.
std::string meter(int level) {
    // Rounded up: a voice that makes any sound shows at least one mark.
    const int filled = std::clamp((level * meter_width + max_level - 1) / max_level, 0, meter_width);
    std::string text(static_cast<size_t>(meter_width + 2), '-');
    text.front() = '[';
    text.back() = ']';
    for (int i = 1; i <= filled; ++i) text[static_cast<size_t>(i)] = '#';
    return text;
}

const char* pan_side(int pan) {
    if (pan < 128) return "left";
    if (pan > 128) return "right";
    return "centre";
}

std::string padded(std::string text, size_t width) {
    if (text.size() > width) text.resize(width);
    text.resize(width, ' ');
    return text;
}

}  // namespace

std::string note_text(int note) {
    if (note <= 0) return "---";
    char text[16];
    // Notes count from 1, so 1 comes off before the split: note 12 gives index 11 in octave 1,
    // "B-1", and note 13 gives "C-2".
    std::snprintf(text, sizeof text, "%s%d", semitones[(note - 1) % 12], (note - 1) / 12 + 1);
    return text;
}

std::string step_text(const zemplay_step& step) {
    char instrument[8] = "..";
    if (step.instrument) std::snprintf(instrument, sizeof instrument, "%02d", step.instrument);
    char text[40];
    // The temporary strings live until this whole call ends, so their c_str() pointers stay valid
    // while it formats.
    std::snprintf(text, sizeof text, "%s %s %s %s", note_text(step.note).c_str(), instrument,
                  effect_text(step.effect, step.effect_param).c_str(), effect_text(step.effect2, step.effect2_param).c_str());
    return text;
}

std::vector<ScreenRow> voice_rows(const zemplay_song* song, const zemplay_voice_state* states, int count, int solo) {
    std::vector<ScreenRow> rows;
    rows.push_back({"voice  instrument              note  level               wave    pan", false});
    for (int v = 0; v < count; ++v) {
        const zemplay_voice_state& s = states[v];
        // Muting wins over solo, so a soloed voice that is muted shows "M". A solo of -1 matches
        // no voice.
        const char mark = v == solo && !s.muted ? 'S' : s.muted ? 'M' : ' ';
        char number[8] = "--";
        if (s.instrument) std::snprintf(number, sizeof number, "%2d", s.instrument);
        const char* name = s.instrument ? zemplay_song_instrument_name(song, s.instrument) : "";
        char text[160];
        std::snprintf(text, sizeof text, "%3d %c  %s %s  %-4s  %s  %-6s  %s", v + 1, mark, number,
                      padded(name, name_width).c_str(), note_text(s.note).c_str(), meter(s.level).c_str(),
                      waveforms[s.waveform & 3], pan_side(s.pan));
        rows.push_back({text, false});
    }
    return rows;
}

int pattern_columns(int width, int channels) {
    // One terminal column stays free at the right. Width 80 leaves 76, and 76 / 15 gives 5 voices;
    // however narrow the terminal, one is still shown.
    const int room = width - 1 - static_cast<int>(row_number_width);
    return std::clamp(room / static_cast<int>(cell_width + 1), 1, std::max(channels, 1));
}

std::vector<ScreenRow> pattern_rows(const zemplay_song* song, const PatternPlace& place) {
    const int channels = zemplay_song_channels(song);
    const int rows_in_track = zemplay_song_rows(song);
    const int shown = pattern_columns(place.width, channels);
    // The window stops at the last voice: with 16 channels and 5 shown, first is at most 11, which
    // shows voices 12 to 16.
    const int first = std::clamp(place.first_voice, 0, channels - shown);
    std::vector<ScreenRow> rows;
    char text[160];
    std::snprintf(text, sizeof text, "position %d/%d  row %d/%d  voices %d-%d of %d%s", place.position + 1,
                  zemplay_song_positions(song), place.row + 1, rows_in_track, first + 1, first + shown, channels,
                  shown < channels ? "  { } more" : "");
    rows.push_back({text, false});
    std::string heading(row_number_width, ' ');
    for (int v = first; v < first + shown; ++v) {
        zemplay_step step{};
        // Track and transpose are taken from the step at row 0 and stand for the voice's whole
        // position.
        zemplay_song_step(song, place.position, v, 0, &step);
        std::snprintf(text, sizeof text, "%d: track %d%+d%s", v + 1, step.track, step.transpose,
                      place.muted >> v & 1 ? " M" : "");
        // One wider than a cell, to cover the space that separates the cells below.
        heading += padded(text, cell_width + 1);
    }
    rows.push_back({heading, false});
    const int lines = place.height - 2;
    if (lines <= 0) return rows;
    for (int i = 0; i < lines; ++i) {
        // Puts the row heard at the same screen line whatever its number. A height of 20 gives 18
        // lines: 8 above it and 9 below. At row 3 the first line would be row -5, so five blank
        // lines come first.
        const int r = place.row - (lines - 1) / 2 + i;
        if (r < 0 || r >= rows_in_track) {
            // Rows outside the track still take a line, which keeps the highlighted row from
            // moving near either end.
            rows.push_back({"", false});
            continue;
        }
        std::snprintf(text, sizeof text, "%02d ", r);
        std::string line = text;
        for (int v = first; v < first + shown; ++v) {
            zemplay_step step{};
            zemplay_song_step(song, place.position, v, r, &step);
            line += step_text(step);
            if (v + 1 < first + shown) line += ' ';
        }
        rows.push_back({line, r == place.row});
    }
    return rows;
}

}  // namespace zemplay
