// The play loop against a device of the test's own, which plays one block per
// wait and records every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "synth/tables.h"
#include "test_util.h"
#include "tune/tune_open.h"
#include "tune_fixture.h"
#include "zemplay/play/play_loop.h"

namespace zemplay {
namespace {

// One log entry; built by appending, which GCC 12's -Wrestrict accepts.
std::string entry(char kind, uint32_t index, const char* suffix = "") {
    std::string e(1, kind);
    e += std::to_string(index);
    e += suffix;
    return e;
}

// Holds queued blocks in order and finishes the oldest on every
// `waits_per_block`-th wait, the others being wake-ups that hand nothing
// back. Its log reads "q3" (queue block 3), "h3+" / "h3-" (block 3 asked
// after: held / handed back), "w" (wait) and "c" (clear the signal); a call
// in which the device fails for good is marked "!" ("q3!", "h3!", "w!").
class FakeDevice final : public AudioDevice {
public:
    void queue_block(uint32_t index, const int16_t* samples, uint32_t frames) override {
        expect_working();
        if (static_cast<int>(frames_queued.size()) == fail_taking_block) {
            log.push_back(entry('q', index, "!"));
            failed = true;  // the block is not taken
            return;
        }
        log.push_back(entry('q', index));
        if (std::find(held.begin(), held.end(), index) != held.end())
            ADD_FAILURE() << "block " << index << " queued while the device holds it";
        held.push_back(index);
        Queued& q = queued[index];
        q.samples = samples;
        q.copy.assign(samples, samples + 2 * frames);
        stream.insert(stream.end(), q.copy.begin(), q.copy.end());
        frames_queued.push_back(frames);
    }
    bool block_held(uint32_t index) override {
        expect_working();
        if (++asks == fail_on_ask) {
            // Like a device whose position can no longer be read: nothing held.
            log.push_back(entry('h', index, "!"));
            failed = true;
            return false;
        }
        const bool is_held = std::find(held.begin(), held.end(), index) != held.end();
        log.push_back(entry('h', index, is_held ? "+" : "-"));
        return is_held;
    }
    void wait_for_signal() override {
        expect_working();
        ++waits;
        if (waits == fail_on_wait) {
            log.push_back("w!");
            failed = true;
            return;
        }
        log.push_back("w");
        if (waits == stop_after_waits) stop_flag = true;
        if (stalled || held.empty() || ++wakeups % waits_per_block != 0) return;
        // The block the device finishes must not have changed while it held it.
        const Queued& q = queued[held.front()];
        if (!std::equal(q.copy.begin(), q.copy.end(), q.samples))
            ADD_FAILURE() << "block " << held.front() << " was written while the device held it";
        held.pop_front();
    }
    void clear_signal() override {
        expect_working();
        log.push_back("c");
    }
    const char* failure() const override { return failed ? "unplugged" : nullptr; }
    void pause(bool) override { ADD_FAILURE() << "the play loop never pauses the device"; }

    // Once the device has failed, the loop must stop calling it.
    void expect_working() const {
        if (failed) ADD_FAILURE() << "the device was called after it failed";
    }

    struct Queued {
        const int16_t* samples = nullptr;
        std::vector<int16_t> copy;
    };
    Queued queued[device_block_count];
    std::deque<uint32_t> held;
    std::vector<std::string> log;
    std::vector<int16_t> stream;          // every queued sample, in queueing order
    std::vector<uint32_t> frames_queued;  // per queued block
    int waits_per_block = 1;
    bool stalled = false;                 // never hands a block back
    int stop_after_waits = 0;             // 0: never sets the stop flag
    int fail_taking_block = -1;           // fails instead of taking the block after this many (-1: never)
    int fail_on_wait = 0;                 // fails in this wait, counted from 1 (0: never)
    int fail_on_ask = 0;                  // fails in this block_held call, counted from 1 (0: never)
    bool failed = false;
    int waits = 0;
    int asks = 0;
    int wakeups = 0;
    std::atomic<bool> stop_flag{false};
};

std::vector<std::string> log_of(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find(' ', start), text.size());
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

class PlayLoopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tune.player); }

    void play(int blocks) {
        for (int i = 0; i < blocks; ++i) ASSERT_TRUE(play_block(loop, tune.player, device, device.stop_flag));
    }

    test::ApiTune tune{test::builtin_image(), 44100};
    FakeDevice device;
    PlayLoop loop;
};

