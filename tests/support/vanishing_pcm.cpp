// An ALSA playback PCM of the tests' own, loaded by alsa-lib from a test's
// configuration, that plays like a sound card in real time, and may
// disappear the way an unplugged USB card does: from then on it answers
// -ENODEV, or stutter: underruns, suspends, interrupted and refused writes,
// writes that take only part of the frames. It can also write what it plays
// into a file, frame by frame as the clock plays them, so that frames
// dropped before playing are not there and a frame played twice shows
// twice; and it pauses, or (with `pause 0`) cannot.
//
//   pcm_type.vanishing { lib "/path/to/libasound_module_pcm_vanishing.so" }
//   pcm.gone { type vanishing frames 2646 }   vanishes once it has taken 2646 frames
//   pcm.late { type vanishing periods 25 }    vanishes at its 25th period interrupt
//   pcm.card { type vanishing capture "/tmp/played.raw" pause 0 }
//                                             never vanishes; records what it plays; cannot pause
//   pcm.counted { type vanishing calls "/tmp/calls.txt" }
//                                             writes, on closing, how often its position was asked
//                                             and how many periods it played
//
//   pcm_type.stuttering { lib "/path/to/libasound_module_pcm_vanishing.so" }
//   pcm.s { type stuttering capture "/tmp/played.raw" faults "epipe short" every 7 }
//   pcm.f { type stuttering faults "eagain" failing_after 30 }
//
// While present it discards the samples and plays them at the pace of its
// rate, waking its waiter once per period from a timer. Vanishing after a
// number of frames taken is noticed by the caller's next write or position
// query; vanishing at a period interrupt is noticed first by the caller
// waiting for that interrupt.
//
// `faults` lists what goes wrong, in turn, at every `every`-th write of
// frames (alsa-lib may split one snd_pcm_writei into several):
//   epipe    an underrun: everything taken has played, the write answers
//            -EPIPE and the stream stays stopped until it is prepared again
//   estrpipe a suspend: the stream stops where it is and the write answers
//            -ESTRPIPE; resuming plays on from there
//   eintr    the write is interrupted (-EINTR)
//   eagain   the device cannot take frames now (-EAGAIN)
//   short    the write takes half of the frames and the call ends there
// From the `failing_after`-th write on, every write fails with the first
// fault: a device that keeps failing.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The half-write fault; the others are the errors they answer.
constexpr int short_write = 1;

struct VanishingPcm {
    snd_pcm_ioplug_t io{};
    int timer_fd = -1;                // readable once per period while running
    std::string calls_path;           // where closing writes the two counts below; empty: nowhere
    uint64_t pointer_calls = 0;       // times the position was asked
    uint64_t frames_before_gone = 0;  // frames taken before vanishing; 0: not by frames
    uint64_t periods_before_gone = 0; // period interrupts before vanishing; 0: not by periods
    uint64_t boundary = 0;            // alsa-lib's wrap point of positions, from the software parameters
    bool gone = false;
    // Since the last prepare:
    uint64_t taken = 0;               // frames taken from the caller
    uint64_t played_at_stop = 0;      // frames played when the stream stopped or paused
    uint64_t played_before = 0;       // frames played before the clock last started (a pause)
    bool running = false;
    timespec started{};
    std::vector<int16_t> unplayed;    // samples taken but not yet played, when capturing
    uint64_t recorded = 0;            // frames written to the capture file
    // Settings:
    std::FILE* capture = nullptr;     // what is played goes here; null: discarded
    bool can_pause = true;
    std::vector<int> faults;          // -EPIPE, -ESTRPIPE, -EINTR, -EAGAIN or short_write, in turn
    uint64_t fault_every = 0;         // writes between faults; 0: none
    uint64_t failing_after = 0;       // from this write on every write fails; 0: never
    uint64_t writes = 0;              // transfers asked for over the whole life of the device
    bool end_write = false;           // a short write: the next transfer of the call is refused
    snd_pcm_ioplug_callback_t callbacks{};
    // Over the whole life of the device:
    uint64_t frames_taken_total = 0;
    uint64_t periods_total = 0;
};

VanishingPcm& pcm_of(snd_pcm_ioplug_t* io) { return *static_cast<VanishingPcm*>(io->private_data); }

