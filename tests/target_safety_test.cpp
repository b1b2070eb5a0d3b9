// What the programs write over, and what they write into a pipe: a file that
// holds a tune is never the target of a rendering or an export, zemc never
// puts one kind of tune file over the other, and when standard output carries
// the audio nothing but the audio arrives there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "image_builder.h"
#include "test_util.h"
#include "tune_fixture.h"
#include "tune_sources.h"

// POSIX leaves it to the program to declare this; posix_spawn below needs it to hand the test's
// environment on to the shell.
extern char** environ;

namespace zemplay {
namespace {

using test::Bytes;
using test::Outcome;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Runs the two programs through the shell in a temporary folder that each test gets anew, and
// collects exit status, output and messages. The tests fill the folder with save, take a snapshot,
// run a program and compare the folder with the snapshot again. The output files .out and .err lie
// in the same folder, which is why snapshot leaves them out.
class TargetSafety : public ::testing::Test {
protected:
    // Runs `program` with `args` in the temporary folder.
    Outcome run(const char* program, const std::string& args) {
        // `args` goes to the shell unquoted so that it is split into words; a name with a space
        // must bring its own quotes. With exec the program takes the shell's place.
        const int status = test::run_command("cd '" + dir.path() + "' && exec '" + program + "' " + args + " >'" +
                                             dir.file(".out") + "' 2>'" + dir.file(".err") + "'");
        return {status, test::read_text(dir.file(".out")), test::read_text(dir.file(".err"))};
    }
    Outcome zemplay(const std::string& args) { return run(ZEMPLAY_BINARY, args); }
    Outcome zemc(const std::string& args) { return run(ZEMC_PROGRAM, args); }

    // Runs zemplay with `args` and its standard output on a pipe, as
    // `zemplay ... | aplay` has it; gives what came through the pipe in `piped`.
    Outcome zemplay_into_pipe(const std::string& args, Bytes& piped) {
        piped.clear();
        int ends[2];
        if (pipe(ends) != 0) return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The write end becomes standard output first, and only then are both original descriptors
        // closed in the child; the other order would leave nothing to duplicate.
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        posix_spawn_file_actions_addclose(&actions, ends[1]);
        // Standard output is not redirected here, since it is the pipe already; messages go to a
        // file so that they can be checked apart from the audio.
        const std::string line =
            "cd '" + dir.path() + "' && exec '" ZEMPLAY_BINARY "' " + args + " 2>'" + dir.file(".err") + "'";
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(line.c_str()), nullptr};
        pid_t pid = -1;
        const bool started = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // The test's own write end has to go before the loop below: while any writer is open, read
        // waits for more and never returns 0.
        close(ends[1]);
        uint8_t buffer[65536];
        ssize_t n = 0;
        // Empties the pipe before waiting for the child. A rendering is larger than a pipe usually
        // holds, so the child would block in its write and waitpid would never return. An
        // interrupted read is tried again; any other error ends the loop.
        while (started && (n = read(ends[0], buffer, sizeof buffer)) != 0) {
            if (n > 0) piped.insert(piped.end(), buffer, buffer + n);
            else if (errno != EINTR) break;
        }
        close(ends[0]);
        int status = 0;
        // The test of `started` comes first, so waitpid is not called with a pid of -1, which
        // would wait for any child.
        if (!started || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return {};
        // The output field stays empty because the caller gets those bytes in `piped`.
        return {WEXITSTATUS(status), "", test::read_text(dir.file(".err"))};
    }

    // Every name in the folder (but the runs' own .out and .err) with its bytes; a link shows as "-> target".
    std::map<std::string, Bytes> snapshot() const {
        std::map<std::string, Bytes> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name == ".out" || name == ".err") continue;
            // Asked before the file is read, because reading would follow the link. This way a
            // link replaced by a regular file shows as a change, and a write through the link
            // shows at its target.
            if (entry.is_symlink()) files[name] = bytes_of("-> " + std::filesystem::read_symlink(entry.path()).string());
            else files[name] = test::read_file(entry.path().string());
        }
        return files;
    }

    void save(const std::string& name, const Bytes& bytes) const { test::write_file(dir.file(name), bytes); }

    test::TempDir dir;
};

Bytes classic_image() {
    test::TuneRecipe recipe;
    recipe.classic = true;
    return test::build_image(recipe);
}

