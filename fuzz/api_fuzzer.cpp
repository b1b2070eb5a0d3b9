// Fuzz target: the C API as a caller drives it. The input opens a song and
// plays it through a sequence of calls; every frame a player hands out is
// checked against a second player of the same song and rate that renders
// straight through from the start, with the end and fade applied to it by
// their documented formulas. Checked on every call:
// - render gives exactly the frames asked for, or fewer only at the end set,
//   0 only there; it writes nothing past them; tell() moves by what it gave;
// - after a seek, tell() is the target and rendering goes on with the frames
//   of the straight stream from there; a seek past the end set is refused
//   and leaves the player where it was;
// - the float stream is the 16-bit one over 32768;
// - length and loop start are repeatable, the loop start before the length,
//   the length at the row of the loop start, and asking leaves the player
//   where it was; repeats end the stream at
//   length + (times - 1) x (length - loop start);
// - the state stays within the song;
// - the gain scales every sample by its documented formula after the fade,
//   and a gain out of range is refused;
// - a clone put in the player's place goes on with the same stream.
// Address and undefined-behaviour checks come from the build.
//
// Input: an 8-byte header, then 6 bytes per call, then the tune image.
//   header: stereo mode, rate choice (2 bytes, 3 bytes), subsong, calls,
//           lengths (below 16: length and repeats calls measure; otherwise
//           they are left out)
//   call:   what (1 byte), arguments (5 bytes); what 6 sets the fade, or the
//           gain (bit 7 of the first argument); what 7 starts a new player,
//           or puts a clone in the player's place (bit 7 of the second byte)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "zemplay/zemplay.h"

namespace {

constexpr size_t header_size = 8;
constexpr size_t call_size = 6;
constexpr uint32_t max_calls = 16;
constexpr uint64_t no_end = UINT64_MAX;
// Seeks reach at most this far into the song, a few minutes at the low
// rates; most stay within its first two seconds or near where the player is,
// so that a run stays quick (the straight player has to mix every frame up
// to the furthest one).
constexpr uint64_t far_seek_frames = 2000000;
// Measuring a length plays the song without mixing up to its repeat (or for
// 65,536 engine frames when it is stuck), which costs more than all the rest
// of a run: only inputs whose header asks for it measure, and length and
// repeats calls that would measure more than this many times in one input
// are left out.
constexpr int max_length_calls = 2;

[[noreturn]] void fail(const char* what, uint64_t frame = 0) {
    std::fprintf(stderr, "api_fuzzer: %s (frame %llu)\n", what, static_cast<unsigned long long>(frame));
    std::abort();
}

uint32_t u16_at(const uint8_t* b) { return static_cast<uint32_t>(b[0] << 8 | b[1]); }
uint32_t u24_at(const uint8_t* b) { return static_cast<uint32_t>(b[0] << 16 | b[1] << 8 | b[2]); }
uint32_t u32_at(const uint8_t* b) { return u24_at(b) << 8 | b[3]; }

// Any rate from 8,000 to 192,000 Hz, the low ones most often: mixing costs
// in proportion to the rate.
unsigned rate_from(const uint8_t* b) {
    static const unsigned divisors[8] = {1, 4, 16, 64, 64, 64, 64, 64};
    return 8000 + (u24_at(b + 1) % 184001) / divisors[b[0] & 7];
}

// The stream a player of the song gives when it renders straight through
// from the start, kept as far as it has been asked for.
class StraightStream {
public:
    StraightStream(const zemplay_song* song, unsigned rate, int subsong)
        : player_(zemplay_player_new(song, rate, subsong, nullptr)) {
        if (!player_) fail("a second player of the same song was refused");
    }
    ~StraightStream() { zemplay_player_free(player_); }
    StraightStream(const StraightStream&) = delete;
    StraightStream& operator=(const StraightStream&) = delete;

