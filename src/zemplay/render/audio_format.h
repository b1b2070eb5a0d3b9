// The formats a rendering can be written in, chosen by the target's
// extension or by --format.
#pragma once

#include <cstdint>

namespace zemplay {

enum class AudioFormat { wav, flac, vorbis, opus, mp3, aiff, w64, rf64 };

// The format a --format name or an extension (without the dot) stands for:
// wav, flac, ogg or oga (Vorbis), opus, mp3, aiff (or aif), w64, rf64. False
// for any other, case aside.
bool format_named(const char* name, AudioFormat& format);

// The format a target path's extension chooses: WAV when it has none (and
// for standard output, "-"); false when the extension names no format.
bool format_of_path(const char* path, AudioFormat& format);

// "wav, flac, ogg, oga, opus, mp3, aiff, w64, rf64": for the usage error.
const char* known_format_names();

// Whether this build can write the format: WAV always; the others need the
// sound file library, which a build may lack.
bool format_available(AudioFormat format);

// Whether the format can hold 16-bit stereo at this rate; when not, `why`
// gets a reason for the user.
bool format_takes_rate(AudioFormat format, uint32_t rate, const char*& why);

// Whether the format can be written to `target` ("-" is standard output),
// checked before a byte is written. A pipe, a socket or a terminal cannot
// seek, so a writer cannot go back to finish a header there: WAV (its header
// comes first, from the known length), Ogg Vorbis and Opus go through as they
// are written; FLAC and MP3 are encoded whole into a temporary file first and
// then copied (STREAMINFO's length and checksum, the MP3 info frame's encoder
// delay and padding are known only at the end); AIFF, W64 and RF64 are
// refused, since their copy would be as large as the rendering (use WAV or
// FLAC on a pipe). When not, `why` gets the one line for the user.
bool format_fits_target(AudioFormat format, const char* target, const char*& why);

}  // namespace zemplay
