// Writing an output file whole or not at all, and never over the file being
// read: what both programs write goes through here.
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

#include <cstddef>
#include <cstdio>
#include <string>

namespace zemplay {

// Whether `target` names the file at `tune_path`: the same device and inode,
// whichever links and ".." either path goes through. A target of "-" is
// standard output. False when either does not exist.
bool same_file(const char* tune_path, const char* target);

// Refuses to write over the input: true, after one line on standard error
// ("PROGRAM: OUTPUT is the tune being read; it is not written over"), when
// `output` names the regular file at `input` (see same_file). `program` begins the
// line ("zemplay", "zemc").
bool refuse_writing_over(const char* program, const char* input, const char* output);

// An output being written.
struct OutputFile {
    const char* program = nullptr; // begins the lines printed ("zemplay", "zemc")
    const char* target = nullptr;  // as the user gave it, for messages; "-": standard output
    std::FILE* stream = nullptr;   // where the bytes go; null when not open
    std::string final_path;        // the file that is replaced: the target with its links followed
    std::string temp_path;         // the temporary file beside it; empty when writing directly
};

// Opens `target` for writing. A new file gets the permissions a newly created
// file would (the umask applies); a file it will replace keeps its own. On
// failure prints one line ("PROGRAM: cannot create TARGET: reason") and
// returns false, with nothing left open or created.
bool open_output(OutputFile& out, const char* target, const char* program);

// Completes the output: flushes and closes the stream and puts the temporary
// file in the target's place. When `written` is false (a write failed; errno
// still says why), when completing fails, or when an interrupt was caught,
// abandons the output instead and prints one line saying what happened
// ("PROGRAM: cannot write TARGET: reason", "PROGRAM: interrupted; TARGET was
// not written"). Returns whether the target now holds the whole output.
bool finish_output(OutputFile& out, bool written);

// Closes the stream and removes the temporary file, without a word.
void abandon_output(OutputFile& out);

// Writes the `size` bytes at `data` to `target` whole or not at all: an
// open_output and a finish_output, with their lines on failure.
bool write_output(const char* program, const char* target, const void* data, size_t size);

// The exit status after an output that was not written: `failure`, or what
// a shell expects after the signal that interrupted the writing.
int unwritten_output_status(int failure);

}  // namespace zemplay
