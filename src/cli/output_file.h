// Writing an output file whole or not at all.
//
// A regular file, or a path where no file is yet, is written to a temporary
// file in the same folder, which is renamed over the target only when it is
// complete: an earlier file stays as it was until then, and stays so when the
// writing fails or is interrupted. While the temporary file exists, SIGINT,
// SIGTERM and SIGHUP are caught (see interrupt.h); the writer checks
// caught_interrupt() as it goes. Standard output ("-"), pipes, devices and
// other special files are written directly, and signals keep their usual
// effect there.
#pragma once

#include <cstdio>
#include <string>

namespace zemplay {

// Whether `target` names the file at `tune_path`: the same device and inode,
// whichever links and ".." either path goes through. A target of "-" is
// standard output. False when either does not exist.
bool same_file(const char* tune_path, const char* target);

// An output being written.
struct OutputFile {
    const char* target = nullptr;  // as the user gave it, for messages; "-": standard output
    std::FILE* stream = nullptr;   // where the bytes go; null when not open
    std::string final_path;        // the file that is replaced: the target with its links followed
    std::string temp_path;         // the temporary file beside it; empty when writing directly
};

// Opens `target` for writing. A new file gets the permissions a newly created
// file would (the umask applies); a file it will replace keeps its own. On
// failure prints one line ("zemplay: cannot create TARGET: reason") and
// returns false, with nothing left open or created.
bool open_output(OutputFile& out, const char* target);

// Completes the output: flushes and closes the stream and puts the temporary
// file in the target's place. When `written` is false (a write failed; errno
// still says why), when completing fails, or when an interrupt was caught,
// abandons the output instead and prints one line saying what happened
// ("zemplay: cannot write TARGET: reason", "zemplay: interrupted; TARGET was
// not written"). Returns whether the target now holds the whole output.
bool finish_output(OutputFile& out, bool written);

// Closes the stream and removes the temporary file, without a word.
void abandon_output(OutputFile& out);

}  // namespace zemplay