uint64_t nanoseconds_since(const timespec& t) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec - t.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec) -
           static_cast<uint64_t>(t.tv_nsec);
}

// Frames played since the last prepare: as many as the clock allows, never
// more than were taken (a late caller's frames then play at once).
uint64_t frames_played(const VanishingPcm& p) {
    if (!p.running) return p.played_at_stop;
    const uint64_t by_clock = nanoseconds_since(p.started) * p.io.rate / 1000000000u;
    return std::min(p.taken, p.played_before + by_clock);
}

// Writes the frames played since the last call to the capture file.
void record_played(VanishingPcm& p, uint64_t played) {
    if (!p.capture || played <= p.recorded) return;
    const auto frames = static_cast<size_t>(std::min<uint64_t>(played - p.recorded, p.unplayed.size() / 2));
    std::fwrite(p.unplayed.data(), sizeof(int16_t), frames * 2, p.capture);
    std::fflush(p.capture);
    p.unplayed.erase(p.unplayed.begin(), p.unplayed.begin() + static_cast<std::ptrdiff_t>(frames * 2));
    p.recorded += frames;
}

void set_timer(const VanishingPcm& p, bool on) {
    itimerspec setting{};
    if (on) {
        const uint64_t period_ns = uint64_t{p.io.period_size} * 1000000000u / p.io.rate;
        setting.it_interval.tv_sec = static_cast<time_t>(period_ns / 1000000000u);
        setting.it_interval.tv_nsec = static_cast<long>(period_ns % 1000000000u);
        setting.it_value = setting.it_interval;
    }
    timerfd_settime(p.timer_fd, 0, &setting, nullptr);
}

int vanishing_start(snd_pcm_ioplug_t* io) {
    VanishingPcm& p = pcm_of(io);
    if (p.gone) return -ENODEV;
    clock_gettime(CLOCK_MONOTONIC, &p.started);
    p.played_before = 0;
    p.running = true;
    set_timer(p, true);
    return 0;
}

// A stop drops what has not been played yet, as a sound card does.
int vanishing_stop(snd_pcm_ioplug_t* io) {
    VanishingPcm& p = pcm_of(io);
    p.played_at_stop = frames_played(p);
    p.running = false;
    set_timer(p, false);
    record_played(p, p.played_at_stop);
    p.unplayed.clear();
    return 0;
}

int vanishing_pause(snd_pcm_ioplug_t* io, int enable) {
    VanishingPcm& p = pcm_of(io);
    if (p.gone) return -ENODEV;
    if (enable && p.running) {
        p.played_at_stop = frames_played(p);
        p.running = false;
        set_timer(p, false);
        record_played(p, p.played_at_stop);
    } else if (!enable && !p.running) {
        p.played_before = p.played_at_stop;
        clock_gettime(CLOCK_MONOTONIC, &p.started);
        p.running = true;
        set_timer(p, true);
    }
    return 0;
}

// The clock stops at `played`, with what has played recorded.
void stop_clock(VanishingPcm& p, uint64_t played) {
    p.played_at_stop = played;
    p.running = false;
    set_timer(p, false);
    record_played(p, played);
}

// Resuming after a suspend plays on from where the stream stopped.
int vanishing_resume(snd_pcm_ioplug_t* io) {
    VanishingPcm& p = pcm_of(io);
    if (p.gone) return -ENODEV;
    p.played_before = p.played_at_stop;
    clock_gettime(CLOCK_MONOTONIC, &p.started);
    p.running = true;
    set_timer(p, true);
    snd_pcm_ioplug_set_state(io, SND_PCM_STATE_RUNNING);
    return 0;
}

// alsa-lib turns an error here into an underrun; recovering from it prepares
// the device again, which fails for good below.
snd_pcm_sframes_t vanishing_pointer(snd_pcm_ioplug_t* io) {
    VanishingPcm& p = pcm_of(io);
    ++p.pointer_calls;
    if (p.gone) return -ENODEV;
    const uint64_t played = frames_played(p);
    record_played(p, played);
    return static_cast<snd_pcm_sframes_t>(p.boundary ? played % p.boundary : played);
}

