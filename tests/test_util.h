// Small helpers shared by the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tune/tune_open.h"

namespace zemplay::test {

// An opened tune, released when it goes out of scope.
struct TuneRelease {
    void operator()(Tune* t) const { release_tune(t); }
};
using TunePtr = std::unique_ptr<Tune, TuneRelease>;

// The usual CRC-32 (reflected, polynomial 0xEDB88320).
uint32_t crc32(const void* data, size_t length);

std::vector<uint8_t> read_file(const std::string& path);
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

}  // namespace zemplay::test
