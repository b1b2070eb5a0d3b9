#include "zemplay/render/sound_file_output.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/output_file.h"
#include "zemplay/render/chunk_pipe.h"
#include "zemplay/render/id3_tag.h"
#include "zemplay/render/wav_output.h"

namespace zemplay {

namespace {

constexpr size_t float_frames = 16384;  // the frames given to a lossy encoder at once

const char* shown_name(const char* target) { return std::strcmp(target, "-") == 0 ? "standard output" : target; }

int sndfile_format(AudioFormat format) {
    switch (format) {
    case AudioFormat::wav: return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case AudioFormat::flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case AudioFormat::vorbis: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case AudioFormat::opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case AudioFormat::mp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case AudioFormat::aiff: return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    case AudioFormat::w64: return SF_FORMAT_W64 | SF_FORMAT_PCM_16;
    case AudioFormat::rf64: return SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
    }
    return 0;
}

// How a format reaches an output that cannot seek (see format_fits_target).
enum class StreamWriting {
    as_written,   // nothing is patched afterwards: the bytes go out as they are encoded
    whole_first,  // encoded into a temporary file, copied out at the end
    refused,      // an uncompressed container: as large as the rendering
};

StreamWriting stream_writing(AudioFormat format) {
    switch (format) {
    case AudioFormat::wav:
    case AudioFormat::vorbis:
    case AudioFormat::opus: return StreamWriting::as_written;
    case AudioFormat::flac:  // STREAMINFO: the length, the frame sizes, the checksum
    case AudioFormat::mp3: return StreamWriting::whole_first;  // the info frame: encoder delay and padding
    case AudioFormat::aiff:
    case AudioFormat::w64:
    case AudioFormat::rf64: return StreamWriting::refused;
    }
    return StreamWriting::refused;
}

const char* stream_refusal(AudioFormat format) {
    switch (format) {
    case AudioFormat::aiff:
        return "AIFF cannot be written into a pipe (its header is finished last): write it to a file, or use "
               "--format wav or flac";
    case AudioFormat::w64:
        return "W64 cannot be written into a pipe (its header is finished last): write it to a file, or use "
               "--format wav or flac";
    case AudioFormat::rf64:
        return "RF64 cannot be written into a pipe (its header is finished last): write it to a file, or use "
               "--format wav or flac";
    default: return nullptr;
    }
}

bool can_seek(int fd) { return lseek(fd, 0, SEEK_CUR) != -1; }

// Whether `target` is known, before it is opened, to be an output that cannot
// seek: standard output on a pipe or a terminal, or a named pipe or socket. A
// path where no file is yet, or a regular file, is written through a
// temporary file beside it, which can; other devices are checked once open.
bool known_stream(const char* target) {
    if (std::strcmp(target, "-") == 0) return !can_seek(STDOUT_FILENO);
    struct stat st {};
    return stat(target, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// Copies the whole of `from` (a finished encoding) to `to`; false, with errno
// saying why, when a read or a write fails.
bool copy_whole(std::FILE* from, std::FILE* to) {
    if (std::fseek(from, 0, SEEK_SET) != 0) return false;
    std::vector<unsigned char> buffer(1 << 16);
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), from)) > 0;)
        if (std::fwrite(buffer.data(), 1, n, to) != n) return false;
    return std::ferror(from) == 0;
}

SF_INFO info_for(AudioFormat format, uint32_t rate) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = sndfile_format(format);
    return info;
}

// The lossy encoders take floats: the library's MP3 encoder scales 16-bit
// input wrongly (its decoded level comes out several times too high), while
// samples / 32768 as floats come back at their level. The lossless formats
// take the 16-bit samples as they are.
class SoundFileSink final : public ChunkSink {
public:
    SoundFileSink(SNDFILE* file, AudioFormat format) : file_(file), format_(format), float_samples_(float_frames * 2) {}
    bool write(const int16_t* samples, size_t frames) override {
        if (format_ != AudioFormat::vorbis && format_ != AudioFormat::opus && format_ != AudioFormat::mp3)
            return write_all(samples, frames, sf_writef_short);
        for (size_t done = 0; done < frames;) {
            const size_t part = frames - done < float_frames ? frames - done : float_frames;
            for (size_t i = 0; i < 2 * part; ++i)
                float_samples_[i] = static_cast<float>(samples[2 * done + i]) / 32768.0f;
            if (!write_all(float_samples_.data(), part, sf_writef_float)) return false;
            done += part;
        }
        return true;
    }

private:
    template <typename Sample>
    bool write_all(const Sample* samples, size_t frames, sf_count_t (*writef)(SNDFILE*, const Sample*, sf_count_t)) {
        const auto count = static_cast<sf_count_t>(frames);
        return writef(file_, samples, count) == count;
    }

    SNDFILE* file_;
    AudioFormat format_;
    std::vector<float> float_samples_;
};

std::string software_name() { return std::string("zemplay ") + zemplay_version(); }

// The title and the software, set before the first frame: the writers put
// them in the stream's header (Vorbis comments), or the title in a tag at
// the end of an MP3 file (which gets a tag of ours in front as well).
void set_tags(SNDFILE* file, AudioFormat format, const char* title) {
    if (format != AudioFormat::flac && format != AudioFormat::vorbis && format != AudioFormat::opus &&
        format != AudioFormat::mp3)
        return;
    if (title && *title) sf_set_string(file, SF_STR_TITLE, title);
    sf_set_string(file, SF_STR_SOFTWARE, software_name().c_str());
}