// Each refused run must end with status 2, print nothing on standard output, give exactly the
// expected message and leave the folder as it was.
TEST_F(TargetSafety, NoRenderingReplacesATuneFileAndNoExportASource) {
    save("classic.kro", classic_image());
    save("song.img", test::build_image(test::TuneRecipe{}));
    save("song.zem", bytes_of(test::held_note_source("C-3")));
    save("notes.txt", bytes_of("a plain text file\nof two lines\n"));
    save("cut.img", bytes_of("ZE"));        // an image cut short is still an image
    save("empty.zem", {});                  // a source by its name
    save("my song.kro", classic_image());   // a name the shell needs quoted
    save("played.img", test::build_image(test::TuneRecipe{}));
    // Both links have relative targets, which resolve within the folder. The first has the name of
    // a rendering but leads to an image, so it is refused for what it leads to.
    ASSERT_EQ(symlink("classic.kro", dir.file("link.wav").c_str()), 0);
    ASSERT_EQ(symlink("song.zem", dir.file("link").c_str()), 0);  // a source told through the link
    // One snapshot serves all the runs: as each must leave the folder unchanged, the next starts
    // from the same state.
    const std::map<std::string, Bytes> before = snapshot();

    // `target` is the name as typed in the shell, `image` picks the wording of the message, and
    // `play` is the name as the suggested command shows it.
    struct Case { const char* target; bool image; const char* play; };
    const Case cases[] = {
        {"classic.kro", true, "classic.kro"},
        {"song.img", true, "song.img"},
        {"cut.img", true, "cut.img"},
        {"song.zem", false, "song.zem"},
        {"notes.txt", false, "notes.txt"},
        {"empty.zem", false, "empty.zem"},
        {"link.wav", true, "link.wav"},
        {"link", false, "link"},
        {"'my song.kro'", true, "'my song.kro'"},
    };
    for (const Case& c : cases) {
        // The message gives the name bare at first and quoted only within the command, where the
        // shell would split it.
        const std::string shown = std::string(c.target) == "'my song.kro'" ? "my song.kro" : c.target;
        const std::string what = c.image ? " is a tune" : " is text, a tune source";
        const std::string to_play = "zemplay: " + shown + what + "; to play it: zemplay -t " + c.play + "\n";
        std::vector<std::pair<std::string, std::string>> runs = {
            {std::string("-l 1 -o ") + c.target, to_play},                 // named a target with -o
            {std::string("-l 1 --format wav -o ") + c.target, to_play},    // with a format chosen
            {std::string("-t played.img -l 1 --format wav ") + c.target, to_play},  // another tune played into it
        };
        if (!c.image) {  // an export replaces an earlier image, but no source
            const std::string no_image = "zemplay: " + shown + what + "; an image is not written over it\n";
            runs.emplace_back(std::string("--export-tune ") + c.target, no_image);
            // The rendering's own target, out.wav, would be allowed. It must not appear in the
            // folder either, so the refusal has to come before anything is written.
            runs.emplace_back(std::string("-t played.img --export-tune ") + c.target + " -l 1 out.wav", no_image);
        }
        for (const auto& [args, message] : runs) {
            const Outcome o = zemplay(args);
            EXPECT_EQ(o.status, 2) << args;
            EXPECT_EQ(o.out, "") << args;
            EXPECT_EQ(o.err, message) << args;
            EXPECT_EQ(snapshot(), before) << args;
        }
    }
}

TEST_F(TargetSafety, FilesThatHoldNoTuneAreWrittenOverAsBeforeAndAnExportReplacesAnImage) {
    ASSERT_EQ(zemplay("-l 1 first.wav").status, 0);
    const Bytes rendering = test::read_file(dir.file("first.wav"));
    // A header of 44 bytes, then 50 blocks of 882 frames of 4 bytes: one second at 44,100 Hz,
    // 176,444 bytes in all.
    ASSERT_EQ(rendering.size(), 44u + 50 * 882 * 4);
    // None of these counts as a tune: a rendering, an empty file without a source's name, a few
    // binary bytes, and text without a line end, unlike notes.txt in the test above.
    const Bytes earlier[] = {rendering, {}, {0, 1, 2}, bytes_of("one line without its end")};
    for (const Bytes& e : earlier) {
        save("out.wav", e);
        const Outcome o = zemplay("-l 1 out.wav");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "Saving to: out.wav\n");
        // Equal to the byte, so nothing of the earlier file is left and the rendering comes out
        // the same each time.
        EXPECT_EQ(test::read_file(dir.file("out.wav")), rendering);
        save("export.bin", e);
        EXPECT_EQ(zemplay("--export-tune export.bin").status, 0);
        EXPECT_EQ(test::read_file(dir.file("export.bin")), test::builtin_image());
    }
    // An export over an earlier image is a new export, as a rebuild with zemc is.
    save("earlier.img", classic_image());
    ASSERT_EQ(symlink("earlier.img", dir.file("link.img").c_str()), 0);
    for (const char* target : {"earlier.img", "link.img"}) {
        // Put back for each target; otherwise the second round would find the export of the first
        // and pass without writing anything.
        save("earlier.img", classic_image());
        const Outcome o = zemplay(std::string("--export-tune ") + target);
        EXPECT_EQ(o.status, 0) << target << ": " << o.err;
        // Read under the image's own name in both rounds, which shows that an export to the link
        // reaches the file behind it.
        EXPECT_EQ(test::read_file(dir.file("earlier.img")), test::builtin_image()) << target;
    }
}

