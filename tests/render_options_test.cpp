// Renderings shaped by --loops, --start and --fade, the lengths --info shows,
// and the formats other than WAV, read back with the sound file library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "test_util.h"
#include "tune_fixture.h"
#include "zemplay/zemplay.h"

#ifdef ZEMPLAY_SOUND_FILES
#include <sndfile.h>
#endif

namespace zemplay {
namespace {

using Bytes = std::vector<uint8_t>;

class RenderOptions : public ::testing::Test {
protected:
    // Runs zemplay in the temporary folder; gives the exit status.
    int run(const std::string& args) {
        return test::run_command("cd '" + dir.path() + "' && '" ZEMPLAY_BINARY "' " + args + " >'" + dir.file("out") +
                                 "' 2>'" + dir.file("err") + "'");
    }
    std::string text(const std::string& name) {
        const Bytes b = test::read_file(dir.file(name));
        return {b.begin(), b.end()};
    }
    // The samples of a WAV that run() wrote.
    std::vector<int16_t> samples(const std::string& name) {
        const Bytes wav = test::read_file(dir.file(name));
        EXPECT_GE(wav.size(), 44u) << name;
        std::vector<int16_t> s(wav.size() < 44 ? 0 : (wav.size() - 44) / 2);
        if (!s.empty()) std::memcpy(s.data(), wav.data() + 44, s.size() * 2);
        return s;
    }
    std::string save(const std::string& name, const Bytes& bytes) {
        test::write_file(dir.file(name), bytes);
        return dir.file(name);
    }
    test::TempDir dir;
};

TEST_F(RenderOptions, LoopsTwiceIsLengthPlusTheLoopOfTheEndlessStream) {
    ASSERT_EQ(run("--loops 2 twice.wav"), 0) << text("err");
    ASSERT_EQ(run("-l 320 long.wav"), 0) << text("err");
    const std::vector<int16_t> twice = samples("twice.wav"), endless = samples("long.wav");
    const size_t frames = 7451136 + (7451136 - 1354752);  // 168.96 s, then again from 30.72 s
    ASSERT_EQ(twice.size(), 2 * frames);
    EXPECT_TRUE(std::equal(twice.begin(), twice.end(), endless.begin()));
}

// Every rate and speed multiplier: a rendering from --start is the tail of
// one from the beginning, from frame round(T x rate) on; --loops still ends
// where it would have ended from the beginning.
TEST_F(RenderOptions, StartGivesTheTailOfARenderingFromTheBeginning) {
    for (uint8_t m = 1; m <= 4; ++m) {
        save("tune.img", test::builtin_image_at_speed(m));
        for (unsigned rate : {8000u, 22050u, 44100u, 48000u, 192000u}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, multiplier " + std::to_string(m));
            const std::string common = "-t tune.img -r " + std::to_string(rate) + " ";
            ASSERT_EQ(run(common + "-l 4 whole.wav"), 0) << text("err");
            ASSERT_EQ(run(common + "--start 1:01.5 -l 4 tail.wav"), 0) << text("err");
            const std::vector<int16_t> whole = samples("whole.wav"), tail = samples("tail.wav");
            // --start 1:01.5 is past the 4 s: compare with 4 s rendered from 61.5 s by seconds alone.
            ASSERT_EQ(run(common + "-l 66 long.wav"), 0) << text("err");
            const std::vector<int16_t> longer = samples("long.wav");
            const auto first = static_cast<size_t>(std::llround(61.5 * rate));
            ASSERT_EQ(tail.size(), whole.size()) << "--seconds counts from the start";
            ASSERT_LE(2 * first + tail.size(), longer.size());
            EXPECT_TRUE(std::equal(tail.begin(), tail.end(), longer.begin() + static_cast<long>(2 * first)));
        }
    }
    // --loops from a start ends where it ends from the beginning.
    ASSERT_EQ(run("--loops 1 once.wav"), 0) << text("err");
    ASSERT_EQ(run("--loops 1 --start 2:00 late.wav"), 0) << text("err");
    const std::vector<int16_t> once = samples("once.wav"), late = samples("late.wav");
    const size_t first = 120 * 44100;
    ASSERT_EQ(late.size(), once.size() - 2 * first);
    EXPECT_TRUE(std::equal(late.begin(), late.end(), once.begin() + static_cast<long>(2 * first)));
}

// A long rendering into a file is made in two halves at once where there are
// two cores, each half by a player of its own; standard output is always
// written in one go. Both give the same bytes, whatever the span, rate,
// speed and fade, and at an odd number of frames.
TEST_F(RenderOptions, AFileRenderedInHalvesEqualsTheStreamInOneGo) {
    save("tune.img", test::builtin_image_at_speed(3));
    const char* cases[] = {
        "-l 30",
        "--start 0:07.25 -l 25 --fade 3",
        "-t tune.img -r 22050 --loops 1 --fade 1.5",
        "-t tune.img -r 8000 --start 1:00 -l 13",
    };
    for (const char* options : cases) {
        SCOPED_TRACE(options);
        ASSERT_EQ(run(std::string(options) + " -"), 0) << text("err");
        const Bytes streamed = test::read_file(dir.file("out"));
        ASSERT_EQ(run(std::string(options) + " file.wav"), 0) << text("err");
        const Bytes filed = test::read_file(dir.file("file.wav"));
        ASSERT_GT(filed.size(), 44u + 10u * 8000 * 4);
        EXPECT_TRUE(filed == streamed) << filed.size() << " bytes against " << streamed.size();
    }
}

TEST_F(RenderOptions, FadeScalesTheLastSecondsOfWhatIsRendered) {
    ASSERT_EQ(run("-l 10 plain.wav"), 0) << text("err");
    ASSERT_EQ(run("-l 10 --fade 2.5 faded.wav"), 0) << text("err");
    const std::vector<int16_t> plain = samples("plain.wav"), faded = samples("faded.wav");
    ASSERT_EQ(plain.size(), faded.size());
    const int64_t end = static_cast<int64_t>(plain.size() / 2), fade = 110250;
    for (int64_t f = 0; f < end; ++f)
        for (int side = 0; side < 2; ++side) {
            const int64_t s = plain[static_cast<size_t>(2 * f + side)];
            const int64_t expected = f < end - fade ? s : s * (end - f) / fade;
            ASSERT_EQ(faded[static_cast<size_t>(2 * f + side)], expected) << "frame " << f;
        }
}

// The tutorial's jingle without the C50 that cuts it: its bass and arpeggio
// sound on after the song stops on its held row at 2.90 s, until 7.80 s.
// --info gives that tail, and --loops plays it: the endless stream up to
// the frame from which it is silent.
TEST_F(RenderOptions, LoopsLetASongThatStopsOnAHeldRowRingOut) {
    std::string source = test::read_text(ZEMPLAY_SOURCE_DIR "/tunes/examples/tutorial.zem");
    const size_t cut = source.find("F00 C50");
    ASSERT_NE(cut, std::string::npos);
    source.replace(cut, 7, "F00");
    save("rings.zem", Bytes(source.begin(), source.end()));
    ASSERT_EQ(run("-i -t rings.zem"), 0) << text("err");
    EXPECT_NE(text("out").find("Subsong 1: 0:02.90, loops to 0:02.88, rings out for 0:04.90\n"), std::string::npos)
        << text("out");
    EXPECT_NE(text("out").find("Length: 0:30.72, loops to 0:15.36\n"), std::string::npos) << "a loop: no tail";
    ASSERT_EQ(run("-i --json -t rings.zem"), 0) << text("err");
    EXPECT_NE(text("out").find("\"ring_out_frames\":0,\"ring_out_seconds\":0},{\"frames\":127890,"
                               "\"loop_start_frames\":127008,\"seconds\":2.9,\"loop_start_seconds\":2.88,"
                               "\"ring_out_frames\":216090,\"ring_out_seconds\":4.9}"),
              std::string::npos)
        << text("out");

    ASSERT_EQ(run("-t rings.zem -s 1 --loops 1 rung.wav"), 0) << text("err");
    ASSERT_EQ(run("-t rings.zem -s 1 -l 9 endless.wav"), 0) << text("err");
    const std::vector<int16_t> rung = samples("rung.wav"), endless = samples("endless.wav");
    EXPECT_EQ(rung.size(), 2u * 7800 * 441 / 10);  // 7.80 s at 44,100 Hz
    ASSERT_LE(rung.size(), endless.size());
    EXPECT_TRUE(std::equal(rung.begin(), rung.end(), endless.begin()));
    EXPECT_TRUE(std::all_of(endless.begin() + static_cast<std::ptrdiff_t>(rung.size()), endless.end(),
                            [](int16_t s) { return s == 0; }))
        << "silent after";
}

TEST_F(RenderOptions, InfoAndJsonGiveEachSubsongsLength) {
    ASSERT_EQ(run("-i"), 0);
    const std::string info = text("out");
    EXPECT_NE(info.find("===========\nLength: 2:48.96, loops to 0:30.72\nSubsong 1: 2:18.24, loops to 0:00.00\n"),
              std::string::npos)
        << info;
    ASSERT_EQ(run("-i --json -r 48000"), 0);
    EXPECT_NE(text("out").find("\"subsong_lengths\":[{\"frames\":8110080,\"loop_start_frames\":1474560,\"seconds\":"
                               "168.96,\"loop_start_seconds\":30.72,\"ring_out_frames\":0,\"ring_out_seconds\":0},"
                               "{\"frames\":6635520,"),
              std::string::npos)
        << text("out");

    // A tempo 0 set between rows: the song has no length.
    test::TuneRecipe stuck;
    stuck.positions = {test::uniform_position(0), test::uniform_position(0)};
    stuck.tracks = {{}, {{}, test::fx2(0xE, 0xD3, 0xF, 0x00)}};
    stuck.positions[0].tracks = {1};
    save("stuck.img", test::build_image(stuck));
    ASSERT_EQ(run("-i -t stuck.img"), 0);
    EXPECT_NE(text("out").find("Length: none (stuck)\n"), std::string::npos) << text("out");
    ASSERT_EQ(run("-i --json -t stuck.img"), 0);
    EXPECT_NE(text("out").find("\"subsong_lengths\":[null]"), std::string::npos) << text("out");
    EXPECT_EQ(run("--loops 1 -t stuck.img out.wav"), 1);
    EXPECT_EQ(text("err"), "zemplay: the song never reaches a new row, so it has no length to play 1 times\n");
    EXPECT_FALSE(std::ifstream(dir.file("out.wav")).good()) << "nothing written";
}

TEST_F(RenderOptions, UsageErrors) {
    struct Case {
        const char* args;
        const char* error_start;
    };
    for (const Case c : {Case{"--loops 2 -l 10 out.wav", "zemplay: --loops and --seconds do not go together\n"},
                         Case{"--loops 0 out.wav", "zemplay: --loops 0 plays without end; a rendering needs an end\n"},
                         Case{"--loops x out.wav", "zemplay: --loops: not a number of times (0: forever): 'x'\n"},
                         Case{"--start 1:75 out.wav", "zemplay: --start: not a time (95, 1:35 or 1:35.5): '1:75'\n"},
                         Case{"--fade -1 out.wav", "zemplay: --fade: not a length in seconds: '-1'\n"},
                         Case{"-l 1 -o out.xyz", "zemplay: 'out.xyz': unknown extension (known: wav, flac, ogg, "
                                                       "oga, opus, mp3, aiff, w64, rf64; or choose with --format)\n"},
                         Case{"--format mod out.wav", "zemplay: --format: unknown format 'mod' (known: wav, flac, "
                                                      "ogg, oga, opus, mp3, aiff, w64, rf64)\n"}}) {
        EXPECT_EQ(run(c.args), 2) << c.args;
        EXPECT_EQ(text("err").rfind(c.error_start, 0), 0u) << c.args << ": " << text("err");
        EXPECT_FALSE(std::ifstream(dir.file("out.wav")).good()) << c.args;
    }
}

// Sources rendered into a folder say what they say rendered one at a time
// (the compiler's warnings and the level check's, as zemc gives them), and
// an image says nothing.
TEST_F(RenderOptions, SourcesRenderedIntoAFolderGiveTheirWarnings) {
    std::string source = test::read_text(ZEMPLAY_SOURCE_DIR "/tunes/examples/tutorial.zem");
    const size_t wave = source.find("  wave 32\n");
    ASSERT_NE(wave, std::string::npos);
    source.erase(wave, 10);  // the first instrument sounds three octaves up: a warning
    test::write_file(dir.file("no-wave.zem"), Bytes(source.begin(), source.end()));
    test::write_file(dir.file("ring16.ext"), test::tune_image("ring16.ext"));
    ASSERT_EQ(run("-l 2 no-wave.zem alone.wav"), 0) << text("err");
    const std::string alone = text("err");
    ASSERT_NE(alone.find("no-wave.zem:"), std::string::npos) << alone;
    ASSERT_EQ(run("-l 2 no-wave.zem ring16.ext -j 2 -o many/"), 0) << text("err");
    EXPECT_EQ(text("err"), alone);
    EXPECT_TRUE(test::read_file(dir.file("many/no-wave.wav")) == test::read_file(dir.file("alone.wav")));
}

#ifdef ZEMPLAY_SOUND_FILES

struct Decoded {
    int rate = 0, channels = 0;
    std::vector<int16_t> samples;
};

Decoded decode(const std::string& path) {
    Decoded d;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return d;
    d.rate = info.samplerate;
    d.channels = info.channels;
    std::vector<int16_t> chunk(2 * 4096);
    for (sf_count_t n; (n = sf_readf_short(file, chunk.data(), 4096)) > 0;)
        d.samples.insert(d.samples.end(), chunk.begin(), chunk.begin() + 2 * n);
    sf_close(file);
    return d;
}

// How far a lossy decoding is from the samples: the RMS of the difference over
// the RMS of the samples, at the best alignment within a codec's delay.
double relative_error(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded) {
    double best = 1e9;
    for (long lag = -3000; lag <= 3000; lag += 1) {
        double diff = 0, power = 0;
        for (size_t f = 8000; f + 8000 < original.size() / 2; f += 7) {
            const long g = static_cast<long>(f) + lag;
            if (g < 0 || static_cast<size_t>(g) >= decoded.size() / 2) continue;
            for (int side = 0; side < 2; ++side) {
                const double a = original[2 * f + side], b = decoded[2 * static_cast<size_t>(g) + side];
                diff += (a - b) * (a - b);
                power += a * a;
            }
        }
        if (power > 0) best = std::min(best, std::sqrt(diff / power));
    }
    return best;
}

TEST_F(RenderOptions, OtherFormatsReadBackWithTheRightRateChannelsAndLength) {
    struct Case {
        const char* target;
        unsigned rate;
        bool lossless;
    };
    ASSERT_EQ(run("-l 4 reference.wav"), 0) << text("err");
    ASSERT_EQ(run("-l 4 -r 48000 reference48.wav"), 0) << text("err");
    const std::vector<int16_t> reference = samples("reference.wav"), reference48 = samples("reference48.wav");
    for (const Case c : {Case{"out.flac", 44100, true}, Case{"out.aiff", 44100, true}, Case{"out.w64", 44100, true},
                         Case{"out.rf64", 44100, true}, Case{"out.ogg", 44100, false}, Case{"out.oga", 44100, false},
                         Case{"out.mp3", 44100, false}, Case{"out.opus", 48000, false}}) {
        SCOPED_TRACE(c.target);
        ASSERT_EQ(run("-l 4 -r " + std::to_string(c.rate) + " " + c.target), 0) << text("err");
        const Decoded d = decode(dir.file(c.target));
        const std::vector<int16_t>& expected = c.rate == 48000 ? reference48 : reference;
        EXPECT_EQ(d.rate, static_cast<int>(c.rate));
        EXPECT_EQ(d.channels, 2);
        EXPECT_EQ(d.samples.size(), expected.size());
        if (c.lossless) {
            EXPECT_TRUE(d.samples == expected) << "a lossless format gives back exactly the samples";
            continue;
        }
        const double error = relative_error(expected, d.samples);
        std::printf("%s: relative RMS error %.4f, %zu frames for %zu\n", c.target, error, d.samples.size() / 2,
                    expected.size() / 2);
        EXPECT_LT(error, 0.2);
    }
    // --format chooses for a pipe; a format that cannot stream says so.
    auto piped = [&](const std::string& format) {
        return test::run_command("cd '" + dir.path() + "' && ( '" ZEMPLAY_BINARY "' -l 2 --format " + format +
                                 " - 2>err; echo $? >status ) | cat >piped." + format);
    };
    ASSERT_EQ(piped("ogg"), 0);
    EXPECT_EQ(text("status"), "0\n") << text("err");
    EXPECT_EQ(decode(dir.file("piped.ogg")).samples.size(), 2u * 2 * 44100);
    ASSERT_EQ(piped("aiff"), 0);
    EXPECT_EQ(text("status"), "1\n");
    EXPECT_EQ(text("err"), "zemplay: AIFF cannot be written into a pipe (its header is finished last): write it to a file, "
                           "or use --format wav or flac\n");
    // Opus has rates of its own: 48,000 Hz unless --rate says another it takes.
    ASSERT_EQ(run("-l 2 default-rate.opus"), 0) << text("err");
    EXPECT_EQ(decode(dir.file("default-rate.opus")).rate, 48000);
    EXPECT_EQ(run("-r 44100 -l 2 out.opus"), 2) << "Opus takes 48,000 Hz, not 44,100";
    EXPECT_NE(text("err").find("Opus is written at"), std::string::npos) << text("err");
}

// Many tunes into a folder, two at once: one file per tune, each the bytes
// a rendering of that tune alone gives, and a line per file.
TEST_F(RenderOptions, ManyTunesIntoAFolderEqualSingleRenderings) {
    const std::vector<std::string> names = {"speed4.ext", "classic.kro", "ring16.ext"};
    std::string tunes;
    for (const std::string& name : names) {
        test::write_file(dir.file(name), test::tune_image(name));
        tunes += name + " ";
    }
    for (const char* format : {"wav", "flac"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(run(tunes + "--format " + format + " -j 2 -o many/"), 0) << text("err");
        const std::string summary = text("out");
        for (const std::string& name : names) {
            const std::string stem = name.substr(0, name.find('.'));
            const std::string single = stem + "-single." + format;
            ASSERT_EQ(run(name + " " + single), 0) << text("err");
            const std::vector<uint8_t> alone = test::read_file(dir.file(single));
            ASSERT_FALSE(alone.empty());
            EXPECT_TRUE(test::read_file(dir.file("many/" + stem + "." + format)) == alone) << stem;
            EXPECT_NE(summary.find("many/" + stem + "." + format + "  "), std::string::npos) << summary;
        }
    }
}

// FLAC, Ogg, Opus and MP3 carry the song's name as their title and
// "zemplay VERSION" as the software, as ffprobe reads them.
TEST_F(RenderOptions, SoundFilesCarryTheTitle) {
    if (test::run_command("command -v ffprobe >/dev/null") != 0) {
        if (test::running_in_ci()) FAIL() << "ffprobe is missing (scripts/install-deps.sh installs ffmpeg)";
        GTEST_SKIP() << "ffprobe is missing (scripts/install-deps.sh installs ffmpeg)";
    }
    test::write_file(dir.file("ring16.ext"), test::tune_image("ring16.ext"));
    for (const char* target : {"t.flac", "t.ogg", "t.opus", "t.mp3"}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(run(std::string("-l 1 -t ring16.ext ") + target), 0) << text("err");
        ASSERT_EQ(test::run_command("cd '" + dir.path() + "' && ffprobe -v error -show_entries "
                                    "format_tags:stream_tags -of default=noprint_wrappers=1 " + target + " >tags"), 0);
        std::string tags = text("tags");
        for (char& c : tags) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(tags.find("title=sixteen ringing voices\n"), std::string::npos) << tags;
        EXPECT_NE(tags.find(std::string("=zemplay ") + zemplay_version()), std::string::npos) << tags;
    }
}

#endif

}  // namespace
}  // namespace zemplay