TEST_F(PlayLoopTest, QueuesEightThenWaitsForBlockZeroThenOnePerRelease) {
    play(11);
    EXPECT_EQ(device.log, log_of("q0 q1 q2 q3 q4 q5 q6 q7 h0+ w h0- c "
                                 "q0 h1+ w h1- c q1 h2+ w h2- c q2 h3+ w h3- c"));
    EXPECT_EQ(loop.blocks_written, 11u);
    EXPECT_EQ(loop.next_block, 3u);
}

TEST_F(PlayLoopTest, AsksAgainAfterAWakeUpThatHandsNothingBack) {
    device.waits_per_block = 3;
    play(9);
    EXPECT_EQ(device.log, log_of("q0 q1 q2 q3 q4 q5 q6 q7 h0+ w h0+ w h0+ w h0- c q0 h1+ w h1+ w h1+ w h1- c"));
}

TEST_F(PlayLoopTest, ADeviceThatHandsBlocksBackAtOnceIsNeverWaitedFor) {
    // Like a device that copies the samples when they are queued.
    struct Instant final : public AudioDevice {
        std::vector<std::string> log;
        void queue_block(uint32_t index, const int16_t*, uint32_t) override { log.push_back(entry('q', index)); }
        bool block_held(uint32_t index) override {
            log.push_back(entry('h', index, "-"));
            return false;
        }
        void wait_for_signal() override { log.push_back("w"); }
        void clear_signal() override { log.push_back("c"); }
        const char* failure() const override { return nullptr; }
        void pause(bool) override { log.push_back("p"); }
    } instant;
    std::atomic<bool> stop{false};
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(play_block(loop, tune.player, instant, stop));
    EXPECT_EQ(instant.log, log_of("q0 q1 q2 q3 q4 q5 q6 q7 h0- c q0 h1- c q1 h2- c"));
}

// The blocks reach the device in order, each with exactly the frames the
// renderer wrote, and together they are the straight rendering of the tune.
TEST_F(PlayLoopTest, StreamIsTheStraightRenderingWithExactFrameCounts) {
    struct Case {
        uint32_t rate;
        uint8_t speed_multiplier;
        uint32_t frames;
    };
    for (const Case c : {Case{44100, 1, 882}, Case{44100, 4, 880}, Case{192000, 1, 3840}, Case{22050, 3, 441}}) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", multiplier " + std::to_string(c.speed_multiplier));
        const std::vector<uint8_t> image = test::builtin_image_at_speed(c.speed_multiplier);
        test::ApiTune played(image, c.rate);
        test::OpenTune straight = test::play(test::open_image(image), c.rate);
        ASSERT_TRUE(played.player && straight);
        FakeDevice fake;
        PlayLoop fresh;
        constexpr int blocks = 60;
        for (int i = 0; i < blocks; ++i) ASSERT_TRUE(play_block(fresh, played.player, fake, fake.stop_flag));
        std::vector<int16_t> expected;
        std::vector<int16_t> block(2 * c.frames + 64, 0x5A5A);
        for (int i = 0; i < blocks; ++i) {
            const uint32_t n = render_frame(*straight.song, *straight, block.data(), block.data() + 1, 4);
            ASSERT_EQ(n, c.frames);
            expected.insert(expected.end(), block.begin(), block.begin() + 2 * n);
        }
        EXPECT_EQ(fake.frames_queued, std::vector<uint32_t>(blocks, c.frames));
        EXPECT_TRUE(fake.stream == expected) << "the queued samples differ from the straight rendering";
        EXPECT_NE(std::count(expected.begin(), expected.end(), 0), static_cast<long>(expected.size()))
            << "a silent rendering would not show a stale block";
    }
}

