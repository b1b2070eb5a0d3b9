// The tune language: what a source means, errors that name their line,
// warnings, how play moves through the positions, and print/compile round
// trips over built, repository and reference tunes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tune/tune_open.h"
#include "tune/tune_writer.h"
#include "tunelang/song_flow.h"
#include "tunelang/suggest.h"
#include "tunelang/tune_source.h"
#include "image_builder.h"
#include "prerequisites.h"
#include "tunelang/warnings.h"
#include "test_util.h"
#include "zemc_song_compare.h"

namespace zemplay {
namespace {

// A source that uses every construct of the language.
const char* const full_source = R"(; a comment line
name "All \"the\" parts\x7F"
version 1
channels 5
speed 2
rows 8
gain 42
stereo 3
restart second
subsong 1
subsong second

instrument 1 lead "Lead"   ; a comment after the header
  volume 40
  wave 16
  envelope 2 64  10 48  20  30 0
  filter 10 40 5
  square 8 28 3
  vibrato 16 6 3
  hardcut 2 release
  program_speed 2
  00: +0   sqr  width 16   sweep 0x11
  01: +12  ---  up 3       down 4
  02: =C-4 saw  ringtri +7 ringsaw =E-5
  --  noi  pan -48  pvol 32
  =-- tri  cvol 64  vol 10
  +62 ---  6 200    speed 4
  --  ---  ringsaw off  jump 1
end

instrument 3 kick
  program_speed 1
  00: =A-3 tri down 50
end

track 1
  00: C-3 lead C40 7F0
  01: ---
  02: D#4 3
  03: B-5 .. 308
  04: --- .. ... F06
  05: C-6 1 E44 ...
end

track 0
  C-1 kick
end

positions
  0 1 1+12 1-5 0
  second: 1 0 0 0 0
  02: 0 0 0 0 1+127
end
)";

struct Compiled {
    CompiledSource result;
    test::SongPtr song;  // owns result.song
    explicit Compiled(const std::string& text, const std::string& file = "test.zem")
        : result(compile_tune_source(text, file)), song(result.song) {}
    const Song& tune() const { return *song; }
};

std::string all_errors(const CompiledSource& c) {
    std::string out;
    for (const std::string& e : c.errors) out += e + "\n";
    return out;
}

TEST(TuneLanguage, SourceMeansWhatItSays) {
    Compiled c(full_source);
    ASSERT_NE(c.result.song, nullptr) << all_errors(c.result);
    const Song& t = c.tune();
    EXPECT_STREQ(t.name, "All \"the\" parts\x7F");
    EXPECT_EQ(t.version, 1);
    EXPECT_EQ(t.channel_count, 5);
    EXPECT_EQ(t.speed_multiplier, 2);
    EXPECT_EQ(t.track_length, 8);
    EXPECT_EQ(t.mix_gain, 107);
    EXPECT_EQ(t.channel_pan[1], 225);
    EXPECT_EQ(t.restart_position, 1);
    ASSERT_EQ(t.subsong_count, 2);
    EXPECT_EQ(t.subsong_positions[1], 1);
    EXPECT_EQ(t.position_count, 3);
    EXPECT_EQ(t.positions[0].transpose[2], 12);
    EXPECT_EQ(t.positions[0].transpose[3], -5);
    EXPECT_EQ(t.positions[2].transpose[4], 127);
    EXPECT_EQ(t.track_count, 1);
    EXPECT_EQ(t.instrument_count, 3);

    const Instrument& lead = t.instruments[1];
    EXPECT_STREQ(lead.name, "Lead");
    EXPECT_EQ(lead.wave_length, 2);
    EXPECT_EQ(lead.envelope.sustain_frames, 20);
    EXPECT_EQ(lead.filter_speed, 5);
    EXPECT_EQ(lead.hard_cut_frames, 2);
    EXPECT_EQ(lead.hard_cut_release, 1);
    ASSERT_EQ(lead.program_length, 7);
    const ProgramEntry* p = lead.program;
    EXPECT_EQ(p[0].note, 1);
    EXPECT_EQ(p[0].waveform, 3);
    EXPECT_EQ(p[0].param[1], 0x11);
    EXPECT_EQ(p[1].note, 13);
    EXPECT_EQ(p[1].waveform, 0);
    EXPECT_EQ(p[1].command[1], 2);
    EXPECT_EQ(p[2].fixed, 1);
    EXPECT_EQ(p[2].note, 37);
    EXPECT_EQ(p[2].param[0], 129 + 7);
    EXPECT_EQ(p[2].command[1], 8);
    EXPECT_EQ(p[2].param[1], 53);
    EXPECT_EQ(p[3].param[0], 256 - 48);
    EXPECT_EQ(p[3].param[1], 80 + 32);
    EXPECT_EQ(p[4].fixed, 1);
    EXPECT_EQ(p[4].note, 0);
    EXPECT_EQ(p[4].param[0], 160 + 64);
    EXPECT_EQ(p[5].note, 63);
    EXPECT_EQ(p[5].command[0], 6);
    EXPECT_EQ(p[6].param[0], 0);
    EXPECT_EQ(p[6].command[1], 5);

    EXPECT_EQ(t.instruments[2].volume, 0);  // a number nobody defined: a silent instrument
    EXPECT_EQ(t.instruments[3].volume, 64);

    const Step* row = t.tracks[1];
    EXPECT_EQ(row[0].note, 25);
    EXPECT_EQ(row[0].instrument, 1);
    EXPECT_EQ(row[0].effect, 12);
    EXPECT_EQ(row[0].effect_param, 0x40);
    EXPECT_EQ(row[0].effect2, 7);
    EXPECT_EQ(row[0].effect2_param, 0xF0);
    EXPECT_EQ(row[2].note, 40);
    EXPECT_EQ(row[2].instrument, 3);
    EXPECT_EQ(row[3].note, 60);
    EXPECT_EQ(row[3].instrument, 0);
    EXPECT_EQ(row[4].effect2, 15);
    EXPECT_EQ(row[5].note, 61);
    EXPECT_EQ(t.tracks[0][0].instrument, 3);
}

// The print is in the short form: no track row that holds nothing, and no
// empty fields at the end of a row.
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void expect_short_form(const std::string& text) {
    std::istringstream in(text);
    bool in_track = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("track ", 0) == 0) in_track = true;
        if (line == "end") in_track = false;
        if (!in_track) continue;
        const std::string row = line.substr(line.find_first_not_of(' '));  // "NN: NOTE ..."
        EXPECT_FALSE(row.size() == 7 && row.compare(2, 5, ": ---") == 0) << "an empty row: " << line;
        EXPECT_FALSE(ends_with(line, " ..") || ends_with(line, " ...")) << "an empty field at the end: " << line;
    }
}

// Printing a tune and compiling the print gives the same tune, and the
// writer makes the same image of both.
void expect_print_round_trip(const Song& tune, uint32_t size) {
    const std::string text = print_tune_source(tune, size);
    expect_short_form(text);
    Compiled again(text, "printed.zem");
    ASSERT_NE(again.result.song, nullptr) << all_errors(again.result) << text;
    EXPECT_EQ(test::song_difference(tune, again.tune()), "");
    EXPECT_EQ(again.result.image_size, size);
    std::vector<uint8_t> a, b;
    std::string error;
    ASSERT_TRUE(write_extended_image(tune, size, a, error)) << error;
    ASSERT_TRUE(write_extended_image(again.tune(), size, b, error)) << error;
    EXPECT_EQ(a, b);
}

