// The C API as an outside program uses it: streams that do not depend on how
// they are cut into calls, players of one song in several threads, refusals
// with a status and without a word printed, and the compiler.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "test_util.h"
#include "zemplay/zemplay.h"

namespace zemplay {
namespace {

// The engine's own stream, block by block, as the WAV writer made it before
// the API existed: the yardstick the API's chunks are held to.
std::vector<int16_t> engine_stream(const std::vector<uint8_t>& image, uint32_t rate, uint32_t subsong, int blocks) {
    // The image is opened and rendered straight through the engine, with no API call on the way,
    // so an error in the API's own buffering can't appear on both sides of a comparison.
    test::OpenTune tune = test::play(test::open_image(image), rate, subsong);
    // Room for the longest block: at 50 blocks a second the highest rate accepted, 192000 Hz,
    // gives 3840 frames, each of two samples.
    std::vector<int16_t> stream, block(2 * 3840);
    for (int b = 0; b < blocks; ++b) {
        // Left and right are written into one interleaved buffer: the right channel starts one
        // sample later, and 4 is the bytes from one frame to the next. The return value is the
        // number of frames in this block.
        const uint32_t n = render_frame(*tune.song, *tune, block.data(), block.data() + 1, 4);
        // Only the 2 * n samples this block filled are kept; the rest of the buffer is unused room
        // at lower rates.
        stream.insert(stream.end(), block.begin(), block.begin() + 2 * n);
    }
    return stream;
}

// `frames` frames in calls of the sizes given, in turn.
std::vector<int16_t> render_in_chunks(zemplay_player* player, size_t frames, const std::vector<size_t>& sizes) {
    // One frame more than asked for is allocated and everything is filled with 0x5A5A, so a write
    // past the end lands in memory we own and can be seen afterwards.
    std::vector<int16_t> stream(2 * frames + 2, 0x5A5A);
    size_t done = 0;
    // The sizes are reused in a circle, so the list must not be empty and must hold a size above
    // zero, or `done` would never reach `frames`.
    for (size_t k = 0; done < frames; ++k) {
        // The last call is shortened to what remains: 1000 frames in chunks of 882 are calls of
        // 882 and 118.
        const size_t want = std::min(sizes[k % sizes.size()], frames - done);
        const size_t got = zemplay_player_render(player, stream.data() + 2 * done, want);
        EXPECT_EQ(got, want);
        // EXPECT_EQ records a failure but goes on, so the loop has to be left here; a player that
        // kept returning 0 would otherwise hold the test forever.
        if (got != want) break;
        done += got;
    }
    // This must come before the resize, which drops the guard frame.
    EXPECT_EQ(stream[2 * frames], 0x5A5A) << "written past the frames asked for";
    stream.resize(2 * frames);
    return stream;
}

// Each tune is rendered once by the engine and then once per chunking by a fresh API player, and
// every rendering must match sample for sample. At 44100 Hz a block of the built-in tune is 882
// frames, so the sizes cover calls far inside a block, exactly one block, and many blocks at once.
TEST(Api, RenderGivesTheEngineStreamWhateverTheChunkSizes) {
    struct Case {
        const char* tune;
        unsigned rate;
        int subsong;
    };
    const std::vector<std::vector<size_t>> chunkings = {{1}, {7}, {882}, {100000}, {1, 7, 882, 3, 5000, 880}};
    for (const Case c : {Case{"builtin", 44100, 0}, Case{"builtin", 48000, 1}, Case{"speed4.ext", 22050, 0},
                         Case{"ring16.ext", 44100, 0}, Case{"classic.kro", 8000, 0}}) {
        const std::vector<uint8_t> image = test::tune_image(c.tune);
        // 500 blocks of the built-in tune at 44100 Hz are 441000 frames, so even the chunk size of
        // 100000 takes several calls: four full ones and a last one of 41000.
        const std::vector<int16_t> expected = engine_stream(image, c.rate, static_cast<uint32_t>(c.subsong), 500);
        for (const std::vector<size_t>& sizes : chunkings) {
            SCOPED_TRACE(std::string(c.tune) + " at " + std::to_string(c.rate) + " in chunks of " +
                         std::to_string(sizes[0]) + (sizes.size() > 1 ? " and others" : ""));
            // A new song and player for each chunking, since a player goes on from where its last
            // call ended and would not start at the first frame again.
            test::ApiTune h(image, c.rate, 2, c.subsong);
            ASSERT_TRUE(h.player);
            const std::vector<int16_t> got = render_in_chunks(h.player, expected.size() / 2, sizes);
            // Comparing inside ASSERT_TRUE reports only that the streams differ, not their
            // contents; the trace above tells which tune and chunking it was.
            ASSERT_TRUE(got == expected);
            // The position is counted in frames, not samples, hence the half.
            EXPECT_EQ(zemplay_player_tell(h.player), expected.size() / 2);
        }
    }
}

// Two players of the same image, one asked for integers and one for floats, must agree exactly.
// Exact comparison holds because dividing by a power of two loses nothing in a float: -32768
// becomes -1.0 and 16384 becomes 0.5.
TEST(Api, FloatRenderIsTheSameStreamOver32768) {
    const std::vector<uint8_t> image = test::tune_image("ring16.ext");
    test::ApiTune a(image, 44100), b(image, 44100);
    std::vector<int16_t> whole(2 * 20000);
    std::vector<float> floats(2 * 20000);
    ASSERT_EQ(zemplay_player_render(a.player, whole.data(), 20000), 20000u);
    ASSERT_EQ(zemplay_player_render_float(b.player, floats.data(), 20000), 20000u);
    // Counts the samples that are not zero; without it two silent streams would pass the loop.
    int audible = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        ASSERT_EQ(floats[i], static_cast<float>(whole[i]) / 32768.0f) << "sample " << i;
        audible += whole[i] != 0;
    }
    EXPECT_GT(audible, 1000);
}

// Four players of one song, two threads each playing one, against one thread
// playing both after each other.
TEST(Api, PlayersOfOneSongInSeveralThreadsGiveTheSameStreams) {
    const std::vector<uint8_t> image = test::tune_image("builtin");
    zemplay_song* song = zemplay_song_open(image.data(), image.size(), 2, nullptr);
    ASSERT_TRUE(song);
    // Thirty seconds of sound per player, so that the two threads have time to overlap.
    constexpr size_t frames = 44100 * 30;
    // Each call makes, uses and frees its own player and writes only to the vector it is given;
    // the song is all that two running calls have in common. The chunk of 731 frames does not
    // divide a block of 882, so calls keep ending in the middle of blocks.
    auto render = [&](int subsong, std::vector<int16_t>& out) {
        zemplay_player* player = zemplay_player_new(song, 44100, subsong, nullptr);
        out.assign(2 * frames, 0);
        size_t done = 0;
        while (done < frames) done += zemplay_player_render(player, out.data() + 2 * done, std::min<size_t>(731, frames - done));
        zemplay_player_free(player);
    };
    std::vector<int16_t> alone0, alone1, threaded0, threaded1;
    // The reference streams are made first, while no other thread exists.
    render(0, alone0);
    render(1, alone1);
    std::thread first([&] { render(0, threaded0); });
    std::thread second([&] { render(1, threaded1); });
    // Both threads must have ended before the vectors are compared and the song is closed, because
    // the lambdas hold references to these locals.
    first.join();
    second.join();
    EXPECT_TRUE(threaded0 == alone0);
    EXPECT_TRUE(threaded1 == alone1);
    // If the subsong number were ignored, all four streams would be equal and the two checks above
    // would still pass.
    EXPECT_FALSE(alone0 == alone1) << "the two subsongs should differ";
    zemplay_song_close(song);
}

// Every bad image is opened twice, with and without a place for the status, while the output
// streams are captured. A good image at the end shows that success sets the status too.
TEST(Api, RefusedImagesGiveNullAStatusAndNoOutput) {
    std::vector<uint8_t> out_of_range = test::builtin_image();
    out_of_range[10] = 65;  // 65 rows per track
    std::vector<uint8_t> cut = test::builtin_image();
    // 200 bytes keep the header whole but end the image before its track data does.
    cut.resize(200);
    const std::vector<uint8_t> image = test::builtin_image();
    const std::vector<uint8_t> classic = test::tune_image("classic.kro");
    // The cases hold bare pointers into the vectors above, which must therefore stay alive and
    // unchanged until the loop is done.
    struct Case {
        const char* what;
        const void* image;
        size_t length;
        int stereo_mode;
        zemplay_status status;
    };
    // A null pointer is an argument error whatever the length, while a real pointer with length 0
    // is an image error: the pointer is judged before the bytes are.
    const Case cases[] = {
        {"no bytes", "", 0, 2, ZEMPLAY_ERROR_IMAGE},
        {"a null image with a length", nullptr, 10, 2, ZEMPLAY_ERROR_ARGUMENT},
        {"a null image without a length", nullptr, 0, 2, ZEMPLAY_ERROR_ARGUMENT},
        {"a magic of another kind", "RIFF\0\0\0\0WAVE", 12, 2, ZEMPLAY_ERROR_IMAGE},
        {"65 rows per track", out_of_range.data(), out_of_range.size(), 2, ZEMPLAY_ERROR_HEADER},
        {"cut in the tracks", cut.data(), cut.size(), 2, ZEMPLAY_ERROR_IMAGE},
        {"a classic image in stereo mode 5", classic.data(), classic.size(), 5, ZEMPLAY_ERROR_ARGUMENT},
        {"a classic image in stereo mode -1", classic.data(), classic.size(), -1, ZEMPLAY_ERROR_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Starts as success, so a refusal that forgot to write the status would be noticed.
        zemplay_status status = ZEMPLAY_OK;
        zemplay_song* song = zemplay_song_open(c.image, c.length, c.stereo_mode, &status);
        zemplay_song* without_status = zemplay_song_open(c.image, c.length, c.stereo_mode, nullptr);
        // Fetching the captured text also ends the capture. Both fetches come before the other
        // checks, so that their failure messages reach the real output.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(song, nullptr);
        EXPECT_EQ(without_status, nullptr);
        EXPECT_EQ(status, c.status);
        EXPECT_STRNE(zemplay_status_text(status), "");
    }
    // Here the start value is an error, so the open has to overwrite it with ZEMPLAY_OK.
    zemplay_status status = ZEMPLAY_ERROR_IMAGE;
    zemplay_song* song = zemplay_song_open(image.data(), image.size(), 2, &status);
    EXPECT_NE(song, nullptr);
    EXPECT_EQ(status, ZEMPLAY_OK);
    zemplay_song_close(song);
    zemplay_song_close(nullptr);  // harmless
}

// The stereo mode places a classic tune's voices; an extended image carries
// its own placement and opens, and plays the same, whatever mode is passed.
TEST(Api, OnlyClassicImagesReadTheStereoMode) {
    const std::vector<uint8_t> extended = test::builtin_image();
    const std::vector<uint8_t> classic = test::tune_image("classic.kro");
    const std::vector<int16_t> extended_stream = engine_stream(extended, 22050, 0, 100);
    // The modes lie just outside the range 0 to 4, at the limits of int, and on both ends of the
    // range.
    for (const int mode : {-1, 5, INT_MIN, INT_MAX, 0, 4}) {
        SCOPED_TRACE("stereo mode " + std::to_string(mode));
        zemplay_status status = ZEMPLAY_ERROR_ARGUMENT;
        // Opened with the mode under test but compared to a stream the engine rendered without
        // one, so a mode that had any effect on an extended image would show up in the samples.
        test::ApiTune h(extended, 22050, mode);
        zemplay_song* song = zemplay_song_open(extended.data(), extended.size(), mode, &status);
        EXPECT_NE(song, nullptr);
        EXPECT_EQ(status, ZEMPLAY_OK);
        zemplay_song_close(song);
        ASSERT_TRUE(h.player);
        std::vector<int16_t> got(extended_stream.size());
        ASSERT_EQ(zemplay_player_render(h.player, got.data(), got.size() / 2), got.size() / 2);
        EXPECT_TRUE(got == extended_stream);
        const bool classic_mode = mode >= 0 && mode <= 4;
        zemplay_song* classic_song = zemplay_song_open(classic.data(), classic.size(), mode, &status);
        EXPECT_EQ(classic_song != nullptr, classic_mode);
        EXPECT_EQ(status, classic_mode ? ZEMPLAY_OK : ZEMPLAY_ERROR_ARGUMENT);
        // For the refused modes this pointer is null, which closing accepts.
        zemplay_song_close(classic_song);
    }
}

// What a reader refuses as cut short: any section before the names. The
// names are read as far as the image holds them, and the zero bytes after
// them are not needed: an image cut there opens, its names cut or empty.
TEST(Api, AnImageCutInItsNamesOpensWithTheNamesItHolds) {
    const std::vector<uint8_t> image = test::builtin_image();
    // Bytes 4 and 5 hold the offset of the names, high byte first: 0x12 and 0x34 would mean
    // 0x1234, or 4660.
    const size_t names_at = static_cast<size_t>(image[4] << 8 | image[5]);
    const std::string song_name = "Tidewater Lanterns";
    // The names follow each other, each ended by a zero byte. The song's name has 18 letters, so
    // the first instrument's begins 19 bytes after `names_at`.
    const std::string first_instrument(reinterpret_cast<const char*>(image.data()) + names_at + song_name.size() + 1);
    ASSERT_FALSE(first_instrument.empty());
    size_t names_end = names_at;  // past the zero byte of the 17th instrument's name
    // Eighteen rounds, one for the song's name and one for each of the 17 instruments; each finds
    // the next zero byte and steps past it.
    for (int name = 0; name <= 17; ++name) names_end = std::find(image.begin() + names_end, image.end(), 0) - image.begin() + 1;
    // Makes sure that the cut 10 bytes after the names really falls inside the image and differs
    // from the whole one.
    ASSERT_LT(names_end + 10, image.size());
    struct Case {
        const char* what;
        size_t length;
        bool opens;
        std::string name, instrument_1;
    };
    const Case cases[] = {
        {"one byte short of the last program entry", names_at - 1, false, "", ""},
        {"at the names", names_at, true, "", ""},
        {"inside the song's name", names_at + 9, true, "Tidewater", ""},
        {"after the song's name", names_at + song_name.size() + 1, true, song_name, ""},
        {"inside the first instrument's name, its zero byte missing", names_at + song_name.size() + 2, true,
         song_name, first_instrument.substr(0, 1)},
        {"in the zero bytes after the names", names_end + 10, true, song_name, first_instrument},
        {"whole", image.size(), true, song_name, first_instrument},
    };
    // Only the length passed gets shorter; the bytes beyond it are still in memory. A reader that
    // ran on to the zero byte instead of stopping at the length would return the full name and
    // fail here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zemplay_status status = ZEMPLAY_OK;
        zemplay_song* song = zemplay_song_open(image.data(), c.length, 2, &status);
        ASSERT_EQ(song != nullptr, c.opens);
        // A refused image leaves no song to ask or to close.
        if (!song) {
            EXPECT_EQ(status, ZEMPLAY_ERROR_IMAGE);
            continue;
        }
        // The expected side is a std::string, so this compares the letters, not the pointers.
        EXPECT_EQ(zemplay_song_name(song), c.name);
        EXPECT_EQ(zemplay_song_instrument_name(song, 1), c.instrument_1);
        // The instrument count stays 17 even when the names are cut away entirely.
        EXPECT_EQ(zemplay_song_instruments(song), 17);
        zemplay_song_close(song);
    }
}

TEST(Api, StatusTextsAreSingleLinesForEveryValue) {
    for (int s = 0; s <= 9; ++s) {
        const char* text = zemplay_status_text(static_cast<zemplay_status>(s));
        // An assertion, because strlen and strchr below can't be given a null pointer.
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 3u) << s;
        EXPECT_EQ(std::strchr(text, '\n'), nullptr) << s;
    }
    // A value that names no status still gets a text, so a caller can print whatever it was
    // handed.
    EXPECT_STREQ(zemplay_status_text(static_cast<zemplay_status>(1000)), "unknown status");
    // The version is spelled out, so this line has to change whenever the library's version does.
    EXPECT_STREQ(zemplay_version(), "1.2.0");
}

