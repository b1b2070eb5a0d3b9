#include "app/wav_output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/wav_writer.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace zemplay {

namespace {

int16_t block_samples[max_frames_per_block * 2];
// A larger buffer than the stream's own: one write to the system per 16
// blocks or so instead of about one per block.
char file_buffer[1 << 16];

bool is_regular_file(std::FILE* file) {
    struct stat st {};
    return fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

void report_failure(const char* what, const char* target, int error) {
    std::fprintf(stderr, "zemplay: cannot %s %s: %s\n", what, target, std::strerror(error));
}

}  // namespace

bool render_to_wav(zemplay_player* player, const char* target, uint64_t frames) {
    const bool to_stdout = std::strcmp(target, "-") == 0;
    std::FILE* file = nullptr;
    if (to_stdout) {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        file = stdout;
    } else {
        file = std::fopen(target, "wb");
        if (!file) {
            report_failure("create", target, errno);
            return false;
        }
    }
    std::setvbuf(file, file_buffer, _IOFBF, sizeof file_buffer);
    const bool regular = !to_stdout && is_regular_file(file);
    write_wav_header(file, static_cast<uint32_t>(frames * 4), zemplay_player_rate(player));
    bool ok = !std::ferror(file);
    for (uint64_t left = frames; left > 0 && ok;) {
        const size_t want = left < max_frames_per_block ? static_cast<size_t>(left) : max_frames_per_block;
        const size_t got = zemplay_player_render(player, block_samples, want);
        ok = got == want && std::fwrite(block_samples, 4, got, file) == got;
        left -= got;
    }
    ok = std::fflush(file) == 0 && ok;
    const int error = errno;
    if (!to_stdout) ok = std::fclose(file) == 0 && ok;
    if (ok) return true;
    report_failure("write", to_stdout ? "standard output" : target, error ? error : EIO);
    if (regular) std::remove(target);  // leave no partial file behind
    return false;
}

}  // namespace zemplay
