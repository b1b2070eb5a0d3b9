// Malformed tune images: one table of images that are wrong in each way the
// readers must catch, each with what opening it prints and whether a tune
// comes out (and if so, the value the reader clamped). The same table runs
// through `zemplay --tune F --info` for the exit status. A sweep cuts both
// formats at every length, so every section is also cut at every byte.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image_builder.h"
#include "synth/tables.h"
#include "test_util.h"
#include "tune/tune_open.h"

namespace zemplay {
namespace {

using test::Bytes;
using test::ClassicImage;
using test::ExtendedImage;
using test::RawInstrument;

using test::SongPtr;

// A small but complete extended image: 2 positions of 4 channels, one
// subsong, two stored tracks of 2 rows (full and empty steps), two
// instruments with programs, and names. Its sections end at:
constexpr size_t ext_header_end = 16, ext_subsongs_end = 18, ext_positions_end = 34, ext_tracks_end = 46,
                 ext_instrument1_end = 68, ext_program1_end = 78, ext_programs_end = 105;
// The section offsets above are tied to the exact sizes chosen here, so a longer list, program or
// track moves every later offset, and the cuts and patched bytes then hit the wrong section. With
// 2 positions of 4 channels at 2 bytes a channel, the position list is 16 bytes and runs from 18
// to 34.
ExtendedImage base_extended() {
    ExtendedImage x;
    x.positions = 2;
    x.track_length = 2;
    // This is the highest track number, not a count: tracks 0 and 1 are both stored, which is why
    // there are four steps below.
    x.track_count = 1;
    x.subsongs = {1};
    // A full step takes five bytes and an empty one the single byte 0x3F, so the four steps are 5
    // + 1 + 1 + 5 = 12 bytes, from 34 to 46. A cut 3 bytes into this section therefore falls
    // inside the first full step.
    x.track_bytes = {0x18, 1, 0x00, 0, 0, 0x3F, 0x3F, 0x19, 2, 0xF0, 3, 0};
    x.instruments = {RawInstrument{}, RawInstrument{}};
    // Two entries of five bytes: after a 22-byte instrument header, which ends at 68, this program
    // ends at 78. The next header and its single entry end at 78 + 22 + 5 = 105.
    x.instruments[0].program = {0, 0x08, 0x19, 0, 0, 3, 0x11, 0x00, 9, 0};
    x.instruments[1].program = {0, 0x0A, 0x00, 0, 0};
    x.names = test::names_of({"base tune", "one", "two"});
    return x;
}

// The same for the classic format (four-byte program entries, 3-byte steps).
constexpr size_t classic_header_end = 14, classic_subsongs_end = 16, classic_positions_end = 32,
                 classic_tracks_end = 44, classic_instrument1_end = 66, classic_programs_end = 96 + 4;
// Mirrors the extended image, so that the same faults can be tried on both formats. The track
// bytes are not set here; two tracks of two 3-byte steps fill the 12 bytes from 32 to 44.
ClassicImage base_classic() {
    ClassicImage x;
    x.positions = 2;
    x.track_length = 2;
    x.track_count = 1;
    x.subsongs = {1};
    x.instruments = {RawInstrument{}, RawInstrument{}};
    // Two entries of four bytes end at 66 + 8 = 74; the second header brings that to 96 and its
    // one entry to 100, the "96 + 4" above.
    x.instruments[0].program = {0x04, 0x80, 0, 0, 0x08, 0x00, 9, 0};
    x.instruments[1].program = {0x01, 0x00, 0, 0};
    x.names = test::names_of({"base tune", "one", "two"});
    return x;
}

// Keeps the first `length` bytes. The length must not exceed the image's size, since the end
// iterator is computed without a check.
Bytes cut(const Bytes& image, size_t length) { return Bytes(image.begin(), image.begin() + length); }
// Patches one byte of a finished image, so no other field follows the change: a raised count still
// has only the old data behind it. `image` is a copy, which lets the calls nest and leaves the
// shared base images untouched; `at` must lie inside it.
Bytes with(Bytes image, size_t at, uint8_t value) {
    image[at] = value;
    return image;
}
// Alters the description before the bytes are built, unlike with(), so a change may resize a list
// and shift what follows. Callers name the type, as in changed<X>, because Image cannot be deduced
// from a lambda passed for the std::function parameter.
template <typename Image>
Bytes changed(Image x, const std::function<void(Image&)>& change) {
    change(x);
    return x.build();
}

// `clamped` does two jobs: being null or not says whether the image must be refused or opened, and
// when set it checks the tune that comes out. A row for an image that opens therefore needs a
// check, however small.
struct Case {
    const char* what;
    Bytes image;
    const char* printed;                        // what the readers print
    std::function<bool(const Song&)> clamped;  // null: no tune may come out
};

// The table is built on the first call and then kept, so both tests that walk it see the same rows
// and the images are built once.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = [] {
        const Bytes ext = base_extended().build();
        const Bytes classic = base_classic().build();
        // Well over the 127 characters that a name keeps, so the cut is certain to happen.
        const std::string long_name(300, 'n');
        // The rows keep this pointer after the lambda that builds them has returned, which works
        // because it points to a string literal. A pointer into a local std::string would dangle.
        const char* invalid = "Invalid file.\n";
        using X = ExtendedImage;
        using C = ClassicImage;
        // The `clamped` lambdas outlive this function's locals, so they capture nothing and spell
        // out their expected values again. The lambdas given to changed() may capture `long_name`
        // by reference because they run before it returns.
        return std::vector<Case>{
            // Cut inside every section.
            {"empty file", {}, invalid, nullptr},
            {"three bytes of magic", cut(ext, 3), invalid, nullptr},
            {"extended header cut", cut(ext, ext_header_end - 1), invalid, nullptr},
            {"extended subsong list cut", cut(ext, ext_subsongs_end - 1), invalid, nullptr},
            {"extended position list cut", cut(ext, ext_positions_end - 3), invalid, nullptr},
            {"extended full step cut", cut(ext, ext_positions_end + 3), invalid, nullptr},
            {"extended tracks end before the last step", cut(ext, ext_tracks_end - 1), invalid, nullptr},
            {"extended instrument header cut", cut(ext, ext_instrument1_end - 1), invalid, nullptr},
            {"extended program entry cut", cut(ext, ext_program1_end - 2), invalid, nullptr},
            {"extended last program byte missing", cut(ext, ext_programs_end - 1), invalid, nullptr},
            {"classic header cut", cut(classic, classic_header_end - 1), invalid, nullptr},
            {"classic subsong list cut", cut(classic, classic_subsongs_end - 1), invalid, nullptr},
            {"classic position list cut", cut(classic, classic_positions_end - 1), invalid, nullptr},
            {"classic tracks cut", cut(classic, classic_tracks_end - 2), invalid, nullptr},
            {"classic instrument header cut", cut(classic, classic_instrument1_end - 5), invalid, nullptr},
            {"classic last program byte missing", cut(classic, classic_programs_end - 1), invalid, nullptr},
            // Magic and version bytes.
            {"magic ZEN", with(ext, 2, 'N'), invalid, nullptr},
            {"magic in lower case", with(with(with(ext, 0, 'z'), 1, 'e'), 2, 'm'), invalid, nullptr},
            {"extended version 2", with(ext, 3, 2), invalid, nullptr},
            {"extended version 255", with(ext, 3, 255), invalid, nullptr},
            {"classic version 3", with(classic, 3, 3), invalid, nullptr},
            {"64 bytes of 'A'", Bytes(64, 'A'), invalid, nullptr},
            // Counts out of range: the three values, then the line.
            {"extended 1001 positions", changed<X>(base_extended(), [](X& x) { x.positions = 1001; }),
             "1001,2,2\nInvalid file.\n", nullptr},
            {"extended 4095 positions", changed<X>(base_extended(), [](X& x) { x.positions = 4095; }),
             "4095,2,2\nInvalid file.\n", nullptr},
            {"extended track length 65", changed<X>(base_extended(), [](X& x) { x.track_length = 65; }),
             "2,65,2\nInvalid file.\n", nullptr},
            {"extended 65 instruments", changed<X>(base_extended(), [](X& x) { x.instrument_count = 65; }),
             "2,2,65\nInvalid file.\n", nullptr},
            {"extended 65 instruments, the other counts at their largest",
             changed<X>(ExtendedImage{}, [](X& x) { x.positions = 1000, x.track_length = 64, x.instruments.resize(65); }),
             "1000,64,65\nInvalid file.\n", nullptr},
            {"extended all three out of range",
             changed<X>(base_extended(), [](X& x) { x.positions = 2000, x.track_length = 255, x.instrument_count = 255; }),
             "2000,255,255\nInvalid file.\n", nullptr},
            {"classic 1001 positions", changed<C>(base_classic(), [](C& x) { x.positions = 1001; }),
             "1001,2,2\nInvalid file.\n", nullptr},
            {"classic track length 65", changed<C>(base_classic(), [](C& x) { x.track_length = 65; }),
             "2,65,2\nInvalid file.\n", nullptr},
            {"classic 65 instruments", changed<C>(base_classic(), [](C& x) { x.instrument_count = 65; }),
             "2,2,65\nInvalid file.\n", nullptr},
            {"extended track count 255 with two tracks stored",
             changed<X>(base_extended(), [](X& x) { x.track_count = 255; }), invalid, nullptr},
            {"classic subsong count 255 with one stored",
             with(classic, 13, 255), invalid, nullptr},
            {"extended instrument count 64 with two stored", with(ext, 12, 64), invalid, nullptr},
            // Channels and stereo.
            {"17 channels", changed<X>(base_extended(), [](X& x) { x.channel_field = 13; }), invalid, nullptr},
            {"67 channels", changed<X>(base_extended(), [](X& x) { x.channel_field = 63; }), invalid, nullptr},
            {"stereo byte 5", with(ext, 15, 5), invalid, nullptr},
            {"stereo byte 255", with(ext, 15, 255), invalid, nullptr},
            // No positions.
            {"extended without positions", changed<X>(base_extended(), [](X& x) { x.positions = 0; }), invalid,
             nullptr},
            {"classic without positions", changed<C>(base_classic(), [](C& x) { x.positions = 0; }), invalid,
             nullptr},
            // Names: cut to 127 characters, taken up to the end when unterminated.
            {"tune name of 300 characters",
             changed<X>(base_extended(), [&](X& x) { x.names = test::names_of({long_name, "one", "two"}); }), "",
             [](const Song& t) {
                 // The second half matters as much as the first: "one" comes out whole only if the
                 // reader skips the rest of the long name up to its terminator, instead of
                 // starting the next name at character 128.
                 return std::string(t.name) == std::string(127, 'n') && std::string(t.instruments[1].name) == "one";
             }},
            {"instrument name of 300 characters",
             changed<C>(base_classic(), [&](C& x) { x.names = test::names_of({"tune", long_name, "two"}); }), "",
             [](const Song& t) {
                 // Stored instruments are numbered from 1, so the long name belongs to instrument
                 // 1, and instrument 2 shows that reading went on at the right place after it.
                 return std::string(t.instruments[1].name) == std::string(127, 'n') &&
                        std::string(t.instruments[2].name) == "two";
             }},
            {"unterminated tune name", cut(ext, ext_programs_end + 4), "",
             [](const Song& t) { return std::string(t.name) == "base" && t.instruments[1].name[0] == 0; }},
            {"unterminated instrument name", cut(classic, classic_programs_end + 10 + 2), "",
             [](const Song& t) {
                 // The cut keeps the 10 bytes of "base tune" with its terminator and then 2 more,
                 // so instrument 1 is left with "on" and instrument 2 with no bytes at all.
                 return std::string(t.instruments[1].name) == "on" && t.instruments[2].name[0] == 0;
             }},
            {"name offset past the end", changed<X>(base_extended(), [](X& x) { x.name_offset = 0xFFFF; }), "",
             [](const Song& t) { return t.name[0] == 0 && t.instruments[2].name[0] == 0; }},
            // Restart and subsong starts outside the position list.
            {"extended restart 1023 of 2", changed<X>(base_extended(), [](X& x) { x.restart = 1023; }), "",
             [](const Song& t) { return t.restart_position == 1; }},
            {"classic restart 65535 of 2", changed<C>(base_classic(), [](C& x) { x.restart = 65535; }), "",
             [](const Song& t) { return t.restart_position == 1; }},
            {"extended subsong starts 2 and 65535 of 2",
             changed<X>(base_extended(), [](X& x) { x.subsongs = {1, 2, 65535}; }), "",
             [](const Song& t) {
                 // Valid starts are 0 and 1 here. A start out of range becomes 0, whereas the
                 // restart position in the rows above becomes 1, and the entry is not dropped: the
                 // count stays 3 and the valid first start keeps its place.
                 return t.subsong_count == 3 && t.subsong_positions[0] == 1 && t.subsong_positions[1] == 0 &&
                        t.subsong_positions[2] == 0;
             }},
            {"classic subsong start 300 of 2", changed<C>(base_classic(), [](C& x) { x.subsongs = {300, 1}; }), "",
             [](const Song& t) { return t.subsong_positions[0] == 0 && t.subsong_positions[1] == 1; }},
            // Wave lengths 6 and 7 play as 5; program waveforms 5 to 7 keep the current one.
            {"extended wave length 6", with(ext, ext_tracks_end + 1, 6), "",
             [](const Song& t) { return t.instruments[1].wave_length == 5; }},
            {"extended wave length 7 with filter speed bits", with(ext, ext_tracks_end + 1, 0xFF), "",
             [](const Song& t) { return t.instruments[1].wave_length == 5 && t.instruments[1].filter_speed == 31; }},
            {"classic wave length 7", with(classic, classic_tracks_end + 1, 7), "",
             [](const Song& t) { return t.instruments[1].wave_length == 5; }},
            {"extended program waveforms 5, 6, 7",
             changed<X>(base_extended(),
                        [](X& x) { x.instruments[0].program = {0, 5, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0x7F, 0, 0, 0}; }),
             "",
             [](const Song& t) {
                 // The waveform is the low three bits of an entry's second byte. The last entry
                 // has 0x7F there: waveform 7 is replaced by 0, while the four bits above it must
                 // still give command 15, so the replacement may not touch its neighbours.
                 const ProgramEntry* p = t.instruments[1].program;
                 return p[0].waveform == 0 && p[1].waveform == 0 && p[2].waveform == 0 && p[2].command[1] == 15;
             }},
            {"classic program waveforms 5, 6, 7",
             changed<C>(base_classic(),
                        [](C& x) { x.instruments[0].program = {0x02, 0x80, 0, 0, 0x03, 0x00, 0, 0, 0x03, 0x80, 0, 0}; }),
             "",
             [](const Song& t) {
                 // In this format the waveform straddles two bytes, at bits 7 to 9 of the first
                 // two read as one big-endian number: 0x0280 >> 7 is 5, 0x0300 >> 7 is 6 and
                 // 0x0380 >> 7 is 7.
                 const ProgramEntry* p = t.instruments[1].program;
                 return p[0].waveform == 0 && p[1].waveform == 0 && p[2].waveform == 0;
             }},
            // The largest counts and every version open.
            {"extended 1000 positions, 64 rows, 64 instruments",
             changed<X>(ExtendedImage{}, [](X& x) { x.positions = 1000, x.track_length = 64, x.instruments.resize(64); }),
             "",
             [](const Song& t) {
                 // Together with the refused rows for 1001, 65 and 65, this pins each limit from
                 // both sides.
                 return t.position_count == 1000 && t.track_length == 64 && t.instrument_count == 64;
             }},
            {"extended version 1", with(ext, 3, 1), "", [](const Song& t) { return t.version == 1; }},
            {"classic version 0", with(classic, 3, 0), "", [](const Song& t) { return t.format_version == 0; }},
            {"classic version 2", with(classic, 3, 2), "", [](const Song& t) { return t.format_version == 2; }},
            // The untouched images open.
            {"the extended base image", ext, "", [](const Song& t) { return t.channel_count == 4; }},
            {"the classic base image", classic, "", [](const Song& t) { return t.channel_count == 4; }},
            {"16 channels", changed<X>(base_extended(), [](X& x) { x.channel_field = 12; }), "",
             [](const Song& t) { return t.channel_count == 16; }},
        };
    }();
    return table;
}