TEST(TuneLanguage, PrintThenCompileGivesTheSameTune) {
    Compiled c(full_source);
    ASSERT_NE(c.result.song, nullptr) << all_errors(c.result);
    expect_print_round_trip(c.tune(), 0);
    expect_print_round_trip(c.tune(), 4000);
}

// The print is a source to go on editing: instruments by aliases made from
// their names, positions that take an insertion, no 'tracks' line that
// would refuse a new track; and it still compiles to the same tune.
TEST(TuneLanguage, PrintIsASourceToKeepEditing) {
    const std::string instruments =
        "instrument 1 a \"Lead: square\"\n wave 32\n envelope 1 64 0 64 0 0 0\n 00: +0 sqr\nend\n"
        "instrument 2 b \"lead (darker)\"\n wave 32\n envelope 1 64 0 64 0 0 0\n 00: +0 saw\nend\n"
        "instrument 3 c \"--\"\n wave 32\n envelope 1 64 0 64 0 0 0\n 00: +0 tri\nend\n";
    const struct {
        const char* what;
        std::string source;
        std::vector<std::string> lines;  // lines the print holds
        std::vector<std::string> absent;  // and does not
    } cases[] = {
        {"aliases from the names, unique; a name without a word keeps the number",
         "rows 4\n" + instruments + "track 1\n C-3 a\n D-3 b\n E-3 c\nend\npositions\n 1 0 0 0\n 1 0 0 0\nend\n",
         {"instrument 1 lead \"Lead: square\"", "instrument 2 lead_2 \"lead (darker)\"", "instrument 3 \"--\"",
          "  00: C-3 lead", "  01: D-3 lead_2", "  02: E-3 03", "  1       0       0       0      ; 00",
          "  1       0       0       0      ; 01"},
         {"tracks "}},
        {"a tracks line above the highest track is kept",
         "rows 4\ntracks 5\n" + instruments + "track 1\n C-3 a\nend\npositions\n 1 0 0 0\nend\n",
         {"tracks 5        ; highest track number"}, {}},
        {"the restart, subsongs and jumps name positions by labels",
         "rows 4\nrestart 1\nsubsong 3\ntrack 1\n 03: --- .. B02\nend\ntrack 2\n 03: --- .. C20 B00\nend\n"
         "positions\n 0 0 0 0\n 0 0 0 0\n 1 0 0 0\n 2 0 0 0\nend\n",
         {"restart target_2", "subsong subsong_1", "  03: --- .. B:target_3", "  03: --- .. C20 B:target_1",
          "  target_1:  0       0       0       0      ; 00", "  target_2:  0       0       0       0      ; 01",
          "  target_3:  1       0       0       0      ; 02", "  subsong_1: 2       0       0       0      ; 03"},
         {"B02", "B00"}},
        {"with 00N giving hundreds anywhere, jumps keep their digits",
         "rows 4\ntrack 1\n 03: --- .. 000 B01\nend\ntrack 2\n 00: --- .. 001\nend\n"
         "positions\n 1 0 0 0\n 0 0 0 0\nend\n",
         {"  03: --- .. ... B01", "  0       0       0       0      ; 01"}, {"B:", "target_"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Compiled compiled(c.source);
        ASSERT_NE(compiled.result.song, nullptr) << all_errors(compiled.result);
        const std::string print = print_tune_source(compiled.tune(), 0);
        for (const std::string& line : c.lines) EXPECT_NE(print.find("\n" + line + "\n"), std::string::npos) << line << "\n" << print;
        for (const std::string& text : c.absent) EXPECT_EQ(print.find(text), std::string::npos) << text << "\n" << print;
        expect_print_round_trip(compiled.tune(), 0);
    }
}

// A position inserted at the top of a print's positions moves what the
// restart, the subsongs and the jumps point at along with it: compiled, each
// names the position it named before, now one further on.
TEST(TuneLanguage, PrintTakesAnInsertedPosition) {
    Compiled before("rows 4\nrestart 1\nsubsong 3\ntrack 1\n 03: --- .. B02\nend\n"
                    "positions\n 0 0 0 0\n 0 0 0 0\n 1 0 0 0\n 0 0 0 0\nend\n");
    ASSERT_NE(before.result.song, nullptr) << all_errors(before.result);
    std::string print = print_tune_source(before.tune(), 0);
    const size_t list = print.find("positions\n");
    ASSERT_NE(list, std::string::npos);
    print.insert(list + 10, "  0 0 0 0\n");
    Compiled after(print);
    ASSERT_NE(after.result.song, nullptr) << all_errors(after.result) << print;
    const Song& t = after.tune();
    EXPECT_EQ(t.position_count, 5);
    EXPECT_EQ(t.restart_position, 2);
    EXPECT_EQ(t.subsong_positions[0], 4);
    EXPECT_EQ(t.tracks[1][3].effect, 0xB);
    EXPECT_EQ(t.tracks[1][3].effect_param, 0x03);
    EXPECT_EQ(t.positions[3].track[0], 1) << "the jump's target moved one on";
}

// B:LABEL is the jump's digits at face value; what it cannot name is an error at its line.
TEST(TuneLanguage, JumpsToLabels) {
    std::string many = "rows 4\ntrack 1\n 00: --- .. B:far\nend\npositions\n";
    for (int p = 0; p < 100; ++p) many += " 0 0 0 0\n";
    many += " far: 1 0 0 0\nend\n";
    const struct {
        std::string source;
        std::string error;  // "" when it compiles
        int param;          // then the jump's parameter
    } cases[] = {
        {"rows 4\ntrack 1\n 00: --- .. C20 B:verse\nend\npositions\n 1 0 0 0\n verse: 0 0 0 0\nend\n", "", 0x01},
        {"rows 4\ntrack 1\n 00: --- .. B:vers\nend\npositions\n 1 0 0 0\n verse: 0 0 0 0\nend\n",
         "test.zem:3: error: unknown position label 'vers' (did you mean 'verse'?)\n", 0},
        {many, "test.zem:3: error: B:far would jump to position 100: Bxy reaches 00 to 99; for more, write 00N before "
               "Bxy\n", 0},
        {"rows 4\ntrack 1\n every 2: --- .. B:verse\nend\npositions\n verse: 1 0 0 0\nend\n",
         "test.zem:3: error: a jump to a label goes on a row of its own, not in a repeat\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.substr(0, 60));
        Compiled compiled(c.source);
        EXPECT_EQ(all_errors(compiled.result), c.error);
        if (!c.error.empty() || !compiled.result.song) continue;
        const Step& step = compiled.tune().tracks[1][0];
        EXPECT_EQ(step.effect2 ? step.effect2 : step.effect, 0xB);
        EXPECT_EQ(step.effect2 ? step.effect2_param : step.effect_param, c.param);
    }
}

// The tutorial's steps, as a reader follows them: each indented block of
// source is added to the file, a block with 'positions' replaces the
// positions block, a block of one position line goes at the end of it, and
// "Add `LINE` to the header, after `LINE`" does what it says. After each
// step the file compiles (step 1 with the one error it shows), and the last
// one is the example tune, byte for byte.
TEST(Tutorial, EveryStepCompilesAsPrinted) {
    std::istringstream doc(test::read_text(ZEMC_SOURCE_DIR "/docs/tutorial.md"));
    std::vector<std::vector<std::string>> steps;  // each step's lines
    for (std::string line; std::getline(doc, line);) {
        if (line.rfind("## ", 0) == 0) steps.emplace_back();
        if (!steps.empty()) steps.back().push_back(line);
    }
    ASSERT_GE(steps.size(), 7u);
    std::vector<std::string> file;
    const auto find_line = [&](const std::string& text, size_t from = 0) {
        for (size_t i = from; i < file.size(); ++i)
            if (file[i].find_first_not_of(' ') != std::string::npos &&
                file[i].substr(file[i].find_first_not_of(' ')).rfind(text, 0) == 0)
                return i;
        return file.size();
    };
    const auto apply_block = [&](std::vector<std::string> block) {
        while (!block.empty() && block.back().empty()) block.pop_back();
        const auto has_positions = std::find(block.begin(), block.end(), "positions") != block.end();
        const size_t start = find_line("positions");
        if (has_positions && start < file.size()) {
            size_t from = start;
            while (from > 0 && file[from - 1].rfind(";", 0) == 0) --from;  // its comment line goes too
            const size_t end = find_line("end", start);
            file.erase(file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(end + 1));
            file.insert(file.begin() + static_cast<std::ptrdiff_t>(from), block.begin(), block.end());
        } else if (block.size() == 1 && start < file.size()) {  // one position line: the last of the block
            file.insert(file.begin() + static_cast<std::ptrdiff_t>(find_line("end", start)), block[0]);
        } else {
            if (!file.empty()) file.emplace_back();
            file.insert(file.end(), block.begin(), block.end());
        }
    };
    std::vector<uint8_t> image;
    for (size_t n = 0; n < steps.size(); ++n) {
        const std::vector<std::string>& step = steps[n];
        SCOPED_TRACE(step[0]);
        std::vector<std::string> shown;  // the messages the step shows for the file as it is
        std::string prose;
        bool sources = false, compiles = false;  // the step adds source; it compiles the file
        for (size_t i = 0; i < step.size();) {
            if (step[i].rfind("    ", 0) != 0) {
                prose += step[i++] + " ";
                continue;
            }
            std::vector<std::string> block;
            for (; i < step.size() && (step[i].rfind("    ", 0) == 0 || step[i].empty()); ++i)
                block.push_back(step[i].empty() ? "" : step[i].substr(4));
            if (block[0].rfind("$ ", 0) == 0 || block[0].rfind("first-light.zem", 0) == 0) {
                if (block[0] != "$ zemc first-light.zem -o first-light.img") continue;
                compiles = true;
                for (size_t k = 1; k < block.size() && block[k].rfind("first-light.zem", 0) == 0; ++k)
                    shown.push_back(block[k]);
                continue;
            }
            // A header line added after another, as the prose says just before the block.
            const size_t add = prose.rfind("Add `");
            const size_t after = prose.find("` to the header, after `", add);
            if (add != std::string::npos && after != std::string::npos) {
                const std::string line = prose.substr(add + 5, after - add - 5);
                const size_t mark = after + 24;
                const std::string before = prose.substr(mark, prose.find('`', mark) - mark);
                file.insert(file.begin() + static_cast<std::ptrdiff_t>(find_line(before) + 1), line);
            }
            prose.clear();
            apply_block(block);
            sources = true;
        }
        // A step that does not compile the file leaves it without positions at most.
        if (!sources || (!compiles && find_line("positions") == file.size())) continue;
        std::string text;
        for (const std::string& line : file) text += line + "\n";
        Compiled compiled(text, "first-light.zem");
        std::vector<std::string> said = compiled.result.errors;
        said.insert(said.end(), compiled.result.warnings.begin(), compiled.result.warnings.end());
        EXPECT_EQ(said, shown) << text;
        if (compiled.result.song) {
            std::string error;
            ASSERT_TRUE(write_extended_image(compiled.tune(), 0, image, error)) << error;
        }
    }
    Compiled example(test::read_text(ZEMC_SOURCE_DIR "/tunes/examples/tutorial.zem"));
    ASSERT_NE(example.result.song, nullptr);
    std::vector<uint8_t> expected;
    std::string error;
    ASSERT_TRUE(write_extended_image(example.tune(), 0, expected, error)) << error;
    EXPECT_EQ(image, expected) << "the last step is the example tune";
}

// "every N [from R]: STEP" fills rows R, R + N, ... to the track's end,
// where the track gives no row of its own.
TEST(TuneLanguage, RepeatedRowsFillTheTrack) {
    const std::string head =
        "rows 16\ninstrument 1 hat \"hat\"\n wave 32\n envelope 1 64 0 0 0 0 0\n 00: =A-5 noi\nend\n";
    const struct {
        const char* what;
        std::string rows;          // the lines of track 1
        std::string filled;        // for each of the 16 rows: x the repeated step, o another step, . empty
    } cases[] = {
        {"every 4 rows", " every 4: C-3 hat C20\n", "x...x...x...x..."},
        {"from a row", " every 4 from 2: C-3 hat C20\n", "..x...x...x...x."},
        // An empty row written out ("12: ---") is a row of its own too.
        {"a row of its own wins, before or after the repeat", " 04: E-3 hat\n every 4: C-3 hat C20\n 12: ---\n",
         "x...o...x......."},
        {"every row", " every 1: C-3 hat C20\n", "xxxxxxxxxxxxxxxx"},
        {"the first repeat fills first", " every 2: C-3 hat C20\n every 4: E-3 hat\n", "x.x.x.x.x.x.x.x."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Compiled compiled(head + "track 1\n" + c.rows + "end\npositions\n 1 0 0 0\nend\n");
        ASSERT_NE(compiled.result.song, nullptr) << all_errors(compiled.result);
        std::string filled;
        for (int r = 0; r < 16; ++r) {
            const Step& step = compiled.tune().tracks[1][r];
            const bool repeated = step.note == 25 && step.instrument == 1 && step.effect == 0xC && step.effect_param == 0x20;
            filled += repeated ? 'x' : step.note || step.instrument ? 'o' : '.';
        }
        EXPECT_EQ(filled, c.filled);
        // The print gives the repeats back where they fit, and the same tune.
        expect_print_round_trip(compiled.tune(), 0);
    }
    Compiled hats(head + "track 1\n every 2: C-3 hat\nend\npositions\n 1 0 0 0\nend\n");
    ASSERT_NE(hats.result.song, nullptr);
    EXPECT_NE(print_tune_source(hats.tune(), 0).find("\ntrack 1\n  every 2: C-3 hat\nend\n"), std::string::npos);

    const struct {
        std::string rows;
        std::string error;
    } mistakes[] = {
        {" every 4 C-3 hat\n", "test.zem:8: error: write 'every N: NOTE ...' or 'every N from ROW: NOTE ...'"},
        {" every 0: C-3 hat\n", "test.zem:8: error: a repeat's period must be 1 to 64, not 0"},
        {" every 4: C-3 hta\n", "test.zem:8: error: unknown instrument 'hta' (did you mean 'hat'?)"},
        {" every 4: Db3 hat\n", "test.zem:8: error: 'Db3' is not a note: notes are written with sharps, write C#3"},
    };
    for (const auto& m : mistakes) {
        SCOPED_TRACE(m.rows);
        Compiled compiled(head + "track 1\n" + m.rows + "end\npositions\n 1 0 0 0\nend\n");
        EXPECT_EQ(all_errors(compiled.result), m.error + "\n");
    }
}

TEST(TuneLanguage, ReferenceTunesSurviveDecompiling) {
    const std::filesystem::path dir = ZEMC_REFERENCE_TUNES;
    ZEMPLAY_REQUIRE_DIRECTORY(dir.string(), "the conformance suite's tunes");
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().string());
        const std::vector<uint8_t> image = test::read_file(entry.path().string());
        test::SongPtr tune = test::open_image(image);
        ASSERT_NE(tune, nullptr);
        std::vector<uint8_t> unused;
        std::string error;
        if (write_extended_image(*tune, 0, unused, error)) {  // classic tunes with note 63 cannot be
            expect_print_round_trip(*tune, 0);
            ++count;
        }
    }
    EXPECT_GT(count, 30);
}

std::vector<std::filesystem::path> files_under(const std::string& dir, const std::string& extension) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(dir)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.path().extension() == extension) files.push_back(entry.path());
    return files;
}