    const int16_t* frames(uint64_t first, uint64_t count) {
        const uint64_t needed = 2 * (first + count);
        while (samples_.size() < needed) {
            const size_t have = samples_.size() / 2;
            const size_t chunk = needed / 2 - have < 4096 ? needed / 2 - have : 4096;
            samples_.resize(2 * (have + chunk));
            if (zemplay_player_render(player_, samples_.data() + 2 * have, chunk) != chunk)
                fail("a player without an end gave fewer frames than asked", have);
        }
        return samples_.data() + 2 * first;
    }

private:
    zemplay_player* player_;
    std::vector<int16_t> samples_;  // interleaved stereo from frame 0
};

// The player under test and what its calls so far must have set.
struct Tested {
    Tested(const zemplay_song* s, unsigned r, int sub) : song(s), rate(r), subsong(sub) {}
    const zemplay_song* song;
    unsigned rate;
    int subsong;
    zemplay_player* player = nullptr;
    uint64_t tell = 0;
    uint64_t end = no_end;
    uint64_t fade = 0;
    int millibels = 0;       // the gain set, ZEMPLAY_MIN_GAIN..ZEMPLAY_MAX_GAIN
    int64_t gain = 65536;    // its factor, 1/65536 units
    int length_calls = 0;  // lengths measured in this input, by any player
    bool length_known = false;
    int length_found = 0;
    uint64_t length = 0, loop_start = 0;
};

// The sample the player must give at `frame`: the straight stream's, faded
// over the last `fade` frames before the end, then scaled by the gain.
int16_t expected_sample(const Tested& t, int16_t straight, uint64_t frame) {
    int64_t sample = straight;
    const uint64_t fade_start = t.end > t.fade ? t.end - t.fade : 0;
    if (t.fade != 0 && t.end != no_end && frame >= fade_start)
        sample = sample * static_cast<int64_t>(t.end - frame) / static_cast<int64_t>(t.fade);
    if (t.gain == 65536) return static_cast<int16_t>(sample);
    const int64_t scaled = (sample * t.gain + 32768) >> 16;  // floor, as the header gives it
    return static_cast<int16_t>(scaled < -32768 ? -32768 : scaled > 32767 ? 32767 : scaled);
}

// A gain in range, or now and then one just outside it, which is refused
// and changes nothing.
void set_gain(Tested& t, const uint8_t* a) {
    const bool outside = a[0] & 0x40;
    const int millibels = !outside    ? ZEMPLAY_MIN_GAIN + static_cast<int>(u16_at(a + 1) % (ZEMPLAY_MAX_GAIN - ZEMPLAY_MIN_GAIN + 1))
                          : a[1] & 1 ? ZEMPLAY_MAX_GAIN + 1 + a[2]
                                     : ZEMPLAY_MIN_GAIN - 1 - a[2];
    const zemplay_status status = zemplay_player_set_gain(t.player, millibels);
    if (outside != (status == ZEMPLAY_ERROR_ARGUMENT)) fail(outside ? "a gain out of range was taken" : "a gain was refused");
    if (!outside) {
        t.millibels = millibels;
        t.gain = std::llround(65536.0 * std::pow(10.0, millibels / 2000.0));
    }
    if (zemplay_player_gain(t.player) != t.millibels) fail("the gain is not the one set");
}

void render(Tested& t, StraightStream& straight, const uint8_t* a) {
    const uint64_t asked = u24_at(a + 1) % (t.rate / 4 + 1);
    const bool as_float = a[4] & 1;
    const uint64_t left = t.end == no_end ? asked : (t.end > t.tell ? t.end - t.tell : 0);
    const uint64_t expected = asked < left ? asked : left;
    size_t got = 0;
    // Kept from call to call: large buffers cost the address checker dearly.
    static std::vector<int16_t> samples;
    static std::vector<float> floats;
    samples.assign(2 * asked + 2, 0x5A5A);
    if (as_float) {
        floats.assign(2 * asked + 2, 1234.5f);
        got = zemplay_player_render_float(t.player, floats.data(), asked);
        if (floats[2 * asked] != 1234.5f || floats[2 * asked + 1] != 1234.5f) fail("render_float wrote past the frames asked for", t.tell);
        for (size_t i = 0; i < 2 * got; ++i) {
            const float f = floats[i] * 32768.0f;
            if (f < -32768.0f || f > 32767.0f || f != static_cast<float>(static_cast<int16_t>(f)))
                fail("a float sample is not a 16-bit sample over 32768", t.tell + i / 2);
            samples[i] = static_cast<int16_t>(f);
        }
    } else {
        got = zemplay_player_render(t.player, samples.data(), asked);
        if (samples[2 * asked] != 0x5A5A || samples[2 * asked + 1] != 0x5A5A) fail("render wrote past the frames asked for", t.tell);
    }
    if (got > asked) fail("render gave more frames than asked", t.tell);
    if (got != expected) fail(got == 0 ? "render gave no frames before the end" : "render gave fewer frames than it should", t.tell);
    const int16_t* reference = straight.frames(t.tell, got);
    for (size_t i = 0; i < 2 * got; ++i)
        if (samples[i] != expected_sample(t, reference[i], t.tell + i / 2))
            fail("a frame differs from the straight stream", t.tell + i / 2);
    t.tell += got;
    if (zemplay_player_tell(t.player) != t.tell) fail("tell did not move by what render gave", t.tell);
}

void seek(Tested& t, const uint8_t* a) {
    const uint64_t tick = t.rate / 50;
    const uint64_t near = t.rate / 2;
    uint64_t target = 0;
    switch (a[0] & 3) {
    case 0: target = (u16_at(a + 1) % 101) * tick + u16_at(a + 3) % tick; break;  // within the first 2 s
    case 1: target = t.tell + u24_at(a + 1) % near; break;                         // a little forward
    case 2: {                                                                      // a little back
        const uint64_t back = u24_at(a + 1) % near;
        target = t.tell > back ? t.tell - back : 0;
        break;
    }
    default:
        // Anywhere up to the furthest frame, for one seek call in 64 of this kind.
        target = (a[0] & 0xFC) == 0xFC ? u32_at(a + 1) % (far_seek_frames + 1) : u16_at(a + 1) % (2 * tick);
        break;
    }
    // A seek past the end set is refused, and the player stays where it was.
    if (target > t.end) {
        if (zemplay_player_seek(t.player, target) != ZEMPLAY_ERROR_ARGUMENT) fail("a seek past the end was not refused", target);
        if (zemplay_player_tell(t.player) != t.tell) fail("a refused seek moved the player", target);
        return;
    }
    if (zemplay_player_seek(t.player, target) != ZEMPLAY_OK) fail("a seek was refused", target);
    t.tell = target;
    if (zemplay_player_tell(t.player) != target) fail("tell is not where the seek went", target);
}

// Where the song ends it starts again at its loop: a player moved to the
// length and one moved to the loop start are at the same position and row.
// Checked once per song measured, when its length is within reach of a seek.
void check_loop_row(const Tested& t) {
    if (!t.length_found || t.length > far_seek_frames) return;
    zemplay_player* p = zemplay_player_new(t.song, t.rate, t.subsong, nullptr);
    if (!p) fail("a third player of the same song was refused");
    zemplay_state at_loop{}, at_end{};
    if (zemplay_player_seek(p, t.loop_start) != ZEMPLAY_OK) fail("a seek to the loop start was refused", t.loop_start);
    zemplay_player_state(p, &at_loop);
    if (zemplay_player_seek(p, t.length) != ZEMPLAY_OK) fail("a seek to the length was refused", t.length);
    zemplay_player_state(p, &at_end);
    zemplay_player_free(p);
    if (at_loop.position != at_end.position || at_loop.row != at_end.row)
        fail("the song's length is not at the row of its loop start", t.length);
}

void ask_length(Tested& t) {
    ++t.length_calls;
    uint64_t length = 1, loop_start = 1;
    const int found = zemplay_player_length(t.player, &length, &loop_start);
    if (found != 0 && found != 1) fail("length gave neither 1 nor 0");
    if (!found && (length != 0 || loop_start != 0)) fail("a song without a length gave values");
    if (found && !(loop_start < length)) fail("the loop starts at or after the length", length);
    if (t.length_known && (found != t.length_found || length != t.length || loop_start != t.loop_start))
        fail("asking twice gave two lengths", length);
    if (zemplay_player_tell(t.player) != t.tell) fail("asking the length moved the player", t.tell);
    const bool first = !t.length_known;
    t.length_known = true;
    t.length_found = found;
    t.length = length;
    t.loop_start = loop_start;
    if (first) check_loop_row(t);
}

void set_repeats(Tested& t, const uint8_t* a) {
    // Mostly a few times; now and then any count, up to 2^32 - 1.
    const unsigned times = a[0] & 0x80 ? u32_at(a + 1) : a[1] % 4;
    zemplay_player_set_repeats(t.player, times);
    ++t.length_calls;
    if (!t.length_known) ask_length(t);
    uint64_t end = no_end;
    if (times > 0 && t.length_found) {
        const uint64_t loop = t.length - t.loop_start;
        // An end past 2^64 frames is no end.
        if (times - 1 == 0 || loop <= (no_end - t.length) / (times - 1)) end = t.length + (times - 1) * loop;
    }
    if (zemplay_player_end(t.player) != end) fail("repeats set another end", zemplay_player_end(t.player));
    t.end = end;
}

void check_state(const Tested& t) {
    zemplay_state state{};
    zemplay_player_state(t.player, &state);
    if (state.subsong != t.subsong) fail("the state names another subsong");
    if (state.position < 0 || state.position >= zemplay_song_positions(t.song)) fail("the state's position is outside the song");
    if (state.row < 0 || state.row > 63 || state.tempo < 0) fail("the state's row or tempo is out of range");
    const size_t block = zemplay_player_block_frames(t.player);
    if (block == 0 || block > t.rate / 50) fail("a block is not within 1/50 s");
    if (zemplay_player_rate(t.player) != t.rate) fail("the player has another rate");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < header_size) return 0;
    const uint32_t calls = data[6] % (max_calls + 1);
    const size_t image_at = header_size + call_size * calls;
    if (size < image_at) return 0;
    const int stereo_mode = data[0] % 5;
    zemplay_status status = ZEMPLAY_OK;
    zemplay_song* song = zemplay_song_open(data + image_at, size - image_at, stereo_mode, &status);
    if (!song) {
        if (status == ZEMPLAY_OK) fail("a refused image gave no status");
        return 0;
    }
    const unsigned rate = rate_from(data + 1);
    Tested t(song, rate, data[5] % (zemplay_song_subsongs(song) + 1));
    t.player = zemplay_player_new(song, t.rate, t.subsong, &status);
    if (!t.player || status != ZEMPLAY_OK) fail("a player at a rate in range was refused");
    if (data[7] >= 16) t.length_calls = max_length_calls;
    auto* straight = new StraightStream(song, t.rate, t.subsong);
    for (uint32_t c = 0; c < calls; ++c) {
        const uint8_t* call = data + header_size + call_size * c;
        const uint8_t* a = call + 1;
        switch (call[0] % 8) {
        case 0:
        case 1: render(t, *straight, a); break;
        case 2: seek(t, a); break;
        case 3:
            if (t.length_calls < max_length_calls) ask_length(t);
            break;
        case 4:
            // Setting repeats measures the length, and so does the check after it the first time.
            if (t.length_calls + (t.length_known ? 1 : 2) <= max_length_calls) set_repeats(t, a);
            break;
        case 5:
            t.end = a[0] & 1 ? no_end : u32_at(a + 1);
            zemplay_player_set_end(t.player, t.end);
            if (zemplay_player_end(t.player) != t.end) fail("end is not what was set");
            break;
        case 6:
            if (a[0] & 0x80) {
                set_gain(t, a);
                break;
            }
            t.fade = u24_at(a + 1);
            zemplay_player_set_fade(t.player, t.fade);
            break;
        default: {
            if (a[1] & 0x80) {
                // A clone in place of the player goes on as it would have:
                // the same place, end, fade and stream.
                zemplay_player* copy = zemplay_player_clone(t.player, &status);
                if (!copy || status != ZEMPLAY_OK) fail("a clone was refused", t.tell);
                zemplay_player_free(t.player);
                t.player = copy;
                if (zemplay_player_tell(copy) != t.tell) fail("a clone is elsewhere", t.tell);
                if (zemplay_player_end(copy) != t.end) fail("a clone has another end", t.tell);
                if (zemplay_player_fade(copy) != t.fade) fail("a clone has another fade", t.tell);
                if (zemplay_player_gain(copy) != t.millibels) fail("a clone has another gain", t.tell);
                break;
            }
            // Free the player and start another, of any subsong.
            zemplay_player_free(t.player);
            const int length_calls = t.length_calls;
            t = Tested(song, rate, a[0] % (zemplay_song_subsongs(song) + 1));
            t.length_calls = length_calls;
            t.player = zemplay_player_new(song, t.rate, t.subsong, &status);
            if (!t.player) fail("a second player was refused");
            delete straight;
            straight = new StraightStream(song, t.rate, t.subsong);
            break;
        }
        }
        check_state(t);
    }
    delete straight;
    zemplay_player_free(t.player);
    zemplay_song_close(song);
    return 0;
}
