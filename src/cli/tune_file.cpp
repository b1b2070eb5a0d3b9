/*
 * Reads files into memory in two ways and words the failures. One takes the size by seeking and
 * reads that many bytes at once, so it needs a seekable file; the other reads blocks until the
 * stream ends.
 */
#include "cli/tune_file.h"

#include <cstdio>
#include <new>

namespace zemplay {

FileReadStatus read_tune_file(const char* path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return FileReadStatus::cannot_open;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    // A stream that cannot seek (a directory, a pipe) has no size to read.
    if (size < 0 || static_cast<uint64_t>(size) > 0xFFFFFFFFu || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return FileReadStatus::cannot_read;
    }
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        return FileReadStatus::out_of_memory;
    }
    // An empty file passes: zero bytes asked for and zero read counts as complete.
    const bool complete = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!complete) {
        bytes.clear();
        return FileReadStatus::cannot_read;
    }
    return FileReadStatus::ok;
}

// Appends to what `bytes` already holds, and on a read error leaves the part that arrived.
bool read_whole_stream(const char* path, std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    // fread gives 0 both at the end and on an error; only ferror tells them apart.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

const char* file_read_message(FileReadStatus status) {
    switch (status) {
    case FileReadStatus::ok: return "";
    case FileReadStatus::cannot_open: return "Can't open file";
    case FileReadStatus::cannot_read: return "Unable to read from file!";
    case FileReadStatus::out_of_memory: return "Out of memory!";
    }
    return "";
}

}  // namespace zemplay
