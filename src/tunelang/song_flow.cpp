#include "tunelang/song_flow.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>

namespace zemplay {

namespace {

// Where a row sends play, as the scheduler works it out from the effects the
// channels read in order: effect 0 keeps a hundreds digit until a jump, B
// jumps to 100 x hundreds + its parameter, D breaks to a row of the next
// position, F sets the tempo.
// Positions are 16-bit numbers as in the scheduler: a chain of jumps in one
// row wraps around, and a negative position lies past the end.
struct RowExit {
    int next_position = 0;  // the scheduler's pending position, kept across the position's rows
    int next_row = 0;
    bool jump = false;
};

// Only the effects the vocabulary says move the song are followed.
void follow_effect(uint8_t effect, uint8_t param, int position, int rows, RowExit& exit, int& tempo) {
    const int x = low_nibble(param), y = high_nibble(param);
    switch (effect_word(effect, param).move) {
    case SongMove::hundreds:
        if (within(hundreds_digit, x)) exit.next_position = x;
        break;
    case SongMove::jump:
        exit.next_position = static_cast<int16_t>(100 * exit.next_position + 10 * y + x);
        exit.jump = true;
        break;
    case SongMove::pattern_break:
        exit.next_position = static_cast<int16_t>(position + 1);
        exit.next_row = 10 * y + x < rows ? 10 * y + x : 0;
        exit.jump = true;
        break;
    case SongMove::tempo:
        tempo = param;
        break;
    case SongMove::none:
        break;
    }
}

struct PositionExit {
    int next_position;
    int next_row;
    Arrival arrival;
    bool held;
};

PositionExit play_position(const Song& song, int position, int first_row, int& tempo,
                           std::vector<RowPlay>* played) {
    // With no rows a position still plays one (empty) row.
    const int rows = song.track_length > 0 ? song.track_length : 1;
    const Position& p = song.positions[position];
    RowExit exit;
    for (int row = first_row; row < rows; ++row) {
        exit.jump = false;
        exit.next_row = 0;
        const int tempo_before = tempo;
        for (int c = 0; c < song.channel_count; ++c) {
            const Step& s = song.tracks[p.track[c]][row];
            follow_effect(s.effect, s.effect_param, position, rows, exit, tempo);
            follow_effect(s.effect2, s.effect2_param, position, rows, exit, tempo);
        }
        if (played) played->push_back({position, row, tempo_before, tempo});
        if (tempo == 0) return {position, row, Arrival::jump, true};
        if (exit.jump) return {exit.next_position, exit.next_row, Arrival::jump, false};
    }
    return {static_cast<int16_t>(position + 1), 0, Arrival::next, false};
}

SongPass walk_first_pass(const Song& song, int start_position, std::vector<RowPlay>* played) {
    SongPass pass;
    std::set<std::pair<int, int>> entered;  // (position, first row): entering one again repeats the song
    int position = start_position, row = 0, tempo = start_tempo;
    Arrival arrival = Arrival::start;
    while (entered.insert({position, row}).second) {
        pass.visits.push_back({position, row, arrival});
        const PositionExit exit = play_position(song, position, row, tempo, played);
        if (exit.held) {
            pass.held = true;
            break;
        }
        position = exit.next_position;
        row = exit.next_row;
        arrival = exit.arrival;
        if (static_cast<uint16_t>(position) >= song.position_count) {  // past the end: the row stays
            position = song.restart_position;
            arrival = Arrival::wrap;
        }
    }
    return pass;
}

}  // namespace

SongPass first_pass(const Song& song, int start_position) { return walk_first_pass(song, start_position, nullptr); }

std::vector<RowPlay> rows_played(const Song& song) {
    std::vector<RowPlay> played;
    for (int which = 0; which <= song.subsong_count; ++which)
        walk_first_pass(song, which == 0 ? 0 : song.subsong_positions[which - 1], &played);
    return played;
}

std::vector<RunInto> subsongs_run_into(const Song& song) {
    std::vector<RunInto> found;
    std::vector<bool> taken(song.subsong_count + 1, false);
    for (int which = 0; which <= song.subsong_count; ++which) {
        const int start = which == 0 ? 0 : song.subsong_positions[which - 1];
        const SongPass pass = first_pass(song, start);
        for (size_t i = 1; i < pass.visits.size(); ++i) {
            if (pass.visits[i].arrival != Arrival::next) continue;
            for (int sub = 1; sub <= song.subsong_count; ++sub)
                if (sub != which && !taken[sub] && song.subsong_positions[sub - 1] == pass.visits[i].position) {
                    taken[sub] = true;
                    found.push_back({sub, which, pass.visits[i - 1].position});
                }
        }
    }
    return found;
}

}  // namespace zemplay
