/*
 * Renders voices one at a time, each into its own file, by running the same span again with a
 * single voice soloed. render_stems goes through the voice bits from the lowest, checks that the
 * stem's path would replace no tune, then makes a fresh player and hands it to the WAV or the
 * sound file writer. The first failure ends the loop, and stems finished before it stay in place.
 */
#include "zemplay/render/stems.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/output_file.h"
#include "cli/tune_target.h"
#include "zemplay/render/progress.h"
#include "zemplay/render/sound_file_output.h"
#include "zemplay/render/wav_output.h"

namespace zemplay {

namespace {

constexpr int most_voices = 16;

// Where a path's extension begins (its last dot after the last separator and
// not starting the name), or its end when it has none.
size_t extension_start(const std::string& path) {
    const size_t name = path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1;
    const size_t dot = path.find_last_of('.');
    // A dot that starts the name is no extension: in "out/.song" both name and dot are 4, so the
    // suffix goes at the end.
    return dot != std::string::npos && dot > name ? dot : path.size();
}

// Only voice `voice` (from 0) heard.
OwnedPlayer solo_player(const StemPlayerMaker& make_player, int voice) {
    OwnedPlayer player = make_player();
    if (player && zemplay_player_solo_voice(player.get(), voice) != ZEMPLAY_OK) player.reset();
    return player;
}

}  // namespace

std::string stem_path(const char* target, int voice) {
    const std::string path(target);
    const size_t at = extension_start(path);
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "-v%02d", voice);
    return path.substr(0, at) + suffix + path.substr(at);
}

bool render_stems(const char* target, const char* tune_path, AudioFormat format, uint64_t frames, uint32_t voices,
                  const char* title, const StemPlayerMaker& make_player, std::FILE* messages) {
    for (int v = 0; v < most_voices; ++v) {
        // Bit v is voice v for solo_player but v + 1 in the file name: voices 0x5 gives -v01 and
        // -v03.
        if (!(voices >> v & 1)) continue;
        const std::string path = stem_path(target, v + 1);
        if (tune_path && refuse_writing_over("zemplay", tune_path, path.c_str())) return false;
        if (content_of_target(path.c_str()) != TargetContent::other) {
            std::fprintf(stderr, "zemplay: %s is a tune file; a stem is not written over it\n", path.c_str());
            return false;
        }
        OwnedPlayer player = solo_player(make_player, v);
        if (!player) {
            std::fprintf(stderr, "zemplay: %s\n", zemplay_status_text(ZEMPLAY_ERROR_MEMORY));
            return false;
        }
        std::fprintf(messages, "Saving to: %s\n", path.c_str());
        std::fflush(messages);
        RenderProgress progress(path.c_str(), zemplay_player_rate(player.get()), frames);
        bool written;
        if (format == AudioFormat::wav) {
            // Soloed to the same voice, since render_to_wav may render the second half with it;
            // when null, the file is rendered in one piece.
            const OwnedPlayer second = solo_player(make_player, v);
            written = render_to_wav(player.get(), path.c_str(), frames, second.get(), &progress);
        } else {
            written = render_to_sound_file(player.get(), path.c_str(), frames, format, title, &progress);
        }
        std::error_code no_size;
        const uintmax_t size = written ? std::filesystem::file_size(path, no_size) : 0;
        // On an error file_size returns the largest value, not 0, so the error code decides; 0
        // leaves the size out of the summary.
        progress.finish(written, no_size ? 0 : size);
        if (!written) return false;
    }
    return true;
}

}  // namespace zemplay
