#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "cli/interrupt.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace zemplay {

namespace {

void report(const OutputFile& out, const char* what, const char* target, int error) {
    std::fprintf(stderr, "%s: cannot %s %s: %s\n", out.program, what, target, std::strerror(error));
}

bool is_standard_output(const char* target) { return std::strcmp(target, "-") == 0; }

// The folder part of a path, with its last separator ("" for a bare name).
std::string folder_of(const std::string& path) {
#ifdef _WIN32
    const size_t end = path.find_last_of("/\\");
#else
    const size_t end = path.rfind('/');
#endif
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// The path with its symbolic links followed, so that the file a link points
// at is replaced and the link stays. A dangling link gives where it points.
std::string follow_links(const char* target) {
    std::string path = target;
#ifndef _WIN32
    for (int hops = 0; hops < 40; ++hops) {  // the usual system limit of links in a row
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof link) break;
        const std::string to(link, static_cast<size_t>(length));
        path = to[0] == '/' ? to : folder_of(path) + to;
    }
#endif
    return path;
}

// Creates a new file beside `final_path` with the permissions of a new file
// (the umask applies). Gives its descriptor and name, or -1 with errno set.
int create_temp_file(const std::string& final_path, const char* program, std::string& temp_path) {
    static unsigned serial = 0;
    const std::string stem = folder_of(final_path) + "." + final_path.substr(folder_of(final_path).size()) + "." +
#ifdef _WIN32
                             program + "-" + std::to_string(_getpid()) + "-";
#else
                             program + "-" + std::to_string(getpid()) + "-";
#endif
    // A name left by an earlier run with the same process id is passed over.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = stem + std::to_string(serial++);
#ifdef _WIN32
        const int fd = _open(temp_path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        const int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Puts the complete temporary file in place of the target; 0 or an errno value.
int replace_target(const OutputFile& out) {
#ifdef _WIN32
    if (MoveFileExA(out.temp_path.c_str(), out.final_path.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    return GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
#else
    return std::rename(out.temp_path.c_str(), out.final_path.c_str()) == 0 ? 0 : errno;
#endif
}

#ifdef _WIN32
// Windows gives no inode numbers through stat: the volume and file index of
// an open handle identify a file instead.
bool identity_of(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info);
}

bool identity_of(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool known = identity_of(handle, info);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return known;
}
#endif

}  // namespace

bool same_file(const char* tune_path, const char* target) {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION tune {}, output {};
    const bool known =
        is_standard_output(target)
            ? identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))), output)
            : identity_of(target, output);
    return known && identity_of(tune_path, tune) && tune.dwVolumeSerialNumber == output.dwVolumeSerialNumber &&
           tune.nFileIndexHigh == output.nFileIndexHigh && tune.nFileIndexLow == output.nFileIndexLow;
#else
    struct stat tune {}, output {};
    const bool known = is_standard_output(target) ? fstat(STDOUT_FILENO, &output) == 0 : stat(target, &output) == 0;
    return known && stat(tune_path, &tune) == 0 && tune.st_dev == output.st_dev && tune.st_ino == output.st_ino;
#endif
}

bool refuse_writing_over(const char* program, const char* input, const char* output) {
    // A terminal or a pipe that is both input and output loses nothing.
    struct stat st {};
    if (stat(input, &st) != 0 || !S_ISREG(st.st_mode) || !same_file(input, output)) return false;
    std::fprintf(stderr, "%s: %s is the tune being read; it is not written over\n", program, output);
    return true;
}

bool open_output(OutputFile& out, const char* target, const char* program) {
    out = OutputFile{};
    out.program = program;
    out.target = target;
    if (is_standard_output(target)) {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        out.stream = stdout;
        return true;
    }
    out.final_path = follow_links(target);
    struct stat st {};
    const bool exists = stat(out.final_path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {  // a link loop, a file where a folder should be, ...
        report(out, "create", target, errno);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A pipe, a device or another special file: written directly, as it cannot be replaced.
        out.stream = std::fopen(target, "wb");
        if (!out.stream) report(out, "create", target, errno);
        return out.stream != nullptr;
    }
#ifndef _WIN32
    // Renaming over a file needs no permission on the file itself: ask for
    // the permission that writing into it would need.
    if (exists && access(out.final_path.c_str(), W_OK) != 0) {
        report(out, "create", target, errno);
        return false;
    }
#endif
    // Caught from before the temporary file exists, so that none is left behind.
    start_catching_interrupts();
    const int fd = create_temp_file(out.final_path, program, out.temp_path);
    if (fd < 0) {
        const int error = errno;
        out.temp_path.clear();
        stop_catching_interrupts();
        report(out, "create", target, error);
        return false;
    }
#ifdef _WIN32
    out.stream = _fdopen(fd, "wb");
#else
    if (exists && fchmod(fd, st.st_mode & 07777) != 0) {
        const int error = errno;
        close(fd);
        abandon_output(out);
        report(out, "create", target, error);
        return false;
    }
    out.stream = fdopen(fd, "wb");
#endif
    if (!out.stream) {
        const int error = errno;
#ifdef _WIN32
        _close(fd);
#else
        close(fd);
#endif
        abandon_output(out);
        report(out, "create", target, error);
        return false;
    }
    return true;
}

bool finish_output(OutputFile& out, bool written) {
    int error = written ? 0 : (errno ? errno : EIO);
    if (std::fflush(out.stream) != 0 && error == 0) error = errno ? errno : EIO;
    if (out.temp_path.empty()) {
        std::FILE* stream = std::exchange(out.stream, nullptr);
        if (stream != stdout && std::fclose(stream) != 0 && error == 0) error = errno;
        if (error) report(out, "write", is_standard_output(out.target) ? "standard output" : out.target, error);
        return error == 0;
    }
    // On the disk before it replaces anything, so that no crash leaves a
    // file that claims to be complete and is not.
#ifdef _WIN32
    if (error == 0 && _commit(_fileno(out.stream)) != 0) error = errno;
#else
    if (error == 0 && fsync(fileno(out.stream)) != 0) error = errno;
#endif
    if (std::fclose(std::exchange(out.stream, nullptr)) != 0 && error == 0) error = errno ? errno : EIO;
    if (caught_interrupt()) {
        abandon_output(out);
        std::fprintf(stderr, "%s: interrupted; %s was not written\n", out.program, out.target);
        return false;
    }
    if (error == 0) error = replace_target(out);
    if (error) {
        abandon_output(out);
        report(out, "write", out.target, error);
        return false;
    }
    out.temp_path.clear();
    stop_catching_interrupts();
    return true;
}

void abandon_output(OutputFile& out) {
    if (out.stream && out.stream != stdout) std::fclose(out.stream);
    out.stream = nullptr;
    if (out.temp_path.empty()) return;
    std::remove(out.temp_path.c_str());
    out.temp_path.clear();
    stop_catching_interrupts();
}

bool write_output(const char* program, const char* target, const void* data, size_t size) {
    OutputFile out;
    if (!open_output(out, target, program)) return false;
    return finish_output(out, std::fwrite(data, 1, size, out.stream) == size);
}

int unwritten_output_status(int failure) {
    const int signal = caught_interrupt();
    return signal ? interrupted_exit_status(signal) : failure;
}

}  // namespace zemplay