// Every source of the repository gives back its own image, byte for byte,
// from its print.
TEST(TuneLanguage, RepositorySourcesComeBackFromTheirPrint) {
    const std::vector<std::filesystem::path> sources = files_under(ZEMC_SOURCE_DIR "/tunes", ".zem");
    ASSERT_GE(sources.size(), 2u) << "the built-in tune and the tutorial's";
    for (const auto& path : sources) {
        SCOPED_TRACE(path.string());
        Compiled c(test::read_text(path.string()), path.filename().string());
        ASSERT_NE(c.result.song, nullptr) << all_errors(c.result);
        std::vector<uint8_t> image, again;
        std::string error;
        ASSERT_TRUE(write_extended_image(c.tune(), c.result.image_size, image, error)) << error;
        Compiled printed(print_tune_source(c.tune(), c.result.image_size), "printed.zem");
        ASSERT_NE(printed.result.song, nullptr) << all_errors(printed.result);
        ASSERT_TRUE(write_extended_image(printed.tune(), printed.result.image_size, again, error)) << error;
        EXPECT_EQ(again, image);
    }
}

// Every image of the test data that opens and can be written comes back
// from its print as the writer writes the song it opens to; the images the
// writer made come back byte for byte.
TEST(TuneLanguage, TestImagesComeBackFromTheirPrint) {
    int identical = 0, written = 0;
    for (const std::string dir : {ZEMC_SOURCE_DIR "/tests/data", ZEMC_SOURCE_DIR "/fuzz/corpus"})
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() == ".py") continue;
            SCOPED_TRACE(entry.path().string());
            const std::vector<uint8_t> image = test::read_file(entry.path().string());
            test::SongPtr tune = test::open_image(image);
            if (!tune) continue;  // the corpus holds images that must not open
            std::vector<uint8_t> natural;
            std::string error;
            if (!write_extended_image(*tune, 0, natural, error)) continue;  // note 63 in a classic step
            ++written;
            expect_print_round_trip(*tune, 0);
            identical += natural == image;
        }
    EXPECT_GE(written, 25);
    EXPECT_GE(identical, 10) << "writer-made images in the corpus";
}

