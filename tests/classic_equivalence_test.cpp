// One piece of music written as a classic image and as an extended image with
// the same notes, instruments, effects, stereo and gain must sound the same:
// both readers feed one engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_builder.h"
#include "test_util.h"

namespace zemplay {
namespace {

using test::Bytes;

struct Note { uint8_t note, instrument, effect, param; };
struct Entry { uint8_t command0, command1, waveform, fixed, note, param0, param1; };
struct Sound {
    std::vector<std::pair<int, uint8_t>> header;  // instrument header bytes
    std::vector<Entry> program;
};

constexpr int track_length = 16;

// Three tracks: a lead with slides and a tone portamento, a bass, a drum.
std::vector<std::vector<Note>> tracks() {
    std::vector<std::vector<Note>> t(4, std::vector<Note>(track_length, Note{0, 0, 0, 0}));
    t[1][0] = {25, 1, 0xF, 4};      // tempo 4
    t[1][4] = {29, 1, 0x1, 3};      // portamento up
    t[1][8] = {32, 0, 0x3, 12};     // tone portamento toward note 32
    t[1][12] = {37, 1, 0xC, 0x30};  // volume
    t[1][14] = {0, 0, 0xA, 0x02};   // volume slide down
    t[2][0] = {13, 2, 0x7, 0x90};   // pan
    t[2][8] = {20, 2, 0xE, 0x12};   // fine slide down
    t[3][0] = {40, 3, 0x0, 0};
    t[3][4] = {40, 3, 0x4, 0x50};   // filter override
    t[3][8] = {40, 3, 0xE, 0xC2};   // note cut
    t[3][12] = {40, 3, 0x9, 0x40};  // square position
    return t;
}

std::vector<Sound> sounds() {
    return {
        // Sawtooth lead with vibrato and a pitch-slide program.
        {{{0, 48}, {1, 3}, {2, 4}, {3, 64}, {4, 10}, {5, 40}, {6, 20}, {7, 20}, {13, 6}, {14, 0x04}, {15, 5},
          {20, 2}},
         {{1, 0, 2, 0, 0, 3, 0}, {2, 12, 0, 0, 13, 2, 100}, {5, 0, 0, 0, 0, 1, 0}}},
        // Square bass with a pulse-width sweep and a filter sweep.
        {{{0, 64}, {1, 0x12}, {2, 1}, {3, 64}, {6, 40}, {12, 10}, {16, 30}, {17, 200}, {18, 2}, {19, 50},
          {20, 1}},
         {{3, 4, 3, 0, 0, 64, 0x11}, {15, 0, 0, 0, 0, 2, 0}}},
        // Noise drum with a hard cut, falling through the square after a few frames.
        {{{0, 64}, {1, 0x05}, {2, 1}, {3, 64}, {4, 6}, {5, 0}, {14, 0xA0}, {20, 0}},
         {{12, 0, 4, 1, 50, 144, 0}, {0, 12, 3, 0, 0, 20, 60}, {4, 0, 0, 0, 0, 0, 0}}},
    };
}

uint8_t classic_code(uint8_t command) { return command == 12 ? 6 : command == 15 ? 7 : command; }

Bytes instrument_header(const Sound& s) {
    Bytes h(22, 0);
    for (auto [at, value] : s.header) h[at] = value;
    return h;
}

Bytes classic_image(int stereo_version) {
    test::ClassicImage k;
    k.version = static_cast<uint8_t>(stereo_version);
    k.track0_stored = false;
    k.track_length = track_length;
    k.track_count = 3;
    k.positions = 2;
    k.position_bytes = {1, 0, 2, 0, 0, 0, 3, 0, 1, 5, 2, 0, 3, 0, 0, 0};
    const auto music = tracks();
    for (int t = 1; t <= 3; ++t)
        for (const Note& n : music[t])
            k.track_bytes.insert(k.track_bytes.end(),
                                 {uint8_t(n.note << 2 | n.instrument >> 4), uint8_t((n.instrument & 15) << 4 | n.effect),
                                  n.param});
    for (const Sound& s : sounds()) {
        test::RawInstrument ins;
        ins.header = instrument_header(s);
        for (const Entry& e : s.program)
            ins.program.insert(ins.program.end(),
                               {uint8_t(classic_code(e.command1) << 5 | classic_code(e.command0) << 2 | e.waveform >> 1),
                                uint8_t((e.waveform & 1) << 7 | e.fixed << 6 | e.note), e.param0, e.param1});
        k.instruments.push_back(ins);
    }
    k.names = test::names_of({"same music", "lead", "bass", "drum"});
    return k.build();
}

Bytes extended_image(uint8_t stereo, uint8_t gain) {
    test::ExtendedImage x;
    x.track0_stored = false;
    x.track_length = track_length;
    x.track_count = 3;
    x.positions = 2;
    x.stereo = stereo;
    x.gain = gain;
    x.position_bytes = {1, 0, 2, 0, 0, 0, 3, 0, 1, 5, 2, 0, 3, 0, 0, 0};
    const auto music = tracks();
    for (int t = 1; t <= 3; ++t)
        for (const Note& n : music[t]) {
            if (n.note == 0 && n.instrument == 0 && n.effect == 0 && n.param == 0) x.track_bytes.push_back(0x3F);
            else x.track_bytes.insert(x.track_bytes.end(), {n.note, n.instrument, uint8_t(n.effect << 4), n.param, 0});
        }
    for (const Sound& s : sounds()) {
        test::RawInstrument ins;
        ins.header = instrument_header(s);
        for (const Entry& e : s.program)
            ins.program.insert(ins.program.end(), {e.command0, uint8_t(e.command1 << 3 | e.waveform),
                                                   uint8_t(e.fixed << 6 | e.note), e.param0, e.param1});
        x.instruments.push_back(ins);
    }
    x.names = test::names_of({"same music", "lead", "bass", "drum"});
    return x.build();
}

Bytes render(const test::TempDir& dir, const Bytes& image, const std::string& options) {
    test::write_file(dir.file("t.img"), image);
    const std::string cmd = "'" ZEMPLAY_BINARY "' -t '" + dir.file("t.img") + "' -l 8 " + options + " '" +
                            dir.file("out.wav") + "' >/dev/null";
    EXPECT_EQ(test::run_command(cmd), 0) << cmd;
    return test::read_file(dir.file("out.wav"));
}

TEST(ClassicImages, SoundLikeTheSameMusicInTheExtendedFormat) {
    test::TempDir dir;
    // Stereo mode 2 gives a classic tune gain 76 %, mode 4 full gain.
    struct Case { int stereo; uint8_t gain; };
    for (const Case c : {Case{2, 76}, Case{4, 100}, Case{0, 71}}) {
        const Bytes classic = render(dir, classic_image(1), "--stereo " + std::to_string(c.stereo));
        const Bytes extended = render(dir, extended_image(static_cast<uint8_t>(c.stereo), c.gain), "");
        ASSERT_EQ(classic.size(), 44u + 400 * 882 * 4);
        EXPECT_TRUE(classic == extended) << "stereo mode " << c.stereo;
        // Not silence: the comparison would be empty otherwise.
        EXPECT_NE(test::crc32(classic.data() + 44, 882 * 4 * 50), test::crc32(Bytes(882 * 4 * 50, 0).data(), 882 * 4 * 50));
    }
}

}  // namespace
}  // namespace zemplay