class MalformedImages : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, so the tables are ready whenever a test opens
    // an image in this process. The command-line test starts a separate process, which does not
    // share them.
    static void SetUpTestSuite() { build_tables(); }

    // Returns a null pointer when the readers refuse the image, and puts what they printed into
    // `printed`, so one call yields both things the tests compare.
    static SongPtr open(const Bytes& image, std::string& printed) { return test::open_image_reporting(image, printed); }
};

TEST_F(MalformedImages, ReadersPrintTheLinesAndGiveNoTuneOrAClampedOne) {
    for (const Case& c : cases()) {
        std::string printed;
        SongPtr t = open(c.image, printed);
        // Compared for both outcomes. The rows that open expect an empty string, so clamping a
        // value has to happen without a message.
        EXPECT_EQ(printed, c.printed) << c.what;
        if (!c.clamped) {
            EXPECT_FALSE(t) << c.what << ": no tune may come out";
            continue;
        }
        // An assertion, not an expectation, because the next line dereferences the tune. A failure
        // here ends the whole test, so later rows are not tried.
        ASSERT_TRUE(t) << c.what;
        EXPECT_TRUE(c.clamped(*t)) << c.what;
    }
}

TEST_F(MalformedImages, CommandLineExitStatus) {
    test::TempDir dir;
    for (const Case& c : cases()) {
        // The same three files serve every row: the tune is written anew and the shell's
        // redirections truncate the other two, so a row sees only its own output.
        const std::string tune = dir.file("tune.img"), out = dir.file("out.txt"), err = dir.file("err.txt");
        test::write_file(tune, c.image);
        // The single quotes keep paths with spaces in one piece for the shell. The two streams go
        // to separate files so that the checks below can tell which one a message went to.
        const int status = test::run_command("'" ZEMPLAY_BINARY "' --tune '" + tune + "' --info >'" + out +
                                             "' 2>'" + err + "'");
        // For an image that opens, only the exit status is compared; standard output then holds
        // the tune's information, not the empty string in `printed`.
        if (c.clamped) {
            EXPECT_EQ(status, 0) << c.what;
            continue;
        }
        EXPECT_EQ(status, 1) << c.what;
        EXPECT_EQ(test::read_text(out), c.printed) << c.what;
        // The refusal lines belong on standard output, so anything on standard error fails the
        // row.
        EXPECT_TRUE(test::read_file(err).empty()) << c.what;
    }
}