TEST(BuiltinTune, SourceCompilesToTheCommittedImage) {
    const std::string source = test::read_text(ZEMC_SOURCE_DIR "/tunes/builtin.zem");
    const std::vector<uint8_t> committed = test::read_file(ZEMC_SOURCE_DIR "/tunes/builtin.img");
    ASSERT_EQ(committed.size(), embedded_tune_length);
    Compiled c(source, "builtin.zem");
    ASSERT_NE(c.result.song, nullptr) << all_errors(c.result);
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(write_extended_image(c.tune(), c.result.image_size, image, error)) << error;
    EXPECT_EQ(image, committed) << "tunes/builtin.img is out of date: compile tunes/builtin.zem with zemc";
    expect_print_round_trip(c.tune(), c.result.image_size);
}

// The committed images of the test tunes are what their sources compile to:
// the extended ones through the library's writer, the classic one through the
// tests' classic encoder. To change a test tune, edit its source and run this
// test with ZEMPLAY_WRITE_TEST_TUNES=1, which writes the images; then update
// the checksums in tests/golden_test.cpp.
TEST(TestTunes, ImagesAreTheirSourcesCompiled) {
    struct Case {
        const char* source;
        const char* image;
        bool classic;
    };
    const bool rewrite = std::getenv("ZEMPLAY_WRITE_TEST_TUNES") != nullptr;
    for (const Case& c : {Case{"ring16.zem", "ring16.ext", false}, Case{"speed4.zem", "speed4.ext", false},
                          Case{"classic.zem", "classic.kro", true}}) {
        SCOPED_TRACE(c.source);
        const std::string data = ZEMC_SOURCE_DIR "/tests/data/";
        Compiled compiled(test::read_text(data + c.source), c.source);
        ASSERT_NE(compiled.song, nullptr) << all_errors(compiled.result);
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(c.classic ? test::write_classic_image(compiled.tune(), 1, image, error)
                              : write_extended_image(compiled.tune(), 0, image, error))
            << error;
        if (rewrite) test::write_file(data + c.image, image);
        EXPECT_EQ(image, test::read_file(data + c.image))
            << "tests/data/" << c.image << " is out of date: run this test with ZEMPLAY_WRITE_TEST_TUNES=1";
        // What the golden tests play is the tune the source describes; a
        // classic image leaves the stereo placement and gain to the player.
        test::SongPtr played = test::open_image(image);
        ASSERT_NE(played, nullptr);
        EXPECT_EQ(played->classic, c.classic ? 1 : 0);
        if (c.classic) {
            compiled.song->stereo_mode = played->stereo_mode;
            compiled.song->mix_gain = played->mix_gain;
            std::memcpy(compiled.song->channel_pan, played->channel_pan, sizeof played->channel_pan);
        }
        EXPECT_EQ(test::song_difference(compiled.tune(), *played), "");
    }
}

TEST(BuiltinTune, EmbeddedImageOpensAsTheComposition) {
    test::SongPtr tune = test::open_builtin();
    ASSERT_NE(tune, nullptr);
    EXPECT_EQ(embedded_tune_image()[3], 0);  // version 0
    EXPECT_GE(tune->channel_count, 8);
    EXPECT_GT(tune->stereo_mode, 0);
    // At least 150 seconds before the song wraps: positions x rows x 6 frames at 50 a second.
    EXPECT_GE(tune->position_count * tune->track_length * 6 / 50, 150);
}

