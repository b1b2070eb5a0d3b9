/*
 * Writes a tune to a stream in two shapes: a framed text of names, read through the public song
 * calls, and one line of JSON, read mostly from the Song behind the handle. The JSON is printed in
 * fixed fragments, so its brackets and commas balance only across statements, and a new member has
 * to fit between its neighbours. Subsong lengths come from measure_subsong and voices from
 * print_voices_json, and both make a player of their own.
 */
#include "zemplay/info/listing.h"

#include "api/handles.h"
#include "zemplay/info/song_lengths.h"
#include "zemplay/info/voices.h"

namespace zemplay {

void print_listing(const zemplay_song* song, std::FILE* out) {
    std::fputs("===========\n", out);
    std::fprintf(out, "%s\n", zemplay_song_name(song));
    bool previous_empty = false;
    for (int i = 1; i <= zemplay_song_instruments(song); ++i) {
        const char* name = zemplay_song_instrument_name(song, i);
        // An empty name is printed only when the one before it was not empty: "a", "", "", "b"
        // give a, one blank line, b.
        if (!previous_empty || name[0] != '\0') std::fprintf(out, "%s\n", name);
        previous_empty = name[0] == '\0';
    }
    std::fputs("===========\n", out);
}

namespace {

// Names are bytes of no declared encoding: anything outside printable ASCII
// is escaped, so the output stays valid JSON whatever the tune holds.
void print_json_string(const char* s, std::FILE* out) {
    std::fputc('"', out);
    for (const auto* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        if (*p == '"' || *p == '\\') std::fprintf(out, "\\%c", *p);
        else if (*p < 0x20 || *p >= 0x7F) std::fprintf(out, "\\u%04x", *p);
        else std::fputc(*p, out);
    }
    std::fputc('"', out);
}

}  // namespace

void print_tune_json(const zemplay_song* song, uint32_t rate, std::FILE* out) {
    // The header values and the position list are more than the API offers.
    const Song& tune = song_of(song);
    std::fprintf(out, "{\"format\":\"%s\",\"version\":%d,\"name\":", tune.classic ? "classic" : "extended",
                 tune.format_version);
    print_json_string(tune.name, out);
    std::fprintf(out,
                 ",\"channels\":%d,\"speed_multiplier\":%d,\"track_length\":%d,\"track_count\":%d,"
                 "\"instrument_count\":%d,\"stereo_mode\":%d,\"mix_gain\":%d,\"restart_position\":%d,"
                 "\"position_count\":%d,\"positions\":[",
                 tune.channel_count, tune.speed_multiplier, tune.track_length, tune.track_count,
                 tune.instrument_count, static_cast<int>(tune.stereo_mode), static_cast<int>(tune.mix_gain),
                 tune.restart_position, tune.position_count);
    for (int p = 0; p < tune.position_count; ++p) {
        std::fputs(p ? ",[" : "[", out);
        for (int c = 0; c < tune.channel_count; ++c)
            std::fprintf(out, "%s{\"track\":%d,\"transpose\":%d}", c ? "," : "", tune.positions[p].track[c],
                         tune.positions[p].transpose[c]);
        std::fputc(']', out);
    }
    // The main song's 0 is written by hand, since the table holds only the subsongs: two of them
    // at 12 and 20 give [0,12,20].
    std::fputs("],\"subsongs\":[0", out);
    for (int s = 0; s < tune.subsong_count; ++s) std::fprintf(out, ",%d", tune.subsong_positions[s]);
    std::fputs("],\"subsong_lengths\":[", out);
    // Runs up to and including subsong_count, because 0 is the main song; entry s here belongs to
    // entry s of "subsongs".
    for (int s = 0; s <= tune.subsong_count; ++s) {
        if (s > 0) std::fputc(',', out);
        const SubsongLength length = measure_subsong(song, rate, s);
        // A stuck song still takes its place in the array, or the later lengths would move to the
        // wrong subsong.
        if (length.stuck) {
            std::fputs("null", out);
            continue;
        }
        std::fprintf(out,
                     "{\"frames\":%llu,\"loop_start_frames\":%llu,\"seconds\":%.10g,\"loop_start_seconds\":%.10g,"
                     "\"ring_out_frames\":%llu,\"ring_out_seconds\":%.10g}",
                     static_cast<unsigned long long>(length.frames), static_cast<unsigned long long>(length.loop_start),
                     static_cast<double>(length.frames) / rate, static_cast<double>(length.loop_start) / rate,
                     static_cast<unsigned long long>(length.ring_out), static_cast<double>(length.ring_out) / rate);
    }
    std::fputs("],\"instruments\":[", out);
    // Instruments count from 1 here, so the first name in the array is that of instrument 1.
    for (int i = 1; i <= tune.instrument_count; ++i) {
        if (i > 1) std::fputc(',', out);
        print_json_string(tune.instruments[i].name, out);
    }
    std::fputs("],", out);
    // Writes a bare member without a comma on either side; the one before it comes from the
    // fragment above.
    print_voices_json(song, out);
    std::fputs("}\n", out);
}

}  // namespace zemplay