TEST(Api, PlayerRefusals) {
    const std::vector<uint8_t> image = test::builtin_image();
    zemplay_song* song = zemplay_song_open(image.data(), image.size(), 2, nullptr);
    ASSERT_TRUE(song);
    struct Case {
        const zemplay_song* song;
        unsigned rate;
        int subsong;
        zemplay_status status;
    };
    // The rates lie one below and one above the accepted range, the subsongs one below and one
    // above 0 and 1, the two this tune has.
    for (const Case c : {Case{nullptr, 44100, 0, ZEMPLAY_ERROR_ARGUMENT}, Case{song, 7999, 0, ZEMPLAY_ERROR_RATE},
                         Case{song, 192001, 0, ZEMPLAY_ERROR_RATE}, Case{song, 44100, -1, ZEMPLAY_ERROR_SUBSONG},
                         Case{song, 44100, 2, ZEMPLAY_ERROR_SUBSONG}}) {
        zemplay_status status = ZEMPLAY_OK;
        EXPECT_EQ(zemplay_player_new(c.song, c.rate, c.subsong, &status), nullptr);
        EXPECT_EQ(status, c.status) << c.rate << " Hz, subsong " << c.subsong;
    }
    // Both ends of the rate range are themselves accepted, and the player reports the rate
    // unrounded.
    for (unsigned rate : {8000u, 192000u}) {
        zemplay_player* player = zemplay_player_new(song, rate, 1, nullptr);
        EXPECT_NE(player, nullptr) << rate;
        EXPECT_EQ(zemplay_player_rate(player), rate);
        zemplay_player_free(player);
    }
    zemplay_player_free(nullptr);  // harmless
    int16_t frame[2];
    // Without a player no frames are rendered; the count of 0 is the only sign of it, as the call
    // has no status.
    EXPECT_EQ(zemplay_player_render(nullptr, frame, 1), 0u);
    zemplay_song_close(song);
}