TEST(TuneLanguage, ErrorsNameTheLineAndTheProblem) {
    const std::string head = "channels 4\nrows 4\n";  // lines 1 and 2
    const struct {
        std::string body;  // starts on line 3
        std::string error;
    } cases[] = {
        {"track 1\n  C-3 bas\nend\npositions\n 1 0 0 0\nend\n", "test.zem:4: error: unknown instrument 'bas'"},
        {"track 1\n  H-3\nend\n", "test.zem:4: error: 'H-3' is not a note"},
        {"track 1\n  D-6\nend\n", "test.zem:4: error: note D-6 (63) cannot be stored"},
        {"track 1\n  C-3 .. C4\nend\n", "test.zem:4: error: 'C4' is not an effect"},
        {"track 1\n ---\n ---\n ---\n ---\n ---\nend\n", "test.zem:8: error: track 1 has a row 04 past its end"},
        {"track 1\n 00: ---\n 02: ---\n 01: ---\nend\n", "test.zem:6: error: row 01 comes after row 02"},
        {"instrument 1\n 00: +0 sqr\n 02: +1 sqr\nend\n", "test.zem:5: error: entry number 02 stands where entry 1 is"},
        {"positions\n 1 0 0\nend\n", "test.zem:4: error: this position names 3 tracks for 4 channels"},
        {"positions\n 1 0 0 0+200\nend\n", "test.zem:4: error: a transpose must be -128 to 127"},
        {"restart chorus\npositions\n 0 0 0 0\nend\n", "test.zem:3: error: unknown position label 'chorus'"},
        {"subsong 5\npositions\n 0 0 0 0\nend\n", "test.zem:3: error: a position must be 0 to 0, not 5"},
        {"tempo 6\n", "test.zem:3: error: unknown keyword 'tempo'"},
        {"channels 8\n", "test.zem:3: error: 'channels' was already given on line 1"},
        {"stereo 5\n", "test.zem:3: error: stereo must be 0 to 4, not 5"},
        {"instrument 1\n wave 12\nend\n", "test.zem:4: error: wave length must be 4, 8, 16, 32, 64 or 128"},
        {"instrument 1\n filter 1 64 0\nend\n", "test.zem:4: error: filter value must be 0 to 63, not 64"},
        {"instrument 1\n 00: +0 sqr wobble 3\nend\n", "test.zem:4: error: unknown program command 'wobble'"},
        {"instrument 1\n 00: +0 sqr width\nend\n", "test.zem:4: error: the command 'width' needs a parameter"},
        {"instrument 1\n 00: +0 bzz\nend\n", "test.zem:4: error: unknown waveform 'bzz'"},
        {"instrument 1\n 00: +63 sqr\nend\n", "test.zem:4: error: a program note offset must be 0 to 62"},
        {"instrument 1\nend\ninstrument 1\nend\n", "test.zem:5: error: instrument 1 was already defined on line 3"},
        {"instrument 65\nend\n", "test.zem:3: error: an instrument number must be 1 to 64"},
        {"name \"open\n", "test.zem:3: error: a string has no closing quote"},
        {"track 2\n", "test.zem:3: error: track 2 (opened on line 3) has no 'end'"},
        {"tracks 1\ntrack 2\nend\n", "test.zem:4: error: track 2 is above 'tracks 1'"},
        // Control bytes quoted from the source are shown, not sent: each message stays one line.
        {"tempo\x01\x1b 6\n", "test.zem:3: error: unknown keyword 'tempo\\x01\\x1B'"},
        {"name \"\\\r\"\n", "test.zem:3: error: unknown escape '\\\\x0D' in a string"},
        {std::string("chan\0nels 8\n", 12), "test.zem:3: error: unknown keyword 'chan\\x00nels'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Compiled compiled(head + c.body);
        EXPECT_EQ(compiled.result.song, nullptr);
        const std::string errors = all_errors(compiled.result);
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
    }
}

// Mistakes a composer makes from habits of other tools: exactly one line,
// at the line to change, that says what to write instead.
TEST(TuneLanguage, CommonMistakesGiveOneLineThatSaysTheFix) {
    const std::string head = "instrument 1 lead\n wave 32\n envelope 1 64 0 64 0 0 0\n 00: +0 saw\nend\n";  // 1..5
    const struct {
        std::string body;  // from line 6
        std::string error;
    } cases[] = {
        {"track 1\n 00: Bb4 lead\nend\npositions\n 1 0 0 0\nend\n",
         "test.zem:7: error: 'Bb4' is not a note: notes are written with sharps, write A#4"},
        {"track 1\n 00: Cb-3 lead\nend\npositions\n 1 0 0 0\nend\n",
         "test.zem:7: error: 'Cb-3' is not a note: notes are written with sharps, write B-2"},
        {"# the melody\npositions\n 0 0 0 0\nend\n", "test.zem:6: error: comments start with ';', not '#'"},
        // The row still takes its place: row 02 after it is no error.
        {"track 1\n C-3 lead # low\n 01: ---\nend\npositions\n 1 0 0 0\nend\n",
         "test.zem:7: error: comments start with ';', not '#'"},
        {"track 1\n 00: C-4 C20\nend\npositions\n 1 0 0 0\nend\n",
         "test.zem:7: error: 'C20' stands where the instrument goes: write '.. C20' for an effect without an "
         "instrument"},
        {"instrument 2\n wave 32\n envelope 1 64 0 64 0 0 0\n 00: +0 saw vibrato 3\nend\npositions\n 0 0 0 0\nend\n",
         "test.zem:9: error: 'vibrato' is an instrument setting, not a program command: write it on a line of its "
         "own before the program"},
        {"restart verse\npositions\n verse 0 0 0 0\nend\n", "test.zem:8: error: write the label with a colon: 'verse:'"},
        {"rows 32\ntrack 1\n 40: C-3\nend\ntrack 2\n 63: C-3\nend\ntrack 3\n 50: C-3\nend\npositions\n 1 2 3 0\nend\n",
         "test.zem:6: error: 'rows 32' is shorter than 3 tracks written here (track 2 reaches row 63 on line 11): "
         "write 'rows 64' or shorten the tracks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Compiled compiled(head + c.body);
        EXPECT_EQ(compiled.result.song, nullptr);
        EXPECT_EQ(all_errors(compiled.result), c.error + "\n");
    }
}

TEST(TuneLanguage, ASourceWithoutPositionsIsRefused) {
    Compiled c("channels 4\n");
    EXPECT_EQ(c.result.song, nullptr);
    EXPECT_NE(all_errors(c.result).find("the tune has no positions"), std::string::npos);
}

// Rows may skip ahead (the rows between are empty) and a track may end
// early (the rest is empty); both keep the rows' meaning.
TEST(TuneLanguage, RowsSkipAheadAndTracksEndEarly) {
    Compiled c("rows 16\ntrack 1\n  00: C-3\n  D-3\n  08: E-3 .. C20\n  F-3\nend\n"
               "track 2\n  G-3\nend\npositions\n 1 2 0 0\nend\n");
    ASSERT_NE(c.result.song, nullptr) << all_errors(c.result);
    const Step* t1 = c.tune().tracks[1];
    const int notes[16] = {25, 27, 0, 0, 0, 0, 0, 0, 29, 30, 0, 0, 0, 0, 0, 0};
    for (int r = 0; r < 16; ++r) EXPECT_EQ(t1[r].note, notes[r]) << "row " << r;
    EXPECT_EQ(t1[8].effect, 0xC);
    EXPECT_EQ(t1[7].effect, 0);
    EXPECT_EQ(c.tune().tracks[2][0].note, 32);
    for (int r = 1; r < 16; ++r) EXPECT_EQ(c.tune().tracks[2][r].note, 0) << "row " << r;
}

// The positions a song's first pass enters, written "position:row" with
// how it came there: s start, n running on, j a jump or break, w past the
// end to the restart; "held" when a row holds for ever.
std::string pass_text(const Song& song, int start) {
    const SongPass pass = first_pass(song, start);
    std::string out;
    for (const PositionVisit& v : pass.visits) {
        const char how = v.arrival == Arrival::start ? 's' : v.arrival == Arrival::next ? 'n'
                         : v.arrival == Arrival::jump ? 'j' : 'w';
        if (!out.empty()) out += ' ';
        out += std::to_string(v.position);
        out += ':';
        out += std::to_string(v.first_row);
        out += how;
    }
    return pass.held ? out + " held" : out;
}

// Jumps chained in one row make the position as the scheduler does, in 16
// bits: 5, then 100 x 5 + 154 = 654, then 100 x 654 + 137 = 65,537, which
// wraps to position 1 (not past the end to the restart).
TEST(SongFlow, ChainedJumpsWrapTheirPositionAsPlayingDoes) {
    const std::string source =
        "rows 8\nrestart 3\ntrack 1\n 02: C-3 .. 005\nend\ntrack 2\n 02: --- .. BEE\nend\n"
        "track 3\n 02: --- .. BD7\nend\npositions\n 1 2 3 0\n 0 0 0 0\n 0 0 0 0\n 0 0 0 0\n 0 0 0 0\nend\n";
    Compiled compiled(source);
    ASSERT_NE(compiled.result.song, nullptr) << all_errors(compiled.result);
    EXPECT_EQ(pass_text(compiled.tune(), 0), "0:0s 1:0j 2:0n 3:0n 4:0n");
}

// Five positions of four tracks; track 1 holds the effects under test in
// channel 0 at row 2, with a second effect in channel 1 (track 2).
TEST(SongFlow, FirstPassFollowsJumpsBreaksAndTheRestart) {
    const struct {
        const char* channel0;  // row 2 of track 1
        const char* channel1;  // row 2 of track 2
        const char* restart;
        const char* pass;
    } cases[] = {
        {"...", "...", "0", "0:0s 1:0n 2:0n 3:0n 4:0n"},
        {"...", "...", "3", "0:0s 1:0n 2:0n 3:0n 4:0n"},
        {"B03", "...", "0", "0:0s 3:0j 4:0n"},
        {"D05", "...", "0", "0:0s 1:5j 2:0n 3:0n 4:0n"},
        {"D09", "...", "0", "0:0s 1:0j 2:0n 3:0n 4:0n"},   // a row past the track's end breaks to row 0
        {"B09", "...", "2", "0:0s 2:0w 3:0n 4:0n"},        // past the last position: the restart
        {"D04", "B03", "2", "0:0s 2:4w 3:0n 4:0n 2:0w"},   // D then B: 100 x (position + 1) + 3, row 4 kept
        {"001", "B01", "1", "0:0s 1:0w 2:0n 3:0n 4:0n"},   // hundreds digit: position 101
        {"F00", "...", "0", "0:0s held"},
        {"F00", "F06", "0", "0:0s 1:0n 2:0n 3:0n 4:0n"},   // the last tempo of the row counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.channel0) + " " + c.channel1 + " restart " + c.restart);
        const std::string source = std::string("rows 8\nrestart ") + c.restart +
                                   "\ntrack 1\n 02: C-3 .. " + c.channel0 + "\nend\ntrack 2\n 02: --- .. " +
                                   c.channel1 + "\nend\npositions\n 1 2 0 0\n 0 0 0 0\n 0 0 0 0\n 0 0 0 0\n 0 0 0 0\nend\n";
        Compiled compiled(source);
        ASSERT_NE(compiled.result.song, nullptr) << all_errors(compiled.result);
        EXPECT_EQ(pass_text(compiled.tune(), 0), c.pass);
    }
}

TEST(SongFlow, SubsongsThatPlayRunsIntoAreFound) {
    // Main song 0-1 runs into subsong 1 (2-3), which ends with a jump; subsong 2 (4) starts after it.
    Compiled c("rows 4\nsubsong 2\nsubsong 4\ntrack 1\n 03: --- .. B00\nend\n"
               "positions\n 0 0 0 0\n 0 0 0 0\n 0 0 0 0\n 1 0 0 0\n 0 0 0 0\nend\n");
    ASSERT_NE(c.result.song, nullptr) << all_errors(c.result);
    const std::vector<RunInto> runs = subsongs_run_into(c.tune());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].subsong, 1);
    EXPECT_EQ(runs[0].song, 0);
    EXPECT_EQ(runs[0].from_position, 1);
    EXPECT_EQ(pass_text(c.tune(), 4), "4:0s 0:0w 1:0n 2:0n 3:0n");
    EXPECT_NE(print_tune_source(c.tune(), 0).find("subsong subsong_1 inside\nsubsong subsong_2\n"),
              std::string::npos)
        << "the print marks the subsong play runs into";
}

