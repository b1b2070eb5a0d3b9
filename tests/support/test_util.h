// What the tests share: opening songs and players (in the engine's terms and
// through the library's API), checksums, files, temporary folders, commands,
// and the rule for prerequisites that live outside the repository.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/player.h"
#include "tune/tune_open.h"
#include "zemplay/zemplay.h"

namespace zemplay::test {

using Bytes = std::vector<uint8_t>;

// An opened song, released when it goes out of scope.
struct SongRelease {
    void operator()(Song* song) const { release_song(song); }
};
using SongPtr = std::unique_ptr<Song, SongRelease>;

// Opens an image (stereo mode 2 for a classic one) after building the
// waveform tables; null if the reader refuses it.
SongPtr open_image(const std::vector<uint8_t>& image, int32_t stereo_mode = 2);
// The same, keeping in `printed` the lines the player shows for a refusal
// ("Invalid file.", after the header's counts when they are out of range).
SongPtr open_image_reporting(const std::vector<uint8_t>& image, std::string& printed, int32_t stereo_mode = 2);
// The built-in tune's song.
SongPtr open_builtin();

// A song and one player of it, as the engine tests drive them: `->` and `*`
// reach the player, `song` the song.
struct OpenTune {
    SongPtr song;
    std::unique_ptr<Player> player;
    explicit operator bool() const { return song != nullptr; }
    Player* operator->() const { return player.get(); }
    Player& operator*() const { return *player; }
};
// A player of `song` at `frequency`, at the start of `subsong`; an empty
// OpenTune when the song is null.
OpenTune play(SongPtr song, uint32_t frequency = 44100, uint32_t subsong = 0);

// A song and a player of it through the library's API, as a program that
// embeds the library holds them; both freed at the end. Either is null when
// the API refused it.
struct ApiTune {
    zemplay_song* song = nullptr;
    zemplay_player* player = nullptr;
    ApiTune(const std::vector<uint8_t>& image, unsigned rate, int classic_stereo_mode = 2, int subsong = 0);
    ~ApiTune();
    ApiTune(const ApiTune&) = delete;
    ApiTune& operator=(const ApiTune&) = delete;
};

// The built-in tune's image, as the library carries it.
std::vector<uint8_t> builtin_image();

// A test tune by name: "builtin" is the built-in tune, any other name a file
// of tests/data ("speed4.ext", "classic.kro", ...). The image is empty, and
// the player empty, when the file cannot be read or does not open.
std::vector<uint8_t> tune_image(const std::string& name);
OpenTune play_tune(const std::string& name, uint32_t frequency = 44100, uint32_t subsong = 0);

// The usual CRC-32 (reflected, polynomial 0xEDB88320, as zlib computes it).
// Pass the CRC of the data before to continue it over more data.
uint32_t crc32(const void* data, size_t length, uint32_t crc = 0);

// A whole file; empty if it cannot be read.
std::vector<uint8_t> read_file(const std::string& path);
std::string read_text(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// A fresh empty directory under the system's temporary folder, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a shell command line; gives its exit status (or -1 when it did not exit normally).
int run_command(const std::string& command_line);

// How a program the tests ran ended, and what it printed.
struct Outcome {
    int status = -1;  // exit status; -1 when it did not exit normally, or did not end in time
    std::string out, err;
};

// True in continuous integration (the environment variable CI is "true"),
// where a test whose prerequisite is missing fails instead of being skipped:
// see ZEMPLAY_REQUIRE_DIRECTORY in prerequisites.h.
bool running_in_ci();

}  // namespace zemplay::test