TEST(Api, SongFactsAndTheImageCopy) {
    std::vector<uint8_t> image = test::builtin_image();
    zemplay_song* song = zemplay_song_open(image.data(), image.size(), 2, nullptr);
    ASSERT_TRUE(song);
    image.assign(image.size(), 0xEE);  // the song keeps its own copy
    EXPECT_STREQ(zemplay_song_name(song), "Tidewater Lanterns");
    EXPECT_EQ(zemplay_song_channels(song), 8);
    // The count leaves out the main song: it is 1 here, though subsongs 0 and 1 can both be
    // played.
    EXPECT_EQ(zemplay_song_subsongs(song), 1);
    EXPECT_EQ(zemplay_song_instruments(song), 17);
    EXPECT_EQ(zemplay_song_positions(song), 22);
    EXPECT_STRNE(zemplay_song_instrument_name(song, 1), "");
    // Instruments are numbered from 1 to 17. The numbers next to that range give an empty string
    // rather than null.
    EXPECT_STREQ(zemplay_song_instrument_name(song, 0), "");
    EXPECT_STREQ(zemplay_song_instrument_name(song, 18), "");
    zemplay_player* player = zemplay_player_new(song, 44100, 0, nullptr);
    // 44100 / 50 = 882 frames in a block.
    EXPECT_EQ(zemplay_player_block_frames(player), 882u);
    std::vector<int16_t> samples(2 * 44100);
    EXPECT_EQ(zemplay_player_render(player, samples.data(), 44100), 44100u);
    // One second is 50 blocks of 882 frames. The image is built anew for the engine, since the
    // local copy was overwritten above.
    EXPECT_TRUE(samples == engine_stream(test::builtin_image(), 44100, 0, 50));
    // Cleared first, so the zeros expected for subsong and position prove little by themselves;
    // tempo and row can be right only if the call filled the struct.
    zemplay_state state{};
    zemplay_player_state(player, &state);
    EXPECT_EQ(state.subsong, 0);
    EXPECT_EQ(state.position, 0);
    EXPECT_EQ(state.tempo, 6);
    // The frames meant here are engine blocks, not sample frames: rows 0 to 7 take blocks 0 to 47,
    // and blocks 48 and 49 belong to row 8.
    EXPECT_EQ(state.row, 8);  // 50 frames at 6 frames a row: row 8 is playing
    zemplay_player_free(player);
    zemplay_song_close(song);
}

