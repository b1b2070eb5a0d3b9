// Several threads on the library at once, as the header allows: players of
// one song rendering, seeking and measuring in parallel while another thread
// opens, plays and closes songs of its own. Run by the ThreadSanitizer build
// of scripts/test.sh as well as by the plain one; in a process of its own
// (as ctest runs each test), the threads' first calls also race to build the
// waveform tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"
#include "zemplay/zemplay.h"

namespace zemplay {
namespace {

// What one player gives for a fixed sequence of calls: the frames rendered,
// then its length and loop start.
struct Played {
    std::vector<int16_t> frames;
    uint64_t length = 0, loop_start = 0;
    bool operator==(const Played&) const = default;
};

// Player `k` of four: its own rate, subsong and chunk size; renders, seeks
// back and far forward, measures its length and renders on.
Played play_script(const zemplay_song* song, int k) {
    static const unsigned rates[4] = {44100, 48000, 22050, 8000};
    static const size_t chunks[4] = {1, 7, 882, 3001};
    const unsigned rate = rates[k];
    zemplay_player* player = zemplay_player_new(song, rate, k % (zemplay_song_subsongs(song) + 1), nullptr);
    Played out;
    if (!player) return out;
    auto render = [&](size_t frames) {
        const size_t start = out.frames.size();
        out.frames.resize(start + 2 * frames);
        for (size_t done = 0; done < frames;) {
            const size_t want = std::min(chunks[k], frames - done);
            const size_t got = zemplay_player_render(player, out.frames.data() + start + 2 * done, want);
            if (got == 0) break;
            done += got;
        }
    };
    render(rate * 3);
    zemplay_player_seek(player, rate + 17 * static_cast<uint64_t>(k));
    render(rate);
    zemplay_player_length(player, &out.length, &out.loop_start);
    zemplay_player_seek(player, rate * 20 + 5);
    render(rate);
    zemplay_player_free(player);
    return out;
}

TEST(Threads, FourPlayersOfOneSongWhileSongsOpenAndClose) {
    const std::vector<uint8_t> image = test::builtin_image();
    const std::vector<std::vector<uint8_t>> other_images = {
        image, test::tune_image("ring16.ext"), test::tune_image("speed4.ext"), test::tune_image("classic.kro"),
        std::vector<uint8_t>(100, 0x5A)};

    // The shared song is opened by player 0's thread while the others open
    // songs of their own: nothing is opened before the threads start.
    std::promise<zemplay_song*> shared_promise;
    std::shared_future<zemplay_song*> shared = shared_promise.get_future().share();
    std::atomic<int> started{0};
    std::atomic<bool> players_done{false};
    std::vector<Played> threaded(4);
    std::vector<std::thread> players;
    for (int k = 0; k < 4; ++k) {
        players.emplace_back([&, k] {
            ++started;
            while (started < 5) std::this_thread::yield();
            if (k == 0) {
                shared_promise.set_value(zemplay_song_open(image.data(), image.size(), 2, nullptr));
            } else {
                zemplay_song_close(zemplay_song_open(other_images[static_cast<size_t>(k)].data(),
                                                     other_images[static_cast<size_t>(k)].size(), k, nullptr));
            }
            if (zemplay_song* song = shared.get()) threaded[static_cast<size_t>(k)] = play_script(song, k);
        });
    }
    std::atomic<int> opened{0}, refused{0};
    std::thread opener([&] {
        ++started;
        while (started < 5) std::this_thread::yield();
        // At least one round over the images, then on until the players are done.
        for (size_t i = 0; i < other_images.size() || !players_done; ++i) {
            const std::vector<uint8_t>& bytes = other_images[i % other_images.size()];
            zemplay_song* song = zemplay_song_open(bytes.data(), bytes.size(), static_cast<int>(i % 5), nullptr);
            if (!song) {
                ++refused;
                continue;
            }
            ++opened;
            zemplay_player* player = zemplay_player_new(song, 11025, 0, nullptr);
            int16_t frames[2 * 500];
            zemplay_player_render(player, frames, 500);
            zemplay_player_free(player);
            zemplay_song_close(song);
        }
    });
    for (std::thread& t : players) t.join();
    players_done = true;
    opener.join();
    zemplay_song* song = shared.get();
    ASSERT_NE(song, nullptr);
    EXPECT_GE(opened.load(), 4);
    EXPECT_GE(refused.load(), 1) << "the damaged image is refused";

    // The same calls, one player after the other in this thread.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("player " + std::to_string(k));
        const Played alone = play_script(song, k);
        ASSERT_GT(alone.frames.size(), 0u);
        EXPECT_GT(alone.length, alone.loop_start);
        EXPECT_TRUE(threaded[static_cast<size_t>(k)] == alone) << "the threaded player gave another stream or length";
    }
    zemplay_song_close(song);
}

// The first `frames` frames of a player, in chunks of `chunk`.
std::vector<int16_t> render_frames(zemplay_player* player, size_t frames, size_t chunk) {
    std::vector<int16_t> out(2 * frames);
    for (size_t done = 0; done < frames;) {
        const size_t got = zemplay_player_render(player, out.data() + 2 * done, std::min(chunk, frames - done));
        if (got == 0) break;
        done += got;
    }
    return out;
}

// A song closed while players of it live stays open until the last of them
// is freed, whichever thread frees it: the players render on as if it were
// open. First the close comes after every player has begun and the freed
// memory is written over (had the close freed the song, the players would
// read that); then the close races the players' frees.
TEST(Threads, SongClosedWhilePlayersOfItRenderInOtherThreads) {
    const std::vector<uint8_t> image = test::builtin_image();
    constexpr int players = 4;
    static const unsigned rates[players] = {44100, 48000, 22050, 8000};
    constexpr size_t chunk = 731;
    auto frames_for = [](int k) { return static_cast<size_t>(rates[k]) * 4; };
    std::vector<std::vector<int16_t>> alone(players);
    {
        zemplay_song* song = zemplay_song_open(image.data(), image.size(), 2, nullptr);
        ASSERT_NE(song, nullptr);
        for (int k = 0; k < players; ++k) {
            zemplay_player* player = zemplay_player_new(song, rates[k], k % 2, nullptr);
            alone[static_cast<size_t>(k)] = render_frames(player, 2 * frames_for(k), chunk);
            zemplay_player_free(player);
        }
        zemplay_song_close(song);
    }

    for (const bool close_at_once : {false, true}) {
        SCOPED_TRACE(close_at_once ? "closed while the players render and are freed" : "closed between two halves");
        zemplay_song* song = zemplay_song_open(image.data(), image.size(), 2, nullptr);
        ASSERT_NE(song, nullptr);
        std::vector<zemplay_player*> made;
        for (int k = 0; k < players; ++k) made.push_back(zemplay_player_new(song, rates[k], k % 2, nullptr));
        std::vector<std::vector<int16_t>> first(players), second(players);
        std::atomic<int> halves_done{0};
        std::atomic<bool> closed{false};
        std::vector<std::thread> threads;
        for (int k = 0; k < players; ++k) {
            threads.emplace_back([&, k] {
                const auto i = static_cast<size_t>(k);
                first[i] = render_frames(made[i], frames_for(k), chunk);
                ++halves_done;
                while (!close_at_once && !closed) std::this_thread::yield();
                second[i] = render_frames(made[i], frames_for(k), chunk);
                zemplay_player_free(made[i]);
            });
        }
        std::vector<std::vector<uint8_t>> scribbles;
        if (!close_at_once) {
            while (halves_done < players) std::this_thread::yield();
            zemplay_song_close(song);
            for (size_t size = 4096; size <= (size_t{1} << 20); size *= 2) scribbles.emplace_back(size, 0x7F);
            closed = true;
        } else {
            zemplay_song_close(song);
        }
        for (std::thread& t : threads) t.join();
        for (int k = 0; k < players; ++k) {
            const auto i = static_cast<size_t>(k);
            SCOPED_TRACE("player " + std::to_string(k));
            first[i].insert(first[i].end(), second[i].begin(), second[i].end());
            EXPECT_TRUE(first[i] == alone[i]) << "the player gave another stream once its song was closed";
        }
    }
}

}  // namespace
}  // namespace zemplay
