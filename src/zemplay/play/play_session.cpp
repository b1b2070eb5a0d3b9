#include "zemplay/play/play_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/api_owners.h"
#include "cli/tune_loading.h"
#include "zemplay/play/play_loop.h"
#include "zemplay/play/volume.h"
#include "zemplay/terminal/keys.h"
#include "zemplay/terminal/screen.h"
#include "zemplay/terminal/status_line.h"
#include "zemplay/terminal/terminal.h"
#include "zemplay/terminal/views.h"
#include "zemplay/terminal/watch.h"
#include "zemplay/voice_list.h"

namespace zemplay {

namespace {

constexpr int short_seek_seconds = 10;
constexpr int long_seek_seconds = 60;
// How long a paused player waits for a key before looking at the file and the stop flag again.
constexpr int paused_wait_ms = 100;
constexpr auto note_time = std::chrono::seconds(2);  // "reloaded" stays this long
constexpr auto warning_time = std::chrono::seconds(6);  // a warning the reload brought, this long
constexpr auto help_time = std::chrono::seconds(6);  // the keys' help stays this long in the views
constexpr auto view_interval = std::chrono::milliseconds(50);  // the views redraw at most 20 times a second
constexpr int max_voices = 16;
constexpr uint32_t all_voices = (1u << max_voices) - 1;
constexpr int voices_per_bank = 10;  // the digit keys 1..9, 0

// Where the music was when a block began to be rendered: what the status
// line shows once that block is heard.
struct Snapshot {
    uint64_t frame = 0;        // from the subsong's start
    zemplay_state state{};
    unsigned generation = 0;   // which player rendered it (see Session::generation_)
    size_t tune = 0;           // index in the list
    bool clipped = false;      // the volume clipped a sample of the block
    bool has_length = false;
    uint64_t length = 0, loop_start = 0;
    int positions = 1, subsongs = 0;
    const zemplay_song* song = nullptr;  // whose steps the pattern view shows
    int channels = 0;
    zemplay_voice_state voices[max_voices]{};  // after the block: what the voices view shows
};

class Session {
public:
    Session(const SessionSetup& setup, AudioDevice& device, const std::atomic<bool>& stop)
        : o_(*setup.options), device_(device), stop_(stop), song_(setup.song), player_(setup.player),
          subsong_(static_cast<int>(setup.options->subsong)), status_(setup.show_status), watch_path_(setup.watch_path),
          read_keys_(setup.read_keys), tune_count_(setup.tune_count), open_tune_(setup.open_tune),
          repeat_(setup.repeat) {}

    SessionEnd run();

private:
    SessionEnd play();
    bool handle(const Key& key);  // false: quit
    void press_voice(int digit, bool solo);
    void apply_mutes(zemplay_player* player) const;
    void change_view();
    void draw_view(const StatusInfo& info, const Snapshot& heard);
    bool change_tune(int step, bool wrap);  // false: no tune opened on that side
    void seek_by(int seconds);
    bool seek_unheard() const;
    void change_subsong(int step);
    void change_volume(int step);
    int32_t gain() const { return muted_ ? 0 : gain_; }
    void reload();
    void set_up(zemplay_player* player, const zemplay_player* replaced) const;
    void measure_length();
    Snapshot now() const;
    Snapshot heard() const;
    void show_status();
    void report(const std::string& line);