// Three sources are compiled in turn: a clean one gives an image alone, a doubtful one an image
// and a warning, a broken one only an error. The image and the messages are handed to the caller,
// who releases each with zemplay_free.
TEST(Api, CompilerGivesTheImageOrTheErrors) {
    const std::vector<uint8_t> bytes = test::read_file(ZEMPLAY_SOURCE_DIR "/tunes/builtin.zem");
    const std::string source(bytes.begin(), bytes.end());
    unsigned char* image = nullptr;
    size_t length = 0;
    char* messages = nullptr;
    ASSERT_EQ(zemplay_compile(source.data(), source.size(), "builtin.zem", &image, &length, &messages), ZEMPLAY_OK);
    EXPECT_EQ(messages, nullptr);  // the built-in tune's source draws no warning
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(std::vector<uint8_t>(image, image + length) == test::builtin_image());
    zemplay_free(image);

    // A warning comes with the image: the built-in tune's last snare asking for volume 66 (C42), which
    // effect C does not take, compiles to the same image but for that step.
    std::string warned = source;
    // Searching from the end finds the last such step. The text before its line feed is 15
    // characters long, so the insertion below stays on the same line and moves no line numbers.
    const size_t snare = warned.rfind("  62: C-3 snare\n");  // line 1188
    ASSERT_NE(snare, std::string::npos);
    warned.insert(snare + 15, "   C42");
    ASSERT_EQ(zemplay_compile(warned.data(), warned.size(), "builtin.zem", &image, &length, &messages), ZEMPLAY_OK);
    ASSERT_NE(messages, nullptr);
    EXPECT_STREQ(messages,
                 "builtin.zem:1188: warning: effect C42 does nothing: effect C takes 00 to 40 (note), 50 to 90 "
                 "(all channels) or A0 to E0 (this channel)\n");
    zemplay_free(messages);
    ASSERT_NE(image, nullptr);
    const std::vector<uint8_t> builtin = test::builtin_image();
    // The loop below indexes both images by one length, so they must be equally long.
    ASSERT_EQ(length, builtin.size());
    size_t differing = 0;
    for (size_t i = 0; i < length; ++i) differing += image[i] != builtin[i];
    EXPECT_EQ(differing, 2u);  // the step's effect and its parameter
    zemplay_free(image);

    // No instrument is defined at all, so the name on the fourth line can't be resolved.
    const std::string broken = "channels 4\nrows 4\ntrack 1\n  C-3 bas\nend\npositions\n 1 0 0 0\nend\n";
    EXPECT_EQ(zemplay_compile(broken.data(), broken.size(), "x.zem", &image, &length, &messages),
              ZEMPLAY_ERROR_SOURCE);
    // A failed compile resets the outputs, so the pointer released above does not linger in
    // `image`.
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(length, 0u);
    ASSERT_NE(messages, nullptr);
    EXPECT_STREQ(messages, "x.zem:4: error: unknown instrument 'bas'\n");
    zemplay_free(messages);
    // A null source is refused even though a length is given, and the place for messages may be
    // null as well.
    EXPECT_EQ(zemplay_compile(nullptr, 5, "x.zem", &image, &length, nullptr), ZEMPLAY_ERROR_ARGUMENT);
}

