// Reading a whole tune file into memory, for the programs.
#pragma once

#include <cstdint>
#include <vector>

namespace zemplay {

enum class FileReadStatus {
    ok,
    cannot_open,   // "Can't open file"
    cannot_read,   // "Unable to read from file!": no size to take, over 4 GiB, or a failed read
    out_of_memory, // "Out of memory!"
};

// Reads the whole file at `path` into `bytes`.
FileReadStatus read_tune_file(const char* path, std::vector<uint8_t>& bytes);

// Reads everything the file at `path` gives into `bytes`, from a pipe too
// (zemc reads its input so). False when it cannot be opened or read.
bool read_whole_stream(const char* path, std::vector<uint8_t>& bytes);

// The line users see for a status other than ok.
const char* file_read_message(FileReadStatus status);

}  // namespace zemplay
