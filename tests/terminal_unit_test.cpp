// The pieces of the terminal player taken one by one: key decoding, the
// status line's text, a rendering's progress bar, the output volume, noticing a saved file, and telling
// tune sources from images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/tune_loading.h"
#include "test_util.h"
#include "tune_sources.h"
#include "zemplay/play/volume.h"
#include "zemplay/render/progress.h"
#include "screen_model.h"
#include "zemplay/terminal/keys.h"
#include "zemplay/terminal/screen.h"
#include "zemplay/terminal/views.h"
#include "zemplay/terminal/status_line.h"
#include "zemplay/terminal/watch.h"
#include "zemplay/zemplay.h"

namespace zemplay {
namespace {

using Keys = std::vector<Key>;

Keys decode(const std::vector<std::string>& reads, bool flush_at_end) {
    KeyDecoder decoder;
    Keys keys;
    for (const std::string& bytes : reads) decoder.feed(bytes.data(), bytes.size(), keys);
    if (flush_at_end) decoder.flush(keys);
    return keys;
}

TEST(KeyDecoder, KeysAndEscapeSequences) {
    struct Case {
        std::vector<std::string> reads;  // what each read from the terminal gave
        bool quiet_after;                // nothing more came: a pending ESC is the Esc key
        Keys keys;
    };
    const Case cases[] = {
        {{" "}, false, {KeyCommand::pause}},
        {{"qQ"}, false, {KeyCommand::quit, KeyCommand::quit}},
        {{"pP"}, false, {KeyCommand::pause, KeyCommand::pause}},
        {{"]["}, false, {KeyCommand::next_subsong, KeyCommand::previous_subsong}},
        {{"><.,"}, false, {KeyCommand::next_tune, KeyCommand::previous_tune, KeyCommand::next_tune, KeyCommand::previous_tune}},
        {{"+=-_"}, false, {KeyCommand::volume_up, KeyCommand::volume_up, KeyCommand::volume_down, KeyCommand::volume_down}},
        // The digits name voices 1..10 (0 is the tenth), no longer the volume.
        {{"1905"}, false, {Key(KeyCommand::voice_mute, 1), Key(KeyCommand::voice_mute, 9), Key(KeyCommand::voice_mute, 10),
                           Key(KeyCommand::voice_mute, 5)}},
        {{"s3\tuUvV{}"}, false, {KeyCommand::solo, Key(KeyCommand::voice_mute, 3), KeyCommand::voice_bank, KeyCommand::unmute_all,
                              KeyCommand::unmute_all, KeyCommand::next_view, KeyCommand::next_view, KeyCommand::columns_left,
                              KeyCommand::columns_right}},
        {{"mM"}, false, {KeyCommand::mute, KeyCommand::mute}},
        {{"h?H"}, false, {KeyCommand::help, KeyCommand::help, KeyCommand::help}},
        {{"nxyz\r\n"}, false, {}},
        // Arrows, in the normal and the application cursor mode, and with a modifier.
        {{"\x1b[D\x1b[C\x1b[B\x1b[A"}, false, {KeyCommand::back, KeyCommand::forward, KeyCommand::back_far, KeyCommand::forward_far}},
        {{"\x1bOD\x1bOC\x1bOB\x1bOA"}, false, {KeyCommand::back, KeyCommand::forward, KeyCommand::back_far, KeyCommand::forward_far}},
        {{"\x1b[1;5C"}, false, {KeyCommand::forward}},
        // Other keys' sequences are skipped whole: F5, Home, Delete, F1.
        {{"\x1b[15~\x1b[H\x1b[3~\x1bOP q"}, false, {KeyCommand::pause, KeyCommand::quit}},
        // A sequence cut across reads.
        {{"\x1b", "[", "C"}, false, {KeyCommand::forward}},
        {{"\x1b[1;", "5", "D"}, false, {KeyCommand::back}},
        // A lone ESC waits for what follows; nothing did: the Esc key.
        {{"\x1b"}, false, {}},
        {{"\x1b"}, true, {KeyCommand::quit}},
        {{" \x1b"}, true, {KeyCommand::pause, KeyCommand::quit}},
        // ESC followed by a key that starts no sequence: Esc, then the key.
        {{"\x1bm"}, false, {KeyCommand::quit, KeyCommand::mute}},
        {{"\x1b\x1b"}, true, {KeyCommand::quit, KeyCommand::quit}},
        // An unfinished sequence is no key.
        {{"\x1b["}, true, {}},
        {{"  \x1b[C+"}, false, {KeyCommand::pause, KeyCommand::pause, KeyCommand::forward, KeyCommand::volume_up}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& r : c.reads) shown += "|" + r;
        SCOPED_TRACE(shown);
        EXPECT_EQ(decode(c.reads, c.quiet_after), c.keys);
    }
}

TEST(KeyDecoder, PendingOnlyInsideASequence) {
    KeyDecoder decoder;
    Keys keys;
    EXPECT_FALSE(decoder.pending());
    decoder.feed("\x1b", 1, keys);
    EXPECT_TRUE(decoder.pending());
    decoder.feed("[1", 2, keys);
    EXPECT_TRUE(decoder.pending());
    decoder.feed("A", 1, keys);
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(keys, Keys{KeyCommand::forward_far});
}

constexpr uint32_t rate = 44100;
constexpr uint64_t seconds(double s) { return static_cast<uint64_t>(s * rate + 0.5); }

// The built-in tune's figures: 168.96 s long, looping to 30.72 s.
StatusInfo builtin_at(double at) {
    StatusInfo info;
    info.frame = seconds(at);
    info.rate = rate;
    info.has_length = true;
    info.length = seconds(168.96);
    info.loop_start = seconds(30.72);
    info.position = 9;
    info.positions = 22;
    info.row = 3;
    info.subsong = 0;
    info.subsongs = 1;
    return info;
}

// A rendering's bar: the time rendered over the time to render, the speed
// and the time left once something is rendered (rounded up: never "0:00
// left" while frames remain), a set's count of tunes, and what goes when
// the terminal is narrow; never wider than the terminal's width - 1.
TEST(ProgressBar, Text) {
    constexpr uint64_t s = 44100;  // frames of a second
    struct Case {
        ProgressInfo info;
        int width;
        const char* shown;
    };
    const Case cases[] = {
        {{"out.ogg", 0, 222 * s, 44100, 0, 0, 0.0}, 120, "out.ogg  [------------------------------]  0:00.0 / 3:42.0"},
        {{"out.ogg", 111 * s, 222 * s, 44100, 0, 0, 11.1}, 120,
         "out.ogg  [###############---------------]  1:51.0 / 3:42.0  10.0x  0:12 left"},
        {{"out.ogg", 222 * s - 1, 222 * s, 44100, 0, 0, 22.2}, 120,
         "out.ogg  [#############################-]  3:41.9 / 3:42.0  10.0x  0:01 left"},
        // An estimate of a set's length that fell short: a full bar, nothing left.
        {{"3 tunes", 250 * s, 240 * s, 44100, 1, 3, 5.0}, 120,
         "3 tunes  1/3  [##############################]  4:10.0 / 4:00.0  50.0x  0:00 left"},
        {{"3 tunes", 60 * s, 240 * s, 44100, 1, 3, 2.0}, 120,
         "3 tunes  1/3  [#######-----------------------]  1:00.0 / 4:00.0  30.0x  0:06 left"},
        {{"out.ogg", 111 * s, 222 * s, 44100, 0, 0, 11.1}, 60, "out.ogg  [######-------]  1:51.0 / 3:42.0  10.0x  0:12 left"},
        {{"out.ogg", 111 * s, 222 * s, 44100, 0, 0, 11.1}, 50, "out.ogg  1:51.0 / 3:42.0  10.0x  0:12 left"},
        {{"out.ogg", 111 * s, 222 * s, 44100, 0, 0, 11.1}, 40, "1:51.0 / 3:42.0  10.0x  0:12 left"},
        {{"out.ogg", 111 * s, 222 * s, 44100, 0, 0, 11.1}, 20, "1:51.0 / 3:42.0  10"},
        {{"out.ogg", 24 * 48000, 48 * 48000, 48000, 0, 0, 1.0}, 120,
         "out.ogg  [###############---------------]  0:24.0 / 0:48.0  24.0x  0:01 left"},
    };
    for (const Case& c : cases) {
        const std::string line = format_progress(c.info, c.width);
        EXPECT_EQ(line, c.shown) << c.width;
        EXPECT_LT(line.size(), static_cast<size_t>(c.width));
    }
}

TEST(ProgressBar, SizeText) {
    EXPECT_EQ(size_text(0), "0.0 KiB");
    EXPECT_EQ(size_text(1536), "1.5 KiB");
    EXPECT_EQ(size_text(1024 * 1024 - 1), "1024.0 KiB");
    EXPECT_EQ(size_text(3 * 1024 * 1024 + 512 * 1024), "3.5 MiB");
}

TEST(StatusLine, Times) {
    EXPECT_EQ(format_time(0, rate), "0:00.0");
    EXPECT_EQ(format_time(seconds(72.4), rate), "1:12.4");
    EXPECT_EQ(format_time(seconds(168.96), rate), "2:48.9");  // tenths rounded down
    EXPECT_EQ(format_time(rate - 1, rate), "0:00.9");
    EXPECT_EQ(format_time(seconds(59.95), rate), "0:59.9");
    EXPECT_EQ(format_time(seconds(3600), rate), "60:00.0");
    EXPECT_EQ(format_time(48000 * 61, 48000), "1:01.0");
}

TEST(StatusLine, WideLine) {
    StatusInfo info = builtin_at(72.4);
    // The bar is 32 wide: 30 inside, 72.4 / 168.96 of them (12.8) filled.
    EXPECT_EQ(format_status(info, 120),
              "1:12.4 / 2:48.9  [############------------------]  pos 10/22 row 4/64  subsong 1 of 2");
    info.paused = true;
    info.volume_db = -3;
    EXPECT_EQ(format_status(info, 120), "1:12.4 / 2:48.9  [############------------------]  pos 10/22 row 4/64  "
                                        "subsong 1 of 2  paused  vol -3 dB");
    info.volume_db = 2;
    info.paused = false;
    EXPECT_NE(format_status(info, 120).find("subsong 1 of 2  vol +2 dB"), std::string::npos);
}

TEST(StatusLine, PassesThroughTheLoop) {
    struct Case {
        double at;
        std::string starts;
    };
    // The first pass ends at 168.96 s; each further one lasts 168.96 - 30.72 = 138.24 s.
    const Case cases[] = {
        {0, "0:00.0 / 2:48.9  ["},
        {168.9, "2:48.9 / 2:48.9  ["},
        {168.96, "0:30.7 / 2:48.9  loop 2  ["},
        {178.96, "0:40.7 / 2:48.9  loop 2  ["},
        {168.96 + 138.24, "0:30.7 / 2:48.9  loop 3  ["},
        {168.96 + 5 * 138.24 + 60, "1:30.7 / 2:48.9  loop 7  ["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const std::string line = format_status(builtin_at(c.at), 120);
        EXPECT_EQ(line.substr(0, c.starts.size()), c.starts) << line;
    }
    // Half way through the song, half the bar.
    EXPECT_NE(format_status(builtin_at(84.48), 120).find("[###############---------------]"), std::string::npos);
}

TEST(StatusLine, StuckSongHasNoLengthAndNoBar) {
    StatusInfo info = builtin_at(72.4);
    info.has_length = false;
    EXPECT_EQ(format_status(info, 120), "1:12.4 / -:--.-  pos 10/22 row 4/64  subsong 1 of 2");
}

// Narrower terminals lose the bar first, then the subsong, the name, the
// place in the list, the loop count and position;
// the time, "paused" and the volume stay, and no line reaches the last column.
TEST(StatusLine, FitsTheWidth) {
    StatusInfo info = builtin_at(200);  // in the second pass
    info.paused = true;
    info.volume_db = -5;
    info.name = "the built-in tune";
    info.tune = 2;
    info.tunes = 14;
    for (int width = 140; width >= 1; --width) {
        SCOPED_TRACE(width);
        const std::string line = format_status(info, width);
        const auto has = [&](const char* field) { return line.find(field) != std::string::npos; };
        EXPECT_LE(line.size(), static_cast<size_t>(width > 1 ? width - 1 : 1));
        // A field that stays has every field that goes after it: nothing goes before the bar.
        EXPECT_TRUE(!has("[") || has("subsong")) << line;
        EXPECT_TRUE(!has("subsong") || has("built-in")) << line;
        EXPECT_TRUE(!has("built-in") || has("2/14")) << line;
        EXPECT_TRUE(!has("2/14") || has("loop")) << line;
        EXPECT_TRUE(!has("loop") || has("pos")) << line;
        EXPECT_TRUE(width < 130 || has("[")) << line;
        EXPECT_TRUE(width <= 36 || has("1:01.7 / 2:48.9")) << line;
        EXPECT_TRUE(width <= 36 || has("paused  vol -5 dB")) << line;
    }
    EXPECT_EQ(format_status(info, 37), "1:01.7 / 2:48.9  paused  vol -5 dB");
    EXPECT_EQ(format_status(info, 10), "1:01.7 / ");
}

// A message (a source's first error) goes after the rest and is cut to fit;
// the bar and the other fields make room for it first.
TEST(StatusLine, MessageIsCutLast) {
    StatusInfo info = builtin_at(12.5);
    info.message = "song.zem:14: unknown instrument 'bas'";
    EXPECT_EQ(format_status(info, 140), "0:12.5 / 2:48.9  [##----------------------------]  pos 10/22 row 4/64  "
                                        "subsong 1 of 2  song.zem:14: unknown instrument 'bas'");
    EXPECT_EQ(format_status(info, 80), "0:12.5 / 2:48.9  pos 10/22 row 4/64  song.zem:14: unknown instrument 'bas'");
    EXPECT_EQ(format_status(info, 40), "0:12.5 / 2:48.9  song.zem:14: unknown i");
}

// What a listener sees of a tune in a list: its name and place, counts from
// 1, no subsong for a tune of one song, the mute and a clipping volume.
TEST(StatusLine, ListenersFields) {
    struct Case {
        const char* name;
        std::function<void(StatusInfo&)> change;
        std::string line;
    };
    const Case cases[] = {
        {"in a list", [](StatusInfo& i) { i.name = "sixteen voices", i.tune = 2, i.tunes = 14; },
         "sixteen voices  2/14  1:12.4 / 2:48.9  [#########-------------]  pos 10/22 row 4/64  subsong 1 of 2"},
        {"one song, first row", [](StatusInfo& i) { i.subsongs = 0, i.position = 0, i.row = 0; },
         "1:12.4 / 2:48.9  [############------------------]  pos 1/22 row 1/64"},
        {"muted", [](StatusInfo& i) { i.muted = true; },
         "1:12.4 / 2:48.9  [############------------------]  pos 10/22 row 4/64  subsong 1 of 2  muted"},
        {"clipping", [](StatusInfo& i) { i.volume_db = 12, i.clipped = true; },
         "1:12.4 / 2:48.9  [###########----------------]  pos 10/22 row 4/64  subsong 1 of 2  vol +12 dB clip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusInfo info = builtin_at(72.4);
        c.change(info);
        EXPECT_EQ(format_status(info, 100), c.line);
    }
}

TEST(Volume, GainsInDecibels) {
    EXPECT_EQ(gain_of_db(0), unity_gain);
    EXPECT_EQ(gain_of_db(-6), 32846);   // 10^(-6/20) = 0.501187
    EXPECT_EQ(gain_of_db(6), 130762);   // 1.99526
    EXPECT_EQ(gain_of_db(20), 655360);  // 10
    EXPECT_EQ(gain_of_db(max_volume_db + 5), gain_of_db(max_volume_db));
    EXPECT_EQ(gain_of_db(min_volume_db - 5), gain_of_db(min_volume_db));
    EXPECT_EQ(gain_of_db(-60), 66);     // 0.001
}

TEST(Volume, ScalesRoundsAndClips) {
    struct Case {
        int db;
        std::vector<int16_t> in, out;
        bool clips;
    };
    const Case cases[] = {
        {0, {32767, -32768, 1, -1, 0}, {32767, -32768, 1, -1, 0}, false},
        {-6, {1000, -1000, 32767, -32768, 1, -1}, {501, -501, 16422, -16423, 1, -1}, false},
        {6, {1000, -1000, 16422, -16423}, {1995, -1995, 32766, -32768}, false},
        // 16423 x 1.99526 is 32768.3: clipped.
        {6, {1000, -1000, 16422, 16423, -16423, -16424}, {1995, -1995, 32766, 32767, -32768, -32768}, true},
        {20, {32767, -32768, 3276, -3277}, {32767, -32768, 32760, -32768}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        std::vector<int16_t> samples = c.in;
        EXPECT_EQ(apply_gain(samples.data(), samples.size(), gain_of_db(c.db)), c.clips);
        EXPECT_EQ(samples, c.out);
    }
}

void write_text(const std::string& path, const std::string& text) {
    test::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Waits up to five seconds for the watch to say the file changed.
bool says_changed(FileWatch& watch) {
    for (int i = 0; i < 500; ++i) {
        if (watch.changed()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Looks for half a second: a watch that wrongly says "changed" says it by then.
bool stays_quiet(FileWatch& watch) {
    for (int i = 0; i < 50; ++i) {
        if (watch.changed()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(FileWatch, NoticesWritesAndReplacementsOfTheFileOnly) {
    for (const bool polling : {false, true}) {
        SCOPED_TRACE(polling ? "polling" : "inotify");
        test::TempDir dir;
        const std::string path = dir.file("song.zem");
        write_text(path, "first");
        FileWatch watch;
        ASSERT_TRUE(watch.open(path, polling));
        EXPECT_TRUE(stays_quiet(watch));
        write_text(dir.file("other.zem"), "another file in the folder");
        EXPECT_TRUE(stays_quiet(watch));
        // Written in place.
        write_text(path, "second, longer");
        EXPECT_TRUE(says_changed(watch));
        EXPECT_TRUE(stays_quiet(watch));
        // Replaced, as editors save: a new file renamed over the old one.
        write_text(dir.file("song.zem.new"), "third, longer still");
        ASSERT_EQ(std::rename(dir.file("song.zem.new").c_str(), path.c_str()), 0);
        EXPECT_TRUE(says_changed(watch));
        EXPECT_TRUE(stays_quiet(watch));
        // A renamed file of another name.
        ASSERT_EQ(std::rename(dir.file("other.zem").c_str(), dir.file("moved.zem").c_str()), 0);
        EXPECT_TRUE(stays_quiet(watch));
    }
}

TEST(TuneSources, ToldFromImages) {
    const std::string source = test::held_note_source("C-3");
    const std::vector<uint8_t> text(source.begin(), source.end());
    size_t builtin_length = 0;
    const unsigned char* builtin = zemplay_builtin_image(&builtin_length);
    const std::vector<uint8_t> image(builtin, builtin + builtin_length);
    const std::vector<uint8_t> classic_start{'K', 'R', 'O', 1, 0, 0};
    const std::vector<uint8_t> binary{0x00, 0x01, 0xFF, 'a'};
    const std::vector<uint8_t> one_line{'n', 'a', 'm', 'e'};
    struct Case {
        const char* path;
        std::vector<uint8_t> bytes;
        bool source;
    };
    const std::vector<uint8_t> empty;
    const Case cases[] = {
        {"song.zem", text, true},     {"song.txt", text, true},      {"SONG.ZEM", text, true},
        {"tune.img", image, false},   {"tune.zem", image, false},    {"tune", classic_start, false},
        {"odd.bin", binary, false},   {"odd.zem", binary, true},     {"empty.img", empty, false},
        {"zem", text, true},
        // Cut inside the magic, or text of one line: images to the reader, which refuses them.
        {"z.bin", {'Z'}, false},     {"zem.bin", {'Z', 'E', 'M'}, false}, {"kr.zem", {'K', 'R'}, false},
        {"one line", one_line, false}, {"zem source", {'Z', 'E', 'M', ' ', '\n'}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_tune_source(c.path, c.bytes), c.source);
    }
}

TEST(TuneSources, CompiledInMemoryAsZemcCompiles) {
    test::TempDir dir;
    const std::string good = test::held_note_source("E-3");
    write_text(dir.file("song.zem"), good);
    const LoadedTune loaded = load_tune(dir.file("song.zem").c_str());
    ASSERT_EQ(loaded.read, FileReadStatus::ok);
    EXPECT_TRUE(loaded.source);
    EXPECT_TRUE(loaded.compiled);
    EXPECT_EQ(loaded.messages, "");
    unsigned char* image = nullptr;
    size_t length = 0;
    ASSERT_EQ(zemplay_compile(good.data(), good.size(), nullptr, &image, &length, nullptr), ZEMPLAY_OK);
    EXPECT_EQ(loaded.image, std::vector<uint8_t>(image, image + length));
    zemplay_free(image);

    write_text(dir.file("broken.zem"), test::held_note_source("E-3", "bas"));
    const LoadedTune broken = load_tune(dir.file("broken.zem").c_str());
    EXPECT_TRUE(broken.source);
    EXPECT_FALSE(broken.compiled);
    EXPECT_TRUE(broken.image.empty());
    const std::string expected =
        dir.file("broken.zem") + ":" + std::to_string(test::held_note_instrument_line) + ": error: unknown instrument 'bas'";
    EXPECT_EQ(first_line(broken.messages), expected);
    EXPECT_EQ(broken.messages.back(), '\n');

    EXPECT_EQ(load_tune(dir.file("missing.zem").c_str()).read, FileReadStatus::cannot_open);
}

// The screen writes only the rows that changed, never past the screen's
// edge (the last column stays free), and after a change of size leaves no
// row of the old drawing behind.
TEST(Screen, DrawsChangedRowsWithinTheScreen) {
    Screen screen;
    test::ScreenModel model(40, 6);
    model.feed("\x1b[?1049h");  // what open() writes first
    const std::vector<ScreenRow> first = {{"heading", false}, {"row one", true}, {std::string(60, 'x'), false},
                                          {"", false}, {"", false}, {"status", false}};
    model.feed(screen.update(first, 40, 6));
    EXPECT_EQ(model.row(1), "row one");
    EXPECT_TRUE(model.highlighted(1));
    EXPECT_EQ(model.row(2), std::string(39, 'x'));
    EXPECT_EQ(screen.update(first, 40, 6), "") << "nothing changed, nothing is written";

    std::vector<ScreenRow> second = first;
    second[1] = {"row two", false};
    second[4] = {"new", true};
    const std::string bytes = screen.update(second, 40, 6);
    EXPECT_EQ(bytes.find("heading"), std::string::npos) << "an unchanged row was written again";
    model.feed(bytes);
    EXPECT_EQ(model.row(1), "row two");
    EXPECT_FALSE(model.highlighted(1));
    EXPECT_TRUE(model.highlighted(4));

    // Narrower and shorter: the terminal keeps what fits; the screen starts again.
    model.resize(20, 4);
    model.feed(screen.update(second, 20, 4));
    EXPECT_EQ(model.row(2), std::string(19, 'x'));
    EXPECT_EQ(model.row(3), "");  // row 4 of the rows given; "status" lies below the screen now
    EXPECT_EQ(model.count("status"), 0);
    EXPECT_EQ(model.outside, 0);
    EXPECT_EQ(model.unknown, 0);
}

// Steps as the tune language writes them.
TEST(Views, StepText) {
    struct Case {
        zemplay_step step;
        const char* text;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, "--- .. ... ..."},
        {{3, 0, 1, 1, 0xC, 0x40, 0x7, 0xF0}, "C-1 01 C40 7F0"},
        {{3, 12, 25, 0, 0, 0x05, 0, 0}, "C-3 .. 005 ..."},
        {{3, 0, 60, 64, 0xF, 0x03, 0xE, 0xD2}, "B-5 64 F03 ED2"},
        {{3, 0, 14, 12, 0, 0, 0x3, 0}, "C#2 12 ... 300"},
    };
    for (const Case& c : cases) EXPECT_EQ(step_text(c.step), c.text);
}

// 16 voices in 80 columns: as many whole columns as fit, the window moved
// by the first voice shown and kept within the song's voices, the row
// heard in the middle and highlighted.
TEST(Views, PatternFitsTheWidth) {
    std::string source = "channels 16\nrows 8\n\ninstrument 1 tone \"tone\"\n  volume 64\n  00: +0 saw\nend\n\n"
                         "track 1\n  00: C-3 tone C40\n  01: D-3\nend\n\npositions\n ";
    for (int v = 0; v < 16; ++v) source += " 1";
    source += "\nend\n";
    unsigned char* image = nullptr;
    size_t length = 0;
    ASSERT_EQ(zemplay_compile(source.data(), source.size(), nullptr, &image, &length, nullptr), ZEMPLAY_OK);
    zemplay_song* song = zemplay_song_open(image, length, 2, nullptr);
    ASSERT_NE(song, nullptr);
    for (const int first : {0, 7, 15}) {
        SCOPED_TRACE(first);
        PatternPlace place;
        place.row = 1;
        place.first_voice = first;
        place.width = 80;
        place.height = 8;
        const std::vector<ScreenRow> rows = pattern_rows(song, place);
        ASSERT_EQ(rows.size(), size_t{8});
        const int shown_from = std::min(first, 16 - 5) + 1;
        EXPECT_NE(rows[0].text.find("voices " + std::to_string(shown_from) + "-" + std::to_string(shown_from + 4) + " of 16"),
                  std::string::npos)
            << rows[0].text;
        for (const ScreenRow& r : rows) EXPECT_LE(r.text.size(), size_t{79}) << r.text;
        // Rows 0..7 with the heard row 1 in the middle of 6: -1, 0, 1 (highlighted), 2, 3, 4.
        EXPECT_EQ(rows[2].text, "");
        EXPECT_EQ(rows[3].text, "00 C-3 01 C40 ... C-3 01 C40 ... C-3 01 C40 ... C-3 01 C40 ... C-3 01 C40 ...");
        EXPECT_TRUE(rows[4].highlighted);
        EXPECT_EQ(rows[4].text.substr(0, 18), "01 D-3 .. ... ... ");
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const ScreenRow& r) { return r.highlighted; }), 1);
    }
    zemplay_song_close(song);
    zemplay_free(image);
}

}  // namespace
}  // namespace zemplay
