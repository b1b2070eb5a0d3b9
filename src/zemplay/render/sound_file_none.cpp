// A build without the sound file library writes WAV only.
#include "zemplay/render/sound_file_output.h"

namespace zemplay {

bool format_available(AudioFormat format) { return format == AudioFormat::wav; }

// The rate rules nothing out here: render_to_target asks format_available first, so only WAV gets
// as far as this check there.
bool format_takes_rate(AudioFormat, uint32_t, const char*& why) {
    why = nullptr;
    return true;
}

bool format_fits_target(AudioFormat, const char*, const char*& why) {
    why = nullptr;
    return true;
}

// Prints no line of its own; render_to_target has already refused the other formats and sends WAV
// to render_to_wav.
bool render_to_sound_file(zemplay_player*, const char*, uint64_t, AudioFormat, const char*, RenderProgress*) {
    return false;
}

bool encode_sound_file(const int16_t*, uint64_t, uint32_t, AudioFormat, const char*, std::vector<uint8_t>&,
                       std::string& error) {
    error = "this build writes WAV only";
    return false;
}

}  // namespace zemplay
