// Noticing that a tune file was saved: inotify on Linux, watching the file's
// directory for its name (editors often write a new file and rename it over
// the old one); elsewhere, or when inotify is not to be had, a look at the
// file's size and modification time four times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zemplay {

class FileWatch {
public:
    FileWatch() = default;
    ~FileWatch() { close(); }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Starts watching `path`. `polling` asks for the fallback even where
    // inotify works. Gives false when the file's directory cannot be watched
    // (changed() then never says true).
    bool open(const std::string& path, bool polling = false);
    void close();
    // True when the file was written or replaced since open() or the last
    // true. Never waits.
    bool changed();

private:
    struct Stamp {
        bool exists = false;
        uint64_t size = 0, modified_ns = 0, inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stamp_of(const std::string& path);

    std::string path_;
    std::string name_;          // the file's name within its directory
    int inotify_fd_ = -1;       // -1: polling
    bool open_ = false;
    Stamp last_{};
    std::chrono::steady_clock::time_point last_look_{};
};

}  // namespace zemplay