TEST(Suggestions, TheClosestWordWithinASlipOfTheFingers) {
    const std::vector<std::string> words = {"lead", "bass", "envelope", "program_speed", "tri"};
    const struct {
        const char* typed;
        const char* suggested;
    } cases[] = {
        {"laed", "lead"},           // two letters swapped
        {"LEAD", "lead"},           // case does not count
        {"bas", "bass"},            // a letter dropped
        {"enevlope", "envelope"},   // a swap in a long word
        {"envelop", "envelope"},
        {"programspeed", "program_speed"},
        {"pad", ""},                // two edits from 'lead' and 'bass': too far for a short word
        {"envy", ""},
        {"tr", "tri"},
        {"t", ""},                  // an edit away from nothing useful
    };
    for (const auto& c : cases) EXPECT_EQ(closest_word(c.typed, words), c.suggested) << c.typed;
}

TEST(Warnings, TrackEffectsThatDoNothing) {
    const struct {
        int effect, param, version;
        bool idle;
    } cases[] = {
        {0x0, 0x00, 0, false}, {0x0, 0x01, 0, false}, {0x0, 0x09, 0, false}, {0x0, 0x0A, 0, true},
        {0x0, 0x10, 0, true},  {0x4, 0x00, 0, true},  {0x4, 0x01, 0, false}, {0x4, 0x3F, 0, false},
        {0x4, 0x40, 0, true},  {0x4, 0x41, 0, false}, {0x4, 0x7F, 0, false}, {0x4, 0x80, 0, true},
        {0x6, 0x00, 0, true},  {0x8, 0x05, 0, true},  {0xC, 0x40, 0, false}, {0xC, 0x41, 0, true},
        {0xC, 0x4F, 0, true},  {0xC, 0x50, 0, false}, {0xC, 0x90, 0, false}, {0xC, 0x91, 0, true},
        {0xC, 0xA0, 0, false}, {0xC, 0xE0, 0, false}, {0xC, 0xE1, 0, true},  {0xE, 0x10, 0, true},
        {0xE, 0x11, 0, false}, {0xE, 0x40, 0, false}, {0xE, 0x30, 0, true},  {0xE, 0xC0, 0, true},
        {0xE, 0xD2, 0, false}, {0xE, 0xF1, 0, true},  {0xE, 0xF1, 1, false}, {0xE, 0xF2, 1, true},
        {0x1, 0x00, 0, false}, {0xF, 0x00, 0, false}, {0xB, 0x00, 0, false}, {0x7, 0x80, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!idle_effect_reason(c.effect, c.param, c.version).empty(), c.idle)
            << std::hex << c.effect << " " << c.param << " version " << c.version;
}

std::string all_warnings(const CompiledSource& c) {
    std::string out;
    for (const std::string& w : c.warnings) out += w + "\n";
    return out;
}

// What the one-line cases of the zemc tests leave out: the other outcomes
// of a trap, and what silences each.
TEST(Warnings, SayWhatWillBeHeard) {
    const std::string head = "rows 4\ninstrument 1 lead\n wave 32\n 00: +0 saw\n";  // lines 1 to 4
    const struct {
        std::string body;  // from line 5: the rest of instrument 1, then tracks and positions
        std::string warning;  // "" for none
    } cases[] = {
        {" envelope 0 64  8 32  0  0 0\nend\npositions\n 0 0 0 0\nend\n",
         "test.zem:5: warning: an attack of 0 frames is skipped: the envelope starts from volume 0, and the decay "
         "drives it below 0, which sounds at full scale (an attack of 1 frame reaches 64 at once)"},
        {" envelope 0 64  0 32  9  0 0\nend\npositions\n 0 0 0 0\nend\n",
         "test.zem:5: warning: an attack of 0 frames is skipped: the envelope starts from volume 0, with a decay of "
         "0 frames too, the note is silent until its release (an attack of 1 frame reaches 64 at once)"},
        {" envelope 0 0  8 32  0  0 0\nend\npositions\n 0 0 0 0\nend\n", ""},  // no attack meant
        {" envelope 0 0  0 0  0  0 0\nend\npositions\n 0 0 0 0\nend\n", ""},   // silence written out
        {" envelope 1 64 0 64 0 0 0\nend\ninstrument 3\n wave 32\n envelope 1 64 0 64 0 0 0\n 00: +0 saw\nend\n"
         "track 1\n C-3 2\n C-3 4\nend\npositions\n 1 0 0 0\nend\n",
         "test.zem:13: warning: instrument 2 is used but never defined: it is silent\n"
         "test.zem:14: warning: instrument 4 is used but never defined: its notes play on the channel's last "
         "instrument"},
        {" envelope 1 64 0 64 0 0 0\nend\ntrack 1\n C-2\nend\npositions\n 1-12 0 0 0\n 1-13 0 0 0\nend\n",
         "test.zem:12: warning: track 1 with transpose -13 takes C-2 (line 8) below C-1: it sounds as B-5"},
        {" envelope 1 64 0 64 0 0 0\n 01: +12 saw\nend\ntrack 1\n C-5 lead\n C-5\nend\npositions\n 1 0 0 0\nend\n",
         "test.zem:9: warning: C-5 with the +12 of instrument 1 'lead' goes above B-5, the highest note: it sounds "
         "as B-5"},
        {" envelope 1 64 0 64 0 0 0\nend\ntrack 1\n C-6\nend\npositions\n 1-12 0 0 0\nend\n", ""},  // sounds as C-5
        {" envelope 1 64 0 64 0 0 0\n 01: =D-6 saw\nend\npositions\n 0 0 0 0\nend\n",
         "test.zem:6: warning: =D-6 is above B-5, the highest note: it sounds as B-5"},
        {" envelope 1 64 0 64 0 0 0\nend\ntrack 1\n C-3 .. EF1\nend\npositions\n 1 0 0 0\nend\n",
         "test.zem:8: warning: effect EF1 does nothing: EF1 holds the transpose only in a version 1 tune"},
        {" envelope 1 64 0 64 0 0 0\nend\nsubsong 1 inside\npositions\n 0 0 0 0\n 0 0 0 0\nend\n", ""},
        {" envelope 1 64 0 64 0 0 0\nend\nsubsong 1\ntrack 1\n 03: --- .. B00\nend\n"
         "positions\n 1 0 0 0\n 0 0 0 0\nend\n", ""},  // the main song ends with a jump
        // Cuts and delays count frames into the row: past the row's tempo they do nothing.
        {" envelope 1 64 0 64 0 0 0\nend\ntrack 1\n C-3 lead EC9\n C-3 lead ED6\n C-3 lead EC5\nend\n"
         "positions\n 1 0 0 0\nend\n",
         "test.zem:8: warning: effect EC9 does nothing at tempo 6: the row is over before frame 9, so nothing is cut "
         "(EC1 to EC5 fit)\n"
         "test.zem:9: warning: effect ED6 does nothing at tempo 6: the row is over before frame 6, so the note plays "
         "at once (ED1 to ED5 fit)"},
        {" envelope 1 64 0 64 0 0 0\nend\ntrack 1\n C-3 lead F0A EC9\nend\npositions\n 1 0 0 0\nend\n", ""},
        {" envelope 1 64 0 64 0 0 0\nend\ntrack 1\n C-3 lead F02\n C-3 lead EC2\nend\n"
         "positions\n 1 0 0 0\nend\n",
         "test.zem:9: warning: effect EC2 does nothing at tempo 2: the row is over before frame 2, so nothing is cut "
         "(EC1 fits)"},
        // A held row is read again every frame.
        {" envelope 1 64 0 64 0 0 0\nend\ntrack 1\n C-3 lead F00\nend\npositions\n 1 0 0 0\nend\n",
         "test.zem:8: warning: F00 holds a row with a note on it: C-3 starts again every frame, a buzz; put F00 on "
         "a row without notes"},
        {" envelope 1 64 0 64 0 0 0\nend\ntrack 1\n 01: --- .. F00\nend\ntrack 2\n 01: E-3 lead\nend\n"
         "positions\n 1 2+1 0 0\nend\n",
         "test.zem:8: warning: F00 holds a row with a note on it (line 11): F-3 starts again every frame, a buzz; "
         "put F00 on a row without notes"},
        {" envelope 1 64 0 64 0 0 0\nend\ntrack 1\n C-3 lead\n --- .. F00\nend\npositions\n 1 0 0 0\nend\n", ""},
        {" envelope 1 64 0 64 0 0 0\nend\npositions\n 0 0 0 0\nend\npositions\n 0 0 0 0\nend\n",
         "test.zem:10: warning: a second 'positions' block adds its positions after those of the first (line 7): "
         "write them all in one block"},
        // A slide's bend stays under a note without an instrument, finished or not.
        {" envelope 1 64 0 64 0 0 0\nend\ntrack 1\n C-5 lead\n F-5 .. 306\n E-4\n G-4\nend\n"
         "positions\n 1 0 0 0\nend\n",
         "test.zem:10: warning: E-4 has no instrument after the slide on line 9: the bend the slide left stays under "
         "it, so it does not sound as E-4; give it its instrument, or slide to it"},
        {" envelope 1 64 0 64 0 0 0\nend\ntrack 1\n C-5 lead\n slide F-5 2\n 03: E-4\nend\n"
         "positions\n 1 0 0 0\nend\n",
         "test.zem:10: warning: E-4 has no instrument after the slide on line 9: the bend the slide left stays under "
         "it, so it does not sound as E-4; give it its instrument, or slide to it"},
        {" envelope 1 64 0 64 0 0 0\nend\ntrack 1\n C-5 lead 201\n --- .. E12\n --- lead\n E-4\nend\n"
         "positions\n 1 0 0 0\nend\n",
         ""},  // the instrument started again: no bend left
        {" envelope 1 64 0 64 0 0 0\nend\ntrack 1\n C-5 lead\n F-5 .. 306\n E-4 lead\n G-4 .. 300\nend\n"
         "positions\n 1 0 0 0\nend\n",
         ""},  // a fresh note, then a slide to the next
        {" envelope 1 64 0 64 0 0 0\nend\ntrack 1\n C-5 lead 200\n E-4\nend\npositions\n 1 0 0 0\nend\n",
         ""},  // 200 bends nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Compiled compiled(head + c.body);
        ASSERT_NE(compiled.result.song, nullptr) << all_errors(compiled.result);
        EXPECT_EQ(all_warnings(compiled.result), c.warning.empty() ? "" : c.warning + "\n");
    }
}

// 'slide NOTE ROWS' reaches the note within its rows at the tempo the track
// is played at, and at the slowest speed that does: played through the
// engine, the period is the note's after the rows, and one unit a frame less
// falls short. The track sets the tempo on its first row; channel 1 plays
// it at a transpose, which the slide's distance does not follow.
TEST(Slides, ReachTheNoteWithinTheRowsGiven) {
    const struct {
        const char* from;
        const char* to;
        int rows, tempo;
        int note;   // of `to`, 1..60
        int speed;  // the slowest that arrives, worked out by hand from the periods
    } cases[] = {
        {"C-5", "F-5", 2, 6, 54, 5},   // 214 - 160 = 54 units in 12 frames: 4.5
        {"C-5", "F-5", 3, 6, 54, 3},   // 54 in 18: exactly 3
        {"F-5", "C-4", 4, 6, 37, 12},  // 428 - 160 = 268 in 24: 11.2, down
        {"C-3", "C-2", 1, 4, 13, 214}, // an octave down, 856 units in 4 frames
        {"A-1", "A#1", 8, 3, 11, 5},   // 2032 - 1920 = 112 in 24: 4.7
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        const std::string source = "rows 16\ninstrument 1 lead\n wave 32\n envelope 1 64 0 64 255 1 64\n"
                                   " 00: +0 saw\nend\ntrack 1\n 00: " + std::string(c.from) + " lead F0" +
                                   std::to_string(c.tempo) + "\n 01: slide " + c.to + " " + std::to_string(c.rows) +
                                   "\nend\npositions\n 1 1+5 0 0\nend\n";
        Compiled compiled(source);
        ASSERT_NE(compiled.result.song, nullptr) << all_errors(compiled.result);
        Song& song = *compiled.song;
        EXPECT_EQ(song.tracks[1][1].effect, 0x3);
        EXPECT_EQ(song.tracks[1][1].effect_param, c.speed);
        for (int r = 2; r <= c.rows; ++r) EXPECT_EQ(song.tracks[1][r].effect, 0x3) << "row " << r;
        EXPECT_EQ(song.tracks[1][c.rows + 1].effect, 0) << "the slide's rows end";

        const auto player = std::make_unique<Player>();
        const auto period_after_rows = [&]() {
            start_player(song, *player, 44100);
            select_subsong(song, *player, 0);
            for (int tick = 0; tick < c.tempo * (1 + c.rows); ++tick) advance_clock(song, *player, false);
            return player->voices[0].output_period;
        };
        EXPECT_EQ(period_after_rows(), period_table[c.note]);
        EXPECT_EQ(player->voices[1].slide_offset, player->voices[0].slide_offset) << "transposed: the same units";
        if (c.speed > 1) {
            song.tracks[1][1].effect_param = static_cast<uint8_t>(c.speed - 1);
            EXPECT_NE(period_after_rows(), period_table[c.note]) << "one unit a frame less falls short";
        }
    }
}

// What a slide cannot do gives one error at its line.
TEST(Slides, MistakesGiveOneErrorAtTheLine) {
    const std::string head = "rows 8\ninstrument 1 lead\n wave 32\n envelope 1 64 0 64 255 1 64\n 00: +0 saw\nend\n"
                             "track 1\n";  // lines 1 to 7
    const std::string tail = "end\npositions\n 1 0 0 0\nend\n";
    const struct {
        std::string rows;   // from line 8
        std::string error;
    } cases[] = {
        {" 00: slide D-4 2\n", "test.zem:8: error: a slide starts from the note before it: give the track a note on "
                               "an earlier row"},
        {" 00: C-4 lead\n 06: slide D-4 3\n",
         "test.zem:9: error: the slide lasts 3 rows, past the track's last row (07)"},
        {" 00: C-4 lead\n 01: slide D-4 4\n 03: E-4\n",
         "test.zem:10: error: row 03, within the slide of line 9, gives a note: the slide would stop there; give the "
         "slide fewer rows"},
        {" 00: C-4 lead\n 01: slide D-4 4\n 03: --- .. C20 A01\n",
         "test.zem:10: error: row 03, within the slide of line 9, has no effect free for the 300 that keeps it going"},
        {" 00: C-4 lead\n 01: slide C-4 2\n",
         "test.zem:9: error: the slide to C-4 starts from C-4, the same pitch: write the note"},
        {" 00: C-1 lead F01\n 01: slide B-5 1\n",
         "test.zem:9: error: from C-1 to B-5 in 1 frame is 3311 period units a frame, more than 255: give the slide "
         "more rows"},
        {" 00: C-4 lead\n 01: slide Db4 2\n", "test.zem:9: error: 'Db4' is not a note to slide to (like C-3 or F#2)"},
        {" 00: C-4 lead\n 01: slide D-4\n",
         "test.zem:9: error: write 'slide NOTE ROWS', like 'slide D-4 4': the note it reaches, and in how many rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        Compiled compiled(head + c.rows + tail);
        EXPECT_EQ(compiled.result.song, nullptr);
        EXPECT_EQ(all_errors(compiled.result), c.error + "\n");
    }
}

}  // namespace
}  // namespace zemplay