// The fault due at this write, or 0.
int fault_now(VanishingPcm& p) {
    ++p.writes;
    if (p.faults.empty()) return 0;
    if (p.end_write) {
        p.end_write = false;
        return -EAGAIN;  // alsa-lib then returns the frames taken so far
    }
    if (p.failing_after && p.writes >= p.failing_after) return p.faults[0];
    if (p.fault_every && p.writes % p.fault_every == 0) return p.faults[(p.writes / p.fault_every - 1) % p.faults.size()];
    return 0;
}

// An underrun stops the stream with everything taken played; a suspend
// stops it where it is, to play on once resumed.
snd_pcm_sframes_t fail_write(snd_pcm_ioplug_t* io, int error) {
    VanishingPcm& p = pcm_of(io);
    if (error == -EPIPE) {
        stop_clock(p, p.taken);
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_XRUN);
    } else if (error == -ESTRPIPE) {
        stop_clock(p, frames_played(p));
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_SUSPENDED);
    }
    return error;
}

snd_pcm_sframes_t vanishing_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                     snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    VanishingPcm& p = pcm_of(io);
    if (p.gone) return -ENODEV;
    const int fault = fault_now(p);
    if (fault < 0) return fail_write(io, fault);
    if (fault == short_write && size > 1) {
        size /= 2;
        p.end_write = true;
    }
    if (p.capture) {
        // Interleaved 16-bit stereo: the first channel's area walks whole frames.
        const auto* frames = static_cast<const int16_t*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 16;
        p.unplayed.insert(p.unplayed.end(), frames, frames + size * 2);
    }
    p.taken += size;
    p.frames_taken_total += size;
    if (p.frames_before_gone && p.frames_taken_total >= p.frames_before_gone) p.gone = true;
    return static_cast<snd_pcm_sframes_t>(size);
}

int vanishing_prepare(snd_pcm_ioplug_t* io) {
    VanishingPcm& p = pcm_of(io);
    if (p.gone) return -ENODEV;
    p.taken = p.played_at_stop = p.played_before = p.recorded = 0;
    p.unplayed.clear();
    p.running = false;
    set_timer(p, false);
    return 0;
}

int vanishing_sw_params(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
    snd_pcm_uframes_t boundary = 0;
    snd_pcm_sw_params_get_boundary(params, &boundary);
    pcm_of(io).boundary = boundary ? boundary : io->buffer_size;
    return 0;
}

// A period interrupt wakes the waiter; once the device is gone the wake-up
// carries the error, which alsa-lib reads from the state as -ENODEV.
int vanishing_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents) {
    VanishingPcm& p = pcm_of(io);
    *revents = 0;
    if (nfds == 0 || !(pfd[0].revents & POLLIN)) return 0;
    uint64_t ticks = 0;
    if (read(p.timer_fd, &ticks, sizeof ticks) == sizeof ticks) p.periods_total += ticks;
    if (p.periods_before_gone && p.periods_total >= p.periods_before_gone) p.gone = true;
    if (p.gone) {
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_DISCONNECTED);
        *revents = POLLERR;
    } else {
        *revents = POLLOUT;
    }
    return 0;
}

int vanishing_close(snd_pcm_ioplug_t* io) {
    VanishingPcm* p = &pcm_of(io);
    if (p->capture) std::fclose(p->capture);
    if (!p->calls_path.empty()) {
        if (std::FILE* f = std::fopen(p->calls_path.c_str(), "w")) {
            std::fprintf(f, "%llu %llu\n", static_cast<unsigned long long>(p->pointer_calls),
                         static_cast<unsigned long long>(p->periods_total));
            std::fclose(f);
        }
    }
    close(p->timer_fd);
    delete p;
    return 0;
}

snd_pcm_ioplug_callback_t callbacks_of(const VanishingPcm& p) {
    snd_pcm_ioplug_callback_t c{};
    c.start = vanishing_start;
    c.stop = vanishing_stop;
    c.pointer = vanishing_pointer;
    c.transfer = vanishing_transfer;
    c.close = vanishing_close;
    c.sw_params = vanishing_sw_params;
    c.prepare = vanishing_prepare;
    c.poll_revents = vanishing_poll_revents;
    c.resume = vanishing_resume;
    if (p.can_pause) c.pause = vanishing_pause;
    return c;
}

