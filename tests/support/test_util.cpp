/*
 * Gives the tests their common path from image bytes to a running player: open_image builds the
 * tables and reads the song, play starts a player on it and selects the subsong, and play_tune
 * chains both from a tune's name. ApiTune makes the same journey through the library's public
 * functions. The other helpers cover checksums, files, temporary directories and shell commands,
 * and report trouble through empty results or -1.
 */
#include "test_util.h"

#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "synth/tables.h"

namespace zemplay::test {

SongPtr open_image(const std::vector<uint8_t>& image, int32_t stereo_mode) {
    ensure_tables();
    ReadResult result;
    return SongPtr(open_song(image.data(), static_cast<uint32_t>(image.size()), stereo_mode, result));
}

SongPtr open_image_reporting(const std::vector<uint8_t>& image, std::string& printed, int32_t stereo_mode) {
    ensure_tables();
    ReadResult result;
    SongPtr song(open_song(image.data(), static_cast<uint32_t>(image.size()), stereo_mode, result));
    printed.clear();
    if (result.status == ReadStatus::header_out_of_range)
        printed = std::to_string(result.positions) + "," + std::to_string(result.track_length) + "," +
                  std::to_string(result.instruments) + "\n";
    // An out-of-range header also gets the second line, after its counts: "1000,65,3" and then
    // "Invalid file.".
    if (result.status == ReadStatus::out_of_memory) printed = "Out of memory!\n";
    else if (result.status != ReadStatus::ok) printed += "Invalid file.\n";
    return song;
}

SongPtr open_builtin() {
    ensure_tables();
    ReadResult result;
    return SongPtr(open_song(embedded_tune_image(), embedded_tune_length, 2, result));
}

OpenTune play(SongPtr song, uint32_t frequency, uint32_t subsong) {
    OpenTune tune;
    if (!song) return tune;
    tune.player = std::make_unique<Player>();
    start_player(*song, *tune.player, frequency);
    select_subsong(*song, *tune.player, subsong);
    // Moved last, because the calls above still use the song through this pointer.
    tune.song = std::move(song);
    return tune;
}

ApiTune::ApiTune(const std::vector<uint8_t>& image, unsigned rate, int classic_stereo_mode, int subsong) {
    song = zemplay_song_open(image.data(), image.size(), classic_stereo_mode, nullptr);
    if (song) player = zemplay_player_new(song, rate, subsong, nullptr);
}

ApiTune::~ApiTune() {
    // The player goes first, since it was created from the song.
    zemplay_player_free(player);
    zemplay_song_close(song);
}

std::vector<uint8_t> builtin_image() {
    size_t length = 0;
    const unsigned char* image = zemplay_builtin_image(&length);
    return std::vector<uint8_t>(image, image + length);
}

std::vector<uint8_t> tune_image(const std::string& name) {
    if (name == "builtin") return builtin_image();
    return read_file(std::string(ZEMPLAY_TEST_DATA) + "/" + name);
}

OpenTune play_tune(const std::string& name, uint32_t frequency, uint32_t subsong) {
    return play(open_image(tune_image(name)), frequency, subsong);
}

uint32_t crc32(const void* data, size_t length, uint32_t crc) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Works out one byte's remainder bit by bit, lowest bit first, so that the loop over
            // the data needs one lookup per byte.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    const auto* p = static_cast<const uint8_t*>(data);
    // Inverting on entry undoes the inversion on return, so passing the CRC of one block while
    // hashing the next gives the CRC of both joined. The default of 0 starts from all ones.
    crc = ~crc;
    for (size_t i = 0; i < length; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that did not open yields an iterator already at its end, hence an empty result.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zemplay-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the string must be writable. On failure path_ stays
    // empty, and the destructor then removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports file errors there instead of throwing from a
    // destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

int run_command(const std::string& command_line) {
    const int status = std::system(command_line.c_str());
    // std::system returns a wait status, not the exit code; a shell ended by a signal has no exit
    // code and gives -1.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool running_in_ci() {
    const char* ci = std::getenv("CI");
    // Only the exact text "true" counts; "1" or "TRUE" does not.
    return ci && std::string(ci) == "true";
}

}  // namespace zemplay::test