TEST_F(TargetSafety, ZemcPutsNoTuneFileOverOneOfTheOtherKind) {
    save("song.zem", bytes_of(test::held_note_source("C-3")));
    save("other.zem", bytes_of(test::held_note_source("D-3")));
    save("notes.txt", bytes_of("a plain text file\nof two lines\n"));
    save("classic.kro", classic_image());
    ASSERT_EQ(zemc("song.zem -o song.img").status, 0);
    const Bytes image = test::read_file(dir.file("song.img"));
    // Built from another note, so that its equality with song.img after the rebuild below shows
    // that it was replaced.
    ASSERT_EQ(zemc("other.zem -o other.img").status, 0);
    const Bytes source = test::read_file(dir.file("song.zem"));

    // Rebuilding over the earlier image, and decompiling over the earlier source, go on as before.
    ASSERT_EQ(zemc("song.zem -o other.img").status, 0);
    EXPECT_EQ(test::read_file(dir.file("other.img")), image);
    ASSERT_EQ(zemc("-d classic.kro -o decompiled.zem").status, 0);
    const Outcome again = zemc("-d classic.kro -o decompiled.zem");
    EXPECT_EQ(again.status, 0) << again.err;

    // Taken after the permitted writes, so it holds their results and the refused runs are
    // measured against them.
    const std::map<std::string, Bytes> before = snapshot();
    struct Case { std::string args, err; };
    const Case cases[] = {
        {"song.zem -o other.zem", "zemc: other.zem is text, a tune source; an image is not written over it\n"},
        {"song.zem -o notes.txt", "zemc: notes.txt is text, a tune source; an image is not written over it\n"},
        {"-d song.img -o classic.kro", "zemc: classic.kro is a tune image; a source is not written over it\n"},
        {"-d classic.kro -o other.img", "zemc: other.img is a tune image; a source is not written over it\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = zemc(c.args);
        EXPECT_EQ(o.status, 2) << c.args;
        EXPECT_EQ(o.out, "") << c.args;
        EXPECT_EQ(o.err, c.err) << c.args;
        EXPECT_EQ(snapshot(), before) << c.args;
    }
    EXPECT_EQ(test::read_file(dir.file("song.zem")), source);
}

// Compares everything that comes through the pipe with what is expected, in runs that fail as well
// as in runs that deliver audio or an image.
TEST_F(TargetSafety, WhenStandardOutputCarriesTheAudioOnlyTheAudioArrivesThere) {
    ASSERT_EQ(zemplay("-l 1 reference.wav").status, 0);
    const Bytes rendering = test::read_file(dir.file("reference.wav"));
    save("bad.img", Bytes{'Z', 'E', 'M', 2});
    test::ExtendedImage counts;
    // This count comes back in the expected message as "1001,1,0", a line that must go to standard
    // error and not into the pipe.
    counts.positions = 1001;
    save("counts.img", counts.build());
    // The second argument names an instrument that the source does not define, so compiling it
    // fails.
    save("broken.zem", bytes_of(test::held_note_source("C-3", "nosuch")));

    struct Case { std::string args; int status; std::string err; Bytes piped; };
    const Case cases[] = {
        {"-t nosuch.kro -l 1 -", 1, "Can't open file\n", {}},
        {"-t bad.img -l 1 -", 1, "Invalid file.\n", {}},
        {"-t counts.img -l 1 -", 1, "1001,1,0\nInvalid file.\n", {}},
        {"-t nosuch.kro --export-tune -", 1, "Can't open file\n", {}},
        {"-t bad.img --export-tune -", 1, "Invalid file.\n", {}},
        {"-l 1 -", 0, "Saving to: -\n", rendering},
        {"--export-tune -", 0, "", test::builtin_image()},
    };
    for (const Case& c : cases) {
        Bytes piped;
        const Outcome o = zemplay_into_pipe(c.args, piped);
        EXPECT_EQ(o.status, c.status) << c.args;
        EXPECT_EQ(o.err, c.err) << c.args;
        // On failure at most the first 64 bytes are printed; the minimum keeps the end within an
        // output shorter than that.
        EXPECT_EQ(piped, c.piped) << c.args << ": " << std::string(piped.begin(), piped.begin() + std::min<size_t>(piped.size(), 64));
    }
    // A source's errors went to standard error already; nothing else comes through the pipe.
    Bytes piped;
    const Outcome o = zemplay_into_pipe("-t broken.zem -l 1 -", piped);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(piped.empty());
    // Only the file name and colon that begin the error are looked for, so the wording of the
    // error can change without breaking this test.
    EXPECT_NE(o.err.find("broken.zem:"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace zemplay