// What the player asks for, and more: 16-bit stereo, any common rate.
int set_constraints(snd_pcm_ioplug_t* io) {
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int format[] = {SND_PCM_FORMAT_S16_LE};
    int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
    if (err >= 0) err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, format);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 192000);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    return err;
}

// Adds the faults named in `list`, separated by blanks; false on a name it does not know.
bool read_faults(const char* list, std::vector<int>& faults) {
    const std::string text = list;
    size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        if (word == "epipe") faults.push_back(-EPIPE);
        else if (word == "estrpipe") faults.push_back(-ESTRPIPE);
        else if (word == "eintr") faults.push_back(-EINTR);
        else if (word == "eagain") faults.push_back(-EAGAIN);
        else if (word == "short") faults.push_back(short_write);
        else return false;
        at = end;
    }
    return true;
}

// Reads the settings described at the top from the PCM's definition.
int read_settings(snd_config_t* conf, VanishingPcm& p) {
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (!std::strcmp(id, "comment") || !std::strcmp(id, "type") || !std::strcmp(id, "hint")) continue;
        const char* text = nullptr;
        if (!std::strcmp(id, "capture") && snd_config_get_string(n, &text) >= 0) {
            p.capture = std::fopen(text, "wb");
            if (!p.capture) return -errno;
            continue;
        }
        if (!std::strcmp(id, "calls") && snd_config_get_string(n, &text) >= 0) {
            p.calls_path = text;
            continue;
        }
        if (!std::strcmp(id, "faults") && snd_config_get_string(n, &text) >= 0 && read_faults(text, p.faults)) continue;
        long value = 0;
        const bool is_count = snd_config_get_integer(n, &value) >= 0 && value >= 0;
        if (is_count && !std::strcmp(id, "frames")) p.frames_before_gone = static_cast<uint64_t>(value);
        else if (is_count && !std::strcmp(id, "periods")) p.periods_before_gone = static_cast<uint64_t>(value);
        else if (is_count && !std::strcmp(id, "pause")) p.can_pause = value != 0;
        else if (is_count && !std::strcmp(id, "every")) p.fault_every = static_cast<uint64_t>(value);
        else if (is_count && !std::strcmp(id, "failing_after")) p.failing_after = static_cast<uint64_t>(value);
        else {
            SNDERR("vanishing: bad setting %s", id);
            return -EINVAL;
        }
    }
    return 0;
}

// Both PCM types: one device, which vanishes or stutters as its settings say.
int open_test_pcm(snd_pcm_t** pcmp, const char* name, snd_config_t* conf, snd_pcm_stream_t stream, int mode,
                  const char* description) {
    if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
    auto* p = new VanishingPcm;
    int err = read_settings(conf, *p);
    p->timer_fd = err < 0 ? -1 : timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (err >= 0 && p->timer_fd < 0) err = -errno;
    if (err >= 0) {
        p->io.version = SND_PCM_IOPLUG_VERSION;
        p->io.name = description;
        p->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;  // positions up to the boundary, so no wrap is ambiguous
        p->io.poll_fd = p->timer_fd;
        p->io.poll_events = POLLIN;
        p->io.mmap_rw = 0;
        p->callbacks = callbacks_of(*p);
        p->io.callback = &p->callbacks;
        p->io.private_data = p;
        err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
    }
    if (err < 0) {
        if (p->timer_fd >= 0) close(p->timer_fd);
        if (p->capture) std::fclose(p->capture);
        delete p;
        return err;
    }
    err = set_constraints(&p->io);
    if (err < 0) {
        snd_pcm_ioplug_delete(&p->io);  // closes through vanishing_close
        return err;
    }
    *pcmp = p->io.pcm;
    return 0;
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(vanishing) {
    (void)root;
    return open_test_pcm(pcmp, name, conf, stream, mode, "zemplay test device that vanishes");
}

SND_PCM_PLUGIN_DEFINE_FUNC(stuttering) {
    (void)root;
    return open_test_pcm(pcmp, name, conf, stream, mode, "zemplay test device that stutters");
}

SND_PCM_PLUGIN_SYMBOL(vanishing);
SND_PCM_PLUGIN_SYMBOL(stuttering);

}  // extern "C"