    const Options& o_;
    AudioDevice& device_;
    const std::atomic<bool>& stop_;
    const zemplay_song* song_;
    zemplay_player* player_;
    OwnedSong own_song_;      // a reloaded song
    OwnedPlayer own_player_;  // a player of another subsong or a reloaded song
    int subsong_;
    unsigned generation_ = 0;  // counts players whose frames do not continue the last one's (subsong changes)
    bool has_length_ = false;
    uint64_t length_ = 0, loop_start_ = 0;
    bool paused_ = false;
    int volume_db_ = 0;
    int32_t gain_ = unity_gain;
    bool muted_ = false;
    // A seek asked for and not heard yet: the next seek counts from here.
    bool seek_pending_ = false;
    uint64_t seek_to_ = 0;     // frame of the subsong
    uint64_t seek_block_ = 0;  // the first block rendered from there (counts blocks_written)
    size_t tune_ = 0;          // index of the tune playing
    std::vector<std::string> names_;  // of the tunes of the list, once opened
    PlayLoop loop_;
    Snapshot snapshots_[device_block_count];  // by block index
    StatusLine status_;
    TerminalKeys keys_;
    FileWatch watch_;
    const char* watch_path_;
    bool read_keys_;
    size_t tune_count_;
    std::function<bool(size_t, ListedTune&)> open_tune_;
    bool repeat_;
    std::string error_;  // the first error of the watched file; empty when it loaded
    std::string note_;   // a passing note ("reloaded")
    std::vector<std::string> warnings_;  // of the watched source as last loaded, printed or shown
    std::chrono::steady_clock::time_point note_until_{};
    // The voices muted (bit v: voice v), kept across seeks, reloads and tunes.
    uint32_t muted_voices_ = 0;
    int solo_voice_ = -1;      // the voice soloed last, while the mutes are still its solo; -1 none
    bool solo_next_ = false;   // s was pressed: the next digit solos
    int bank_ = 0;             // 0: the digits are voices 1..10; 1: 11..16
    View view_ = View::line;
    Screen screen_;
    int first_column_ = 0;     // the pattern view's leftmost voice
    std::chrono::steady_clock::time_point help_until_{};
    std::chrono::steady_clock::time_point view_drawn_{};
};

SessionEnd Session::run() {
    names_.resize(tune_count_);
    if (tune_count_ > 0) {
        tune_ = tune_count_ - 1;  // the first tune is the next after the last
        if (!change_tune(1, true)) return SessionEnd::failed;
    }
    muted_voices_ = ~heard_voices(o_, max_voices) & all_voices;
    if (status_.shown()) view_ = o_.view;
    if (read_keys_) keys_.open();
    if (watch_path_) {
        watch_.open(watch_path_);
        warnings_ = source_warnings(watch_path_, load_tune(watch_path_));  // as printed before playing
    }
    measure_length();
    const SessionEnd end = play();
    screen_.close();
    keys_.close();
    status_.erase();
    return end;
}

SessionEnd Session::play() {
    std::vector<Key> keys;
    for (;;) {
        if (stop_) return SessionEnd::stopped;
        keys.clear();
        keys_.read(keys, paused_ ? paused_wait_ms : 0);
        for (const Key& key : keys)
            if (!handle(key)) return SessionEnd::stopped;
        if (watch_path_ && watch_.changed()) reload();
        show_status();
        if (paused_) continue;  // the read above waited for a key
        // The end of a tune of a list: the next one follows without a gap.
        if (zemplay_player_tell(player_) >= zemplay_player_end(player_) &&
            (tune_count_ == 0 || !change_tune(1, repeat_)))
            break;
        const uint32_t index = loop_.next_block;
        snapshots_[index] = now();
        if (!play_block(loop_, player_, device_, stop_, gain())) {
            return device_.failure() ? SessionEnd::failed : SessionEnd::stopped;
        }
        Snapshot& rendered = snapshots_[index];
        rendered.clipped = loop_.clipped;
        if (status_.shown())
            for (int v = 0; v < rendered.channels; ++v) zemplay_player_voice_state(player_, v, &rendered.voices[v]);
    }
    if (drain_blocks(loop_, device_, stop_)) return SessionEnd::played;
    return device_.failure() ? SessionEnd::failed : SessionEnd::stopped;
}

bool Session::handle(const Key& key) {
    const bool solo = solo_next_;
    solo_next_ = false;
    switch (key.command) {
    case KeyCommand::pause:
        paused_ = !paused_;
        device_.pause(paused_);
        return true;
    case KeyCommand::next_tune: change_tune(1, repeat_); return true;
    case KeyCommand::previous_tune: change_tune(-1, repeat_); return true;
    case KeyCommand::mute: muted_ = !muted_; return true;
    case KeyCommand::back: seek_by(-short_seek_seconds); return true;
    case KeyCommand::forward: seek_by(short_seek_seconds); return true;
    case KeyCommand::back_far: seek_by(-long_seek_seconds); return true;
    case KeyCommand::forward_far: seek_by(long_seek_seconds); return true;
    case KeyCommand::next_subsong: change_subsong(1); return true;
    case KeyCommand::previous_subsong: change_subsong(-1); return true;
    case KeyCommand::volume_up: change_volume(1); return true;
    case KeyCommand::volume_down: change_volume(-1); return true;
    case KeyCommand::help:
        report(key_help_line());
        report(view_key_help_line());
        help_until_ = std::chrono::steady_clock::now() + help_time;
        return true;
    case KeyCommand::voice_mute: press_voice(key.voice, solo); return true;
    case KeyCommand::voice_bank: bank_ = 1 - bank_; return true;
    case KeyCommand::solo: solo_next_ = true; return true;
    case KeyCommand::unmute_all:
        muted_voices_ = 0;
        solo_voice_ = -1;
        zemplay_player_solo_voice(player_, -1);
        return true;
    case KeyCommand::next_view: change_view(); return true;
    case KeyCommand::columns_left: first_column_ = std::max(first_column_ - 1, 0); return true;
    case KeyCommand::columns_right:
        first_column_ = std::min(first_column_ + 1, zemplay_song_channels(song_) - 1);
        return true;
    case KeyCommand::quit: return false;
    }
    return true;
}

// A digit key: voice 1..10 of the bank mutes or unmutes, or is soloed.
// Digits past the song's voices do nothing. The change is heard from the
// next block rendered.
void Session::press_voice(int digit, bool solo) {
    const int voice = digit - 1 + bank_ * voices_per_bank;
    if (voice >= zemplay_song_channels(song_)) return;
    if (solo) {
        muted_voices_ = all_voices & ~(1u << voice);
        solo_voice_ = voice;
        zemplay_player_solo_voice(player_, voice);
        return;
    }
    muted_voices_ ^= 1u << voice;
    solo_voice_ = -1;
    zemplay_player_set_voice_mute(player_, voice, static_cast<int>(muted_voices_ >> voice & 1));
}

void Session::apply_mutes(zemplay_player* player) const {
    // Voices past the tune's are refused by the library, changing nothing.
    for (int v = 0; v < max_voices; ++v) zemplay_player_set_voice_mute(player, v, static_cast<int>(muted_voices_ >> v & 1));
}

// line, voices, pattern, line ...: the views take the alternate screen, the
// line gives it back.
void Session::change_view() {
    if (!status_.shown()) return;
    view_ = view_ == View::line ? View::voices : view_ == View::voices ? View::pattern : View::line;
    if (view_ == View::line) screen_.close();
    else status_.erase();
    view_drawn_ = {};
}

// Opens the next tune of the list in the direction of `step`, passing over
// those that do not open (each says why once, above the status line);
// past either end of the list only when `wrap`.
bool Session::change_tune(int step, bool wrap) {
    if (tune_count_ == 0) return false;
    size_t index = tune_;
    for (size_t tried = 0; tried < tune_count_; ++tried) {
        if (step > 0 && index + 1 == tune_count_) {
            if (!wrap) return false;
            index = 0;
        } else if (step < 0 && index == 0) {
            if (!wrap) return false;
            index = tune_count_ - 1;
        } else {
            index = step > 0 ? index + 1 : index - 1;
        }
        ListedTune tune;
        if (!open_tune_(index, tune)) {
            report(tune.error);
            continue;
        }
        names_[index] = tune.name;
        player_ = tune.player.get();
        song_ = tune.song.get();
        own_player_ = std::move(tune.player);  // the old player goes before the song it plays
        own_song_ = std::move(tune.song);
        apply_mutes(player_);
        tune_ = index;
        subsong_ = static_cast<int>(o_.subsong);
        seek_pending_ = false;
        ++generation_;
        measure_length();
        return true;
    }
    return false;
}

// Whether the block rendered after the last seek is yet to be heard.
bool Session::seek_unheard() const {
    if (!seek_pending_) return false;
    if (paused_ || loop_.blocks_written <= seek_block_) return true;
    return loop_.blocks_written - blocks_queued(loop_) < seek_block_;
}

// From what is heard, not from what was rendered last: the blocks still
// queued play out, then the music goes on from the new time. A seek that is
// not heard yet counts as heard, so that quick presses add up.
void Session::seek_by(int seconds) {
    const Snapshot h = heard();
    uint64_t from = h.generation == generation_ ? h.frame : zemplay_player_tell(player_);
    if (seek_unheard()) from = seek_to_;
    const uint64_t distance = uint64_t{zemplay_player_rate(player_)} * static_cast<uint64_t>(seconds < 0 ? -seconds : seconds);
    const uint64_t to = seconds >= 0 ? from + distance : from > distance ? from - distance : 0;
    // Past the end the library refuses to go: a seek beyond it lands on it, and the music ends.
    seek_to_ = std::min(to, zemplay_player_end(player_));
    zemplay_player_seek(player_, seek_to_);
    seek_pending_ = true;
    seek_block_ = loop_.blocks_written;
}

void Session::change_subsong(int step) {
    const int count = zemplay_song_subsongs(song_) + 1;
    if (count < 2) return;
    const int next = (subsong_ + step + count) % count;
    zemplay_player* player = zemplay_player_new(song_, zemplay_player_rate(player_), next, nullptr);
    if (!player) return;
    set_up(player, nullptr);
    own_player_.reset(player);
    player_ = player;
    subsong_ = next;
    seek_pending_ = false;
    ++generation_;
    measure_length();
}

void Session::change_volume(int step) {
    const int db = volume_db_ + step;
    if (db < min_volume_db || db > max_volume_db) return;
    volume_db_ = db;
    gain_ = gain_of_db(db);
}

// The file changed: compile or read it, and go on in the new song at the
// frame the old one had reached. A file that does not load leaves the old
// song playing and its first error on the status line.
void Session::reload() {
    const LoadedTune loaded = load_tune(watch_path_);
    std::string problem;
    if (loaded.read != FileReadStatus::ok) problem = std::string(watch_path_) + ": " + file_read_message(loaded.read);
    else if (!loaded.compiled) problem = first_line(loaded.messages);
    OwnedSong song;
    if (problem.empty()) {
        zemplay_status status = ZEMPLAY_OK;
        song.reset(zemplay_song_open(loaded.image.data(), loaded.image.size(), o_.stereo_mode, &status));
        if (!song) problem = std::string(watch_path_) + ": " + zemplay_status_text(status);
    }
    OwnedPlayer player;
    if (song) {
        const int subsong = subsong_ <= zemplay_song_subsongs(song.get()) ? subsong_ : 0;
        player.reset(zemplay_player_new(song.get(), zemplay_player_rate(player_), subsong, nullptr));
        if (!player) {
            problem = std::string(watch_path_) + ": " + zemplay_status_text(ZEMPLAY_ERROR_MEMORY);
        } else {
            set_up(player.get(), subsong == subsong_ ? player_ : nullptr);
            zemplay_player_seek(player.get(), std::min(zemplay_player_tell(player_), zemplay_player_end(player.get())));
            if (subsong != subsong_) ++generation_;
            subsong_ = subsong;
        }
    }
    if (!problem.empty()) {
        if (problem != error_ && !status_.shown() && !o_.quiet)
            std::fputs(loaded.messages.empty() ? (problem + "\n").c_str() : loaded.messages.c_str(), stderr);
        error_ = problem;
        return;
    }
    player_ = player.get();
    song_ = song.get();
    // The old player goes before the song it plays.
    own_player_ = std::move(player);
    own_song_ = std::move(song);
    error_.clear();
    // The warnings this version brought, on the status line: the ones printed before are known.
    std::vector<std::string> warnings = source_warnings(watch_path_, loaded);
    std::vector<std::string> brought;
    for (const std::string& line : warnings)
        if (std::find(warnings_.begin(), warnings_.end(), line) == warnings_.end()) brought.push_back(line);
    warnings_ = std::move(warnings);
    note_ = "reloaded";
    if (!brought.empty())
        note_ = brought[0] + (brought.size() > 1 ? " (and " + std::to_string(brought.size() - 1) + " more)" : "");
    note_until_ = std::chrono::steady_clock::now() + (brought.empty() ? note_time : warning_time);
    measure_length();
}

// A player made here ends as the options say: after --loops passes of its
// song (rung out, when it holds its last row); where the player it replaces
// in the same subsong would have ended; or --seconds after its subsong's
// start. It fades out as that one did.
void Session::set_up(zemplay_player* player, const zemplay_player* replaced) const {
    if (o_.loops) {
        zemplay_player_set_ring_out(player, 1);
        zemplay_player_set_repeats(player, o_.loops);
    }
    else if (replaced) zemplay_player_set_end(player, zemplay_player_end(replaced));
    else if (o_.length_given) zemplay_player_set_end(player, o_.blocks * zemplay_player_block_frames(player));
    zemplay_player_set_fade(player, static_cast<uint64_t>(std::llround(o_.fade_seconds * zemplay_player_rate(player))));
    apply_mutes(player);
}

void Session::measure_length() {
    has_length_ = zemplay_player_length(player_, &length_, &loop_start_) != 0;
}

Snapshot Session::now() const {
    Snapshot s;
    s.frame = zemplay_player_tell(player_);
    zemplay_player_state(player_, &s.state);
    s.generation = generation_;
    s.tune = tune_;
    s.has_length = has_length_;
    s.length = length_;
    s.loop_start = loop_start_;
    s.positions = zemplay_song_positions(song_);
    s.subsongs = zemplay_song_subsongs(song_);
    s.song = song_;
    s.channels = std::min(zemplay_song_channels(song_), max_voices);
    return s;
}

// The block the device plays now is the oldest it still holds.
Snapshot Session::heard() const {
    if (loop_.blocks_written == 0) return now();
    const uint32_t queued = blocks_queued(loop_);
    return snapshots_[(loop_.next_block + device_block_count - queued) % device_block_count];
}

void Session::show_status() {
    if (!status_.shown()) return;
    const Snapshot h = heard();
    StatusInfo info;
    // A seek shows at once, also while paused.
    info.frame = seek_unheard() ? seek_to_ : h.frame;
    if (tune_count_ > 0) {
        info.name = names_[h.tune];
        if (tune_count_ > 1) info.tune = static_cast<int>(h.tune) + 1, info.tunes = static_cast<int>(tune_count_);
    }
    info.clipped = h.clipped;
    info.muted = muted_;
    info.rate = zemplay_player_rate(player_);
    info.has_length = h.has_length;
    info.length = h.length;
    info.loop_start = h.loop_start;
    info.position = h.state.position;
    info.positions = h.positions;
    info.row = h.state.row;
    info.subsong = h.state.subsong;
    info.subsongs = h.subsongs;
    info.paused = paused_;
    info.volume_db = volume_db_;
    if (!note_.empty() && std::chrono::steady_clock::now() >= note_until_) note_.clear();
    info.message = !error_.empty() ? error_ : note_;
    if (view_ == View::line) status_.update(info);
    else draw_view(info, h);
}

// The view above, the status line on the screen's last row.
void Session::draw_view(const StatusInfo& info, const Snapshot& h) {
    const auto now = std::chrono::steady_clock::now();
    if (view_drawn_ != std::chrono::steady_clock::time_point{} && now - view_drawn_ < view_interval) return;
    if (!stderr_in_foreground()) return;  // the shell's prompt and commands are there
    if (!screen_.is_open() && !screen_.open()) {
        view_ = View::line;
        report("zemplay: this console shows no views; the status line stays");
        return;
    }
    view_drawn_ = now;
    const int width = terminal_width(), height = terminal_height();
    std::vector<ScreenRow> help;
    if (now < help_until_) help = {{key_help_line(), false}, {view_key_help_line(), false}};
    const int room = height - 1 - static_cast<int>(help.size());  // rows above the help and the status line
    std::vector<ScreenRow> rows;
    if (h.song == song_ && view_ == View::voices) {
        rows = voice_rows(song_, h.voices, h.channels, solo_voice_);
    } else if (h.song == song_) {
        PatternPlace place;
        place.position = h.state.position;
        place.row = h.state.row;
        place.first_voice = first_column_;
        place.muted = muted_voices_;
        place.width = width;
        place.height = room;
        rows = pattern_rows(song_, place);
    }
    rows.resize(static_cast<size_t>(std::max(room, 0)));
    rows.insert(rows.end(), help.begin(), help.end());
    rows.push_back({format_status(info, width), false});
    screen_.draw(rows, width, height);
}

void Session::report(const std::string& line) {
    if (screen_.is_open()) {
        note_ = line;  // the views have no scrolling lines: it passes on the status line
        note_until_ = std::chrono::steady_clock::now() + note_time;
    } else if (status_.shown()) status_.print_above(line);
    else std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

SessionEnd play_session(const SessionSetup& setup, AudioDevice& device, const std::atomic<bool>& stop) {
    Session session(setup, device, stop);
    return session.run();
}

}  // namespace zemplay