TEST(Api, IdentifyTellsImagesSourcesAndOtherBytes) {
    // Goes through std::string and its length, so a text with a zero byte inside keeps all its
    // bytes if the string was built with an explicit size.
    const auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    const std::vector<uint8_t> source = test::read_file(ZEMPLAY_SOURCE_DIR "/tunes/builtin.zem");
    const std::vector<uint8_t> builtin = test::builtin_image();
    const std::vector<uint8_t> classic = test::tune_image("classic.kro");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* name;
        zemplay_kind kind;
    };
    // The expected order of judgement: the letters ZEM or KRO, or a beginning of them when the
    // data is shorter, win over any name. Next a name ending in .zem makes a source of anything,
    // even binary or empty data. Only then does the content count: it needs a line feed and no
    // control bytes such as zero or escape.
    const Case cases[] = {
        // The tunes we make, whatever they are called.
        {"extended image", builtin, "tune.img", ZEMPLAY_KIND_EXTENDED_IMAGE},
        {"extended image named as a source", builtin, "tune.zem", ZEMPLAY_KIND_EXTENDED_IMAGE},
        {"classic image", classic, "classic.kro", ZEMPLAY_KIND_CLASSIC_IMAGE},
        {"classic image, no name", classic, nullptr, ZEMPLAY_KIND_CLASSIC_IMAGE},
        {"source", source, "builtin.zem", ZEMPLAY_KIND_SOURCE},
        {"source under another name", source, "lanterns.txt", ZEMPLAY_KIND_SOURCE},
        {"source, no name", source, nullptr, ZEMPLAY_KIND_SOURCE},
        // Cut short: inside the letters an image begins with, it is still one
        // (the reader refuses it with the reason).
        {"extended image cut to 1 byte", {'Z'}, "z.bin", ZEMPLAY_KIND_EXTENDED_IMAGE},
        {"extended image cut to 3 bytes", {'Z', 'E', 'M'}, nullptr, ZEMPLAY_KIND_EXTENDED_IMAGE},
        {"classic image cut to 2 bytes, named as a source", {'K', 'R'}, "kr.zem", ZEMPLAY_KIND_CLASSIC_IMAGE},
        {"an image's letters, then text", bytes("ZEM \n"), "zem source", ZEMPLAY_KIND_EXTENDED_IMAGE},
        {"classic letters, any version", {'K', 'R', 'O', 9, 0, 0}, nullptr, ZEMPLAY_KIND_CLASSIC_IMAGE},
        {"letters that are no image", bytes("KZ\n"), nullptr, ZEMPLAY_KIND_SOURCE},
        // Empty.
        {"empty", {}, "empty.img", ZEMPLAY_KIND_UNKNOWN},
        {"empty, no name", {}, nullptr, ZEMPLAY_KIND_UNKNOWN},
        {"empty, named as a source", {}, "new.zem", ZEMPLAY_KIND_SOURCE},
        // Text of lines, and what is not.
        {"one line of text", bytes("name"), "one line", ZEMPLAY_KIND_UNKNOWN},
        {"tabs, returns and form feeds", bytes("a\tb\r\n\fc"), nullptr, ZEMPLAY_KIND_SOURCE},
        {"bytes above 127 are text", bytes("caf\xc3\xa9\n"), nullptr, ZEMPLAY_KIND_SOURCE},
        {"a zero byte", bytes(std::string("a\n\0", 3)), "odd.bin", ZEMPLAY_KIND_UNKNOWN},
        {"an escape", bytes("a\n\x1b"), nullptr, ZEMPLAY_KIND_UNKNOWN},
        {"binary named as a source", {0x00, 0x01, 0xFF, 'a'}, "odd.zem", ZEMPLAY_KIND_SOURCE},
        // Only the end of the name counts, in any case.
        {"capitals", {0x00}, "SONG.ZEM", ZEMPLAY_KIND_SOURCE},
        {"a path", {0x00}, "tunes.zem/dir/song.Zem", ZEMPLAY_KIND_SOURCE},
        {"a path whose folder says .zem", {0x00}, "tunes.zem/song.bin", ZEMPLAY_KIND_UNKNOWN},
        {"the name .zem alone", {0x00}, ".zem", ZEMPLAY_KIND_SOURCE},
        {"no dot", {0x00}, "zem", ZEMPLAY_KIND_UNKNOWN},
        {"another extension", {0x00}, "song.zemx", ZEMPLAY_KIND_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An exact fit, so that a read past the end shows under the sanitizers.
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
        if (!c.bytes.empty()) std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        // Empty data is passed as a null pointer, so the name must still be looked at when there
        // is nothing to read.
        EXPECT_EQ(zemplay_identify(c.bytes.empty() ? nullptr : exact.get(), c.bytes.size(), c.name), c.kind);
    }
    // Only `length` bytes count: a text cut before its first line feed is no
    // longer lines, and an image's letters past the end are not read.
    EXPECT_EQ(zemplay_identify("name x\n", 6, nullptr), ZEMPLAY_KIND_UNKNOWN);
    // With length 3 the same pointer would be an extended image.
    EXPECT_EQ(zemplay_identify("ZEM", 0, nullptr), ZEMPLAY_KIND_UNKNOWN);
    // No bytes at all: only the name can make it a source.
    EXPECT_EQ(zemplay_identify(nullptr, 10, nullptr), ZEMPLAY_KIND_UNKNOWN);
    EXPECT_EQ(zemplay_identify(nullptr, 10, "x.zem"), ZEMPLAY_KIND_SOURCE);
}