TEST_F(PlayLoopTest, DrainWaitsForTheQueuedBlocksOldestFirst) {
    struct Case {
        int blocks;
        const char* drain_log;
    };
    for (const Case c : {Case{3, "h0+ w h0- c h1+ w h1- c h2+ w h2- c"},
                         Case{10, "h3+ w h3- c h4+ w h4- c h5+ w h5- c h6+ w h6- c h7+ w h7- c h0+ w h0- c h1+ w h1- c"},
                         Case{0, ""}}) {
        SCOPED_TRACE(std::to_string(c.blocks) + " blocks");
        FakeDevice fake;
        PlayLoop fresh;
        for (int i = 0; i < c.blocks; ++i) ASSERT_TRUE(play_block(fresh, tune.player, fake, fake.stop_flag));
        fake.log.clear();
        EXPECT_TRUE(drain_blocks(fresh, fake, fake.stop_flag));
        EXPECT_EQ(fake.log, log_of(c.drain_log));
        EXPECT_TRUE(fake.held.empty());
    }
}

// A stop request ends the wait on a device that never hands a block back,
// both while playing and while draining; the block stays the device's.
TEST_F(PlayLoopTest, StopEndsTheWaitOnAStalledDevice) {
    device.stalled = true;
    device.stop_after_waits = 3;
    play(7);
    EXPECT_FALSE(play_block(loop, tune.player, device, device.stop_flag));
    EXPECT_EQ(device.log, log_of("q0 q1 q2 q3 q4 q5 q6 q7 h0+ w h0+ w h0+ w h0+"));

    FakeDevice draining;
    draining.stalled = true;
    draining.stop_after_waits = 2;
    PlayLoop fresh;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(play_block(fresh, tune.player, draining, draining.stop_flag));
    draining.log.clear();
    EXPECT_FALSE(drain_blocks(fresh, draining, draining.stop_flag));
    EXPECT_EQ(draining.log, log_of("h0+ w h0+ w h0+"));
}

// A device that fails for good, whichever call finds it, ends playing at
// once: play_block gives false, nothing more is asked of the device, and the
// loop has counted exactly the blocks the device took.
TEST_F(PlayLoopTest, DeviceFailureEndsPlayingAfterTheBlocksItTook) {
    struct Case {
        const char* name;
        int fail_taking_block, fail_on_wait, fail_on_ask;
        int cycles_played;     // cycles that end normally before the failing one
        uint64_t blocks_taken;
        const char* log_tail;  // the device's last calls
    };
    for (const Case c : {
             Case{"queueing the fourth block", 3, 0, 0, 3, 3, "q1 q2 q3!"},
             Case{"queueing once the loop is paced", 10, 0, 0, 10, 10, "h1- c q1 h2+ w h2- c q2!"},
             Case{"in a wait", -1, 5, 0, 11, 12, "h3- c q3 h4+ w!"},
             Case{"asked whether a block is held", -1, 0, 3, 8, 9, "h0- c q0 h1!"},
         }) {
        SCOPED_TRACE(c.name);
        FakeDevice fake;
        fake.fail_taking_block = c.fail_taking_block;
        fake.fail_on_wait = c.fail_on_wait;
        fake.fail_on_ask = c.fail_on_ask;
        PlayLoop fresh;
        for (int i = 0; i < c.cycles_played; ++i) ASSERT_TRUE(play_block(fresh, tune.player, fake, fake.stop_flag));
        EXPECT_FALSE(play_block(fresh, tune.player, fake, fake.stop_flag));
        ASSERT_NE(fake.failure(), nullptr);
        EXPECT_EQ(fresh.blocks_written, c.blocks_taken);
        EXPECT_EQ(fresh.blocks_written, fake.frames_queued.size());
        const std::vector<std::string> tail = log_of(c.log_tail);
        ASSERT_GE(fake.log.size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(fake.log.end() - static_cast<long>(tail.size()), fake.log.end()), tail);
    }
}

// Letting the queued blocks play out ends, too, when the device fails.
TEST_F(PlayLoopTest, DeviceFailureEndsTheDrain) {
    device.fail_on_wait = 5;  // three waits while playing, the fifth in the drain
    play(10);
    device.log.clear();
    EXPECT_FALSE(drain_blocks(loop, device, device.stop_flag));
    EXPECT_EQ(device.log, log_of("h3+ w h3- c h4+ w!"));
}

}  // namespace
}  // namespace zemplay
