/*
 * Reports that a file was saved, either from inotify events or by comparing stamps from stat.
 * open() splits the path, takes a first stamp and picks the method; inotify_fd_ then decides which
 * branch changed() runs. The caller has to keep calling changed(), since nothing here runs in the
 * background.
 */
#include "zemplay/terminal/watch.h"

#include <sys/stat.h>
#include <sys/types.h>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#endif

namespace zemplay {

namespace {

constexpr auto poll_interval = std::chrono::milliseconds(250);

// The directory part of a path ("." for none) and the name after it.
void split_path(const std::string& path, std::string& directory, std::string& name) {
    // "songs/a.kro" splits into "songs" and "a.kro". For "/a.kro" the slash itself is kept, since
    // the directory would otherwise be empty.
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
        directory.assign(1, '.');
        name = path;
        return;
    }
    // Assigned from iterators: GCC 12 warns wrongly (-Wrestrict) about substr() here.
    directory.assign(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(slash == 0 ? 1 : slash));
    name.assign(path.begin() + static_cast<std::ptrdiff_t>(slash + 1), path.end());
}

}  // namespace

FileWatch::Stamp FileWatch::stamp_of(const std::string& path) {
    Stamp s;
#ifdef _WIN32
    struct _stat64 info {};
    if (_stat64(path.c_str(), &info) != 0) return s;
    s.modified_ns = static_cast<uint64_t>(info.st_mtime) * 1000000000u;
#else
    struct stat info {};
    // A failed stat gives the default stamp, with exists false, so a missing file compares equal
    // to itself from one look to the next.
    if (stat(path.c_str(), &info) != 0) return s;
    s.modified_ns = static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(info.st_mtim.tv_nsec);
    s.inode = static_cast<uint64_t>(info.st_ino);
#endif
    s.exists = true;
    s.size = static_cast<uint64_t>(info.st_size);
    return s;
}

bool FileWatch::open(const std::string& path, bool polling) {
    close();
    path_ = path;
    std::string directory;
    split_path(path, directory, name_);
    last_ = stamp_of(path);
    last_look_ = std::chrono::steady_clock::now();
#ifdef __linux__
    if (!polling) {
        inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // A finished write, or a file renamed onto the name: what saving does.
        if (inotify_fd_ >= 0 && inotify_add_watch(inotify_fd_, directory.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
            ::close(inotify_fd_);
            // Back to -1, so that changed() polls instead of reading a closed descriptor.
            inotify_fd_ = -1;
        }
    }
#else
    (void)polling;
#endif
    // When polling, the file need not exist yet if its directory does; its first appearance then
    // counts as a change.
    open_ = inotify_fd_ >= 0 || last_.exists || stamp_of(directory).exists;
    return open_;
}

void FileWatch::close() {
#ifdef __linux__
    if (inotify_fd_ >= 0) ::close(inotify_fd_);
#endif
    // Resetting the descriptor makes a second close() harmless; open() and the destructor both
    // call it.
    inotify_fd_ = -1;
    open_ = false;
}

bool FileWatch::changed() {
    if (!open_) return false;
#ifdef __linux__
    if (inotify_fd_ >= 0) {
        bool named = false;
        alignas(inotify_event) char events[4096];
        for (;;) {
            const ssize_t n = read(inotify_fd_, events, sizeof events);
            // The descriptor is non-blocking, so read fails once the queue is empty. Draining it
            // all turns several events of one save into a single true.
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0 && std::strcmp(event->name, name_.c_str()) == 0) named = true;
                // Records vary in length: len counts the name together with its padding, so the
                // next one starts after both.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return named;
    }
#endif
    const auto now = std::chrono::steady_clock::now();
    if (now - last_look_ < poll_interval) return false;
    last_look_ = now;
    const Stamp now_stamp = stamp_of(path_);
    if (now_stamp == last_) return false;
    // Stored even when the file has vanished. That look gives false, and the file's return then
    // differs from the stored stamp and gives true.
    last_ = now_stamp;
    return now_stamp.exists;
}

}  // namespace zemplay