// The little-endian 32-bit value at `at`.
uint32_t u32_at(const unsigned char* header, size_t at) {
    // The top byte is widened to unsigned before the shift, since 0xFF shifted by 24 does not fit
    // an int. The bytes 34 B1 02 00 give 0x0002B134, or 176436.
    return header[at] | header[at + 1] << 8 | header[at + 2] << 16 | static_cast<uint32_t>(header[at + 3]) << 24;
}

TEST(Api, WavHeaderDescribesTheStreamOrRefusesWithoutWriting) {
    // One header in full, byte by byte: one second at 44,100 Hz.
    const unsigned char one_second[ZEMPLAY_WAV_HEADER_SIZE] = {
        'R', 'I', 'F', 'F', 0x34, 0xB1, 0x02, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00,
        4, 0, 16, 0, 'd', 'a', 't', 'a', 0x10, 0xB1, 0x02, 0x00};
    // One byte longer than the header, as a guard against writing past it.
    unsigned char header[ZEMPLAY_WAV_HEADER_SIZE + 1];
    std::memset(header, 0xAA, sizeof header);
    ASSERT_EQ(zemplay_wav_header(header, 44100, 44100), ZEMPLAY_OK);
    EXPECT_EQ(std::memcmp(header, one_second, ZEMPLAY_WAV_HEADER_SIZE), 0);
    EXPECT_EQ(header[ZEMPLAY_WAV_HEADER_SIZE], 0xAA) << "written past the header";

    // The sizes and rates of others, up to the largest rendering a WAV file holds.
    const uint64_t largest = (0xFFFFFFFFull - 36) / 4;
    struct Fits {
        unsigned rate;
        uint64_t frames;
    };
    for (const Fits c : {Fits{8000, 0}, Fits{22050, 1}, Fits{48000, 123456789}, Fits{192000, largest}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.frames) + " frames");
        ASSERT_EQ(zemplay_wav_header(header, c.rate, c.frames), ZEMPLAY_OK);
        // Bytes 8 to 23 depend on neither rate nor length, so they must equal those of the full
        // header above.
        EXPECT_EQ(std::memcmp(header + 8, one_second + 8, 16), 0) << "the format chunk's fixed fields";
        EXPECT_EQ(u32_at(header, 4), c.frames * 4 + 36);
        EXPECT_EQ(u32_at(header, 24), c.rate);
        EXPECT_EQ(u32_at(header, 28), c.rate * 4);
        EXPECT_EQ(u32_at(header, 40), c.frames * 4);
    }
    // Reads what the last case left in the header, so the largest rendering has to stay last in
    // the list: 1073741814 * 4 + 36 = 4294967292.
    EXPECT_EQ(u32_at(header, 4), 0xFFFFFFFFu - 3) << "the largest: the RIFF size just fits";

    struct Refused {
        unsigned rate;
        uint64_t frames;
        zemplay_status status;
    };
    // The frame counts are those where careless arithmetic would wrap: `largest` + 1 makes the
    // RIFF size exactly 2^32, 0x40000000 frames make the data size 2^32, and UINT64_MAX * 4 + 36
    // comes out as 32 in 64 bits.
    for (const Refused c : {Refused{44100, largest + 1, ZEMPLAY_ERROR_ARGUMENT},
                            Refused{44100, UINT64_MAX, ZEMPLAY_ERROR_ARGUMENT},
                            Refused{44100, 0x40000000, ZEMPLAY_ERROR_ARGUMENT},
                            Refused{7999, 100, ZEMPLAY_ERROR_RATE}, Refused{192001, 100, ZEMPLAY_ERROR_RATE},
                            Refused{0, 0, ZEMPLAY_ERROR_RATE}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.frames) + " frames");
        // Filled again for each case, because the check after the call needs every byte, guard
        // included, to be untouched.
        std::memset(header, 0xAA, sizeof header);
        EXPECT_EQ(zemplay_wav_header(header, c.rate, c.frames), c.status);
        EXPECT_TRUE(std::all_of(header, header + sizeof header, [](unsigned char b) { return b == 0xAA; }));
    }
    EXPECT_EQ(zemplay_wav_header(nullptr, 44100, 100), ZEMPLAY_ERROR_ARGUMENT);
}

}  // namespace
}  // namespace zemplay