// What goes before the encoding: an MP3 file's front tag, else nothing.
std::vector<uint8_t> front_tag(AudioFormat format, const char* title) {
    if (format != AudioFormat::mp3) return {};
    return mp3_front_tag(title ? title : "", software_name());
}

}  // namespace

bool format_available(AudioFormat) { return true; }

bool format_takes_rate(AudioFormat format, uint32_t rate, const char*& why) {
    why = nullptr;
    if (format == AudioFormat::opus && rate != 8000 && rate != 12000 && rate != 16000 && rate != 24000 &&
        rate != 48000)
        why = "Opus is written at 8000, 12000, 16000, 24000 or 48000 Hz (--rate 48000)";
    if (format == AudioFormat::mp3 && rate != 8000 && rate != 11025 && rate != 12000 && rate != 16000 &&
        rate != 22050 && rate != 24000 && rate != 32000 && rate != 44100 && rate != 48000)
        why = "MP3 is written at 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz";
    SF_INFO info = info_for(format, rate);
    if (!why && !sf_format_check(&info)) why = "the sound file library cannot write this format at this rate";
    return why == nullptr;
}

bool format_fits_target(AudioFormat format, const char* target, const char*& why) {
    why = stream_writing(format) == StreamWriting::refused && known_stream(target) ? stream_refusal(format) : nullptr;
    return why == nullptr;
}

bool render_to_sound_file(zemplay_player* player, const char* target, uint64_t frames, AudioFormat format,
                          const char* title, RenderProgress* progress) {
    OutputFile out;
    if (!open_output(out, target, "zemplay")) return false;
    // MP3 always goes through a temporary file: the tag in front comes first.
    const StreamWriting writing = format == AudioFormat::mp3            ? StreamWriting::whole_first
                                  : can_seek(fileno(out.stream)) ? StreamWriting::as_written
                                                                 : stream_writing(format);
    if (writing == StreamWriting::refused) {  // a device that format_fits_target could not tell
        std::fprintf(stderr, "zemplay: %s\n", stream_refusal(format));
        abandon_output(out);
        return false;
    }
    std::FILE* spool = writing == StreamWriting::whole_first ? std::tmpfile() : nullptr;
    if (writing == StreamWriting::whole_first && !spool) {
        std::fprintf(stderr, "zemplay: cannot write %s: no temporary file to encode into: %s\n",
                     shown_name(out.target), std::strerror(errno));
        abandon_output(out);
        return false;
    }
    SF_INFO info = info_for(format, zemplay_player_rate(player));
    SNDFILE* file = sf_open_fd(fileno(spool ? spool : out.stream), SFM_WRITE, &info, SF_FALSE);
    bool ok = file != nullptr;
    if (ok) {
        set_tags(file, format, title);
        SoundFileSink sink(file, format);
        ok = render_through(player, frames, sink, progress);
        if (!ok) std::fprintf(stderr, "zemplay: cannot write %s: %s\n", shown_name(out.target), sf_strerror(file));
        ok = sf_close(file) == 0 && ok;
    } else {
        std::fprintf(stderr, "zemplay: cannot write %s: %s\n", shown_name(out.target), sf_strerror(nullptr));
    }
    if (!ok) {
        if (spool) std::fclose(spool);
        abandon_output(out);
        return false;
    }
    if (!spool) return finish_output(out, true);
    const std::vector<uint8_t> tag = front_tag(format, title);
    const bool copied =
        (tag.empty() || std::fwrite(tag.data(), 1, tag.size(), out.stream) == tag.size()) && copy_whole(spool, out.stream);
    const int copy_errno = errno;
    std::fclose(spool);
    errno = copy_errno;
    return finish_output(out, copied);
}

}  // namespace zemplay

namespace zemplay {

bool encode_sound_file(const int16_t* samples, uint64_t frames, uint32_t rate, AudioFormat format, const char* title,
                       std::vector<uint8_t>& bytes, std::string& error) {
    std::FILE* spool = std::tmpfile();
    if (!spool) {
        error = std::string("no temporary file to encode into: ") + std::strerror(errno);
        return false;
    }
    SF_INFO info = info_for(format, rate);
    SNDFILE* file = sf_open_fd(fileno(spool), SFM_WRITE, &info, SF_FALSE);
    bool ok = file != nullptr;
    if (!ok) error = sf_strerror(nullptr);
    if (ok) {
        set_tags(file, format, title);
        SoundFileSink sink(file, format);
        // In the chunks render_through hands a sink, for the same bytes.
        constexpr uint64_t chunk = 32768;
        for (uint64_t done = 0; ok && done < frames; done += chunk)
            ok = sink.write(samples + 2 * done, static_cast<size_t>(frames - done < chunk ? frames - done : chunk));
        if (!ok) error = sf_strerror(file);
        ok = sf_close(file) == 0 && ok;
    }
    if (ok) {
        bytes.clear();
        ok = std::fseek(spool, 0, SEEK_END) == 0;
        const long size = ok ? std::ftell(spool) : -1;
        ok = size >= 0 && std::fseek(spool, 0, SEEK_SET) == 0;
        if (ok) {
            bytes = front_tag(format, title);
            const size_t at = bytes.size();
            bytes.resize(at + static_cast<size_t>(size));
            ok = size == 0 ||
                 std::fread(bytes.data() + at, 1, static_cast<size_t>(size), spool) == static_cast<size_t>(size);
        }
        if (!ok) error = "cannot read back the encoding";
    }
    std::fclose(spool);
    return ok;
}

}  // namespace zemplay