// Cutting an image anywhere before the end of its last program entry loses a
// part the tune needs; cutting it in the names only loses names.
TEST_F(MalformedImages, EveryCutIsCaught) {
    struct Format {
        const char* name;
        Bytes image;
        // The shortest length that must still open: 105 bytes for the extended image and 100 for
        // the classic one.
        size_t programs_end;
    };
    const Format formats[] = {{"extended", base_extended().build(), ext_programs_end},
                              {"classic", base_classic().build(), classic_programs_end}};
    for (const Format& f : formats) {
        // Starts at the empty image and stops one byte short of the full one, which the table's
        // base image rows already cover.
        for (size_t length = 0; length < f.image.size(); ++length) {
            std::string printed;
            SongPtr t = open(cut(f.image, length), printed);
            if (length < f.programs_end) {
                EXPECT_FALSE(t) << f.name << " cut to " << length;
                // The line stands alone, without the three values, because the base images' counts
                // are all within range; a cut must not be reported as a bad count.
                EXPECT_EQ(printed, "Invalid file.\n") << f.name << " cut to " << length;
            } else {
                // This includes a cut exactly at the end of the programs, where not one byte of
                // the names is left.
                EXPECT_TRUE(t) << f.name << " cut to " << length;
                EXPECT_EQ(printed, "") << f.name << " cut to " << length;
            }
        }
    }
}

}  // namespace
}  // namespace zemplay
