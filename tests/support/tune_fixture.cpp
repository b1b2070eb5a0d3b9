/*
 * Turns a recipe into a playable tune by way of its image bytes. A recipe is first checked and
 * copied into a freshly allocated song block, then a writer makes a classic or an extended image
 * of it, and the readers open that image for the player. A recipe value that fails a check aborts
 * the test program with a message on stderr, so callers get no error code to handle. The built-in
 * tune takes a shorter path: it is opened, given another speed multiplier and written again.
 */
#include "tune_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image_builder.h"
#include "tune/tune_block.h"
#include "tune/tune_open.h"
#include "tune/tune_writer.h"

namespace zemplay::test {

namespace {

// A description the image cannot hold is a mistake in the test itself.
void require(bool condition, const std::string& what) {
    if (condition) return;
    std::fprintf(stderr, "tune_fixture: %s\n", what.c_str());
    std::abort();
}

void copy_name(const std::string& name, char* out) {
    // The strict comparison leaves room for the terminating zero, which the copy below includes: a
    // name of 127 characters copies 128 bytes.
    require(name.size() < static_cast<size_t>(name_size), "a name holds at most 127 characters");
    std::memcpy(out, name.c_str(), name.size() + 1);
}

// The values are given by position, so their order here must follow the order of the fields in
// Step.
Step step_of(const StepRecipe& s) { return Step{s.note, s.instrument, s.effect, s.param, s.effect2, s.param2}; }

ProgramEntry entry_of(const ProgramRecipe& e) {
    // Only these four fields have a range narrower than their byte; both parameters may take any
    // value from 0 to 255.
    require(e.command <= 15 && e.command2 <= 15 && e.waveform <= 7 && e.note <= 63, "program entry out of range");
    ProgramEntry p{};
    p.note = e.note;
    p.waveform = e.waveform;
    p.fixed = e.fixed ? 1 : 0;
    p.command[0] = e.command;
    p.command[1] = e.command2;
    p.param[0] = e.param;
    p.param[1] = e.param2;
    return p;
}

// Fills one instrument and writes its program entries from `program` on. The caller provides room
// for them and moves its own pointer past them afterwards, as the pointer advanced here is a copy.
void set_instrument(const InstrumentRecipe& r, Instrument& ins, ProgramEntry* program) {
    require(r.wave_length <= 7 && r.filter_lower <= 127 && r.filter_upper <= 63 && r.filter_speed <= 63 &&
                r.vibrato_depth <= 15 && r.hard_cut_frames <= 7 && r.program.size() <= 255,
            "instrument field out of its image range");
    copy_name(r.name, ins.name);
    ins.volume = r.volume;
    ins.wave_length = r.wave_length;
    ins.filter_lower = r.filter_lower;
    ins.filter_upper = r.filter_upper;
    ins.filter_speed = r.filter_speed;
    ins.square_lower = r.square_lower;
    ins.square_upper = r.square_upper;
    ins.square_speed = r.square_speed;
    ins.vibrato_delay = r.vibrato_delay;
    ins.vibrato_speed = r.vibrato_speed;
    ins.vibrato_depth = r.vibrato_depth;
    ins.hard_cut_release = r.hard_cut_release ? 1 : 0;
    ins.hard_cut_frames = r.hard_cut_frames;
    ins.envelope = Envelope{r.attack_frames, r.attack_volume, r.decay_frames, r.decay_volume,
                            r.sustain_frames, r.release_frames, r.release_volume};
    ins.program_speed = r.program_speed;
    ins.program_length = static_cast<int16_t>(r.program.size());
    ins.program = program;
    for (const ProgramRecipe& e : r.program) *program++ = entry_of(e);
}

// The song the recipe describes, in a song block as the readers make them.
SongPtr song_of(const TuneRecipe& recipe) {
    // A classic recipe gets 4 channels whatever its `channels` field says.
    const int channels = recipe.classic ? 4 : recipe.channels;
    require(channels >= 4 && channels <= 16, "4 to 16 channels");
    require(!recipe.positions.empty() && recipe.positions.size() <= 4095, "1 to 4095 positions");
    require(!recipe.tracks.empty() && recipe.tracks.size() <= 256, "1 to 256 tracks");
    require(recipe.track_length <= max_steps, "at most 64 rows per track");
    require(recipe.speed_multiplier >= 1 && recipe.speed_multiplier <= 4, "speed multiplier 1 to 4");
    require(recipe.instruments.size() <= 255 && recipe.subsongs.size() <= 255, "too many instruments or subsongs");

    // The block is sized once, from these counts, so the program entries of all instruments must
    // be summed before it is allocated. Programs of 3 and 5 entries, for example, ask for 8.
    TuneShape shape{static_cast<uint32_t>(recipe.positions.size()), static_cast<uint32_t>(recipe.instruments.size()),
                    static_cast<uint32_t>(recipe.subsongs.size()), 0};
    for (const InstrumentRecipe& ins : recipe.instruments) shape.program_entries += static_cast<uint32_t>(ins.program.size());
    SongPtr song(allocate_song_block(shape));
    require(song != nullptr, "out of memory");
    Song& s = *song;
    copy_name(recipe.name, s.name);
    s.classic = recipe.classic ? 1 : 0;
    s.format_version = recipe.version;
    // A classic song carries 0 here whatever the recipe's version, which is still kept in
    // format_version and handed to the classic writer by build_image.
    s.version = recipe.classic ? 0 : recipe.version;
    s.restart_position = recipe.restart_position;
    s.position_count = static_cast<uint16_t>(recipe.positions.size());
    s.speed_multiplier = recipe.speed_multiplier;
    s.track_length = recipe.track_length;
    // This holds the highest track number, not the number of tracks: 1 track gives 0 and 256 give
    // 255, which still fits the byte. The check above that tracks is not empty keeps the
    // subtraction from wrapping.
    s.track_count = static_cast<uint8_t>(recipe.tracks.size() - 1);
    s.instrument_count = static_cast<uint8_t>(recipe.instruments.size());
    s.subsong_count = static_cast<uint8_t>(recipe.subsongs.size());
    s.channel_count = static_cast<uint16_t>(channels);
    for (size_t i = 0; i < recipe.subsongs.size(); ++i) s.subsong_positions[i] = recipe.subsongs[i];
    for (size_t p = 0; p < recipe.positions.size(); ++p) {
        const PositionRecipe& position = recipe.positions[p];
        for (size_t c = 0; c < static_cast<size_t>(channels); ++c) {
            s.positions[p].track[c] = c < position.tracks.size() ? position.tracks[c] : 0;
            s.positions[p].transpose[c] = c < position.transposes.size() ? position.transposes[c] : 0;
        }
    }
    for (size_t t = 0; t < recipe.tracks.size(); ++t) {
        // With track_length already held to max_steps, this also bounds the row index used below.
        require(recipe.tracks[t].size() <= recipe.track_length, "a track has more rows than the track length");
        for (size_t row = 0; row < recipe.tracks[t].size(); ++row) s.tracks[t][row] = step_of(recipe.tracks[t][row]);
    }
    // The programs lie back to back in the block, in instrument order, each starting where the one
    // before ended.
    ProgramEntry* program = first_program_entry(s, shape);
    for (size_t i = 0; i < recipe.instruments.size(); ++i) {
        // Instruments are numbered from 1, since 0 in a step means none, so recipe entry 0 goes to
        // slot 1.
        set_instrument(recipe.instruments[i], s.instruments[i + 1], program);
        program += recipe.instruments[i].program.size();
    }
    s.stereo_mode = recipe.stereo_mode;
    // Percent becomes a factor in 256ths, rounded down: 100 gives 256, 50 gives 128 and 33 gives
    // 84.
    s.mix_gain = recipe.gain * 256 / 100;
    return song;
}

}  // namespace

StepRecipe note(uint8_t note, uint8_t instrument) { return StepRecipe{note, instrument, 0, 0, 0, 0}; }
StepRecipe fx(uint8_t effect, uint8_t param) { return StepRecipe{0, 0, effect, param, 0, 0}; }
StepRecipe fx2(uint8_t effect, uint8_t param, uint8_t effect2, uint8_t param2) {
    return StepRecipe{0, 0, effect, param, effect2, param2};
}

// Sixteen entries cover the largest channel count; song_of reads only as many as the tune has. The
// empty transposes become 0 there.
PositionRecipe uniform_position(uint8_t track) { return PositionRecipe{std::vector<uint8_t>(16, track), {}}; }

std::vector<uint8_t> build_image(const TuneRecipe& recipe) {
    const SongPtr song = song_of(recipe);
    std::vector<uint8_t> image;
    std::string error;
    const bool written = recipe.classic ? write_classic_image(*song, recipe.version, image, error)
                                        : write_extended_image(*song, 0, image, error);
    require(written, error);
    return image;
}

OpenTune open_recipe(const TuneRecipe& recipe, uint32_t frequency, int32_t stereo_mode) {
    return play(open_image(build_image(recipe), stereo_mode), frequency);
}

std::vector<uint8_t> builtin_image_at_speed(uint8_t speed_multiplier) {
    const SongPtr song = open_builtin();
    require(song != nullptr && speed_multiplier >= 1 && speed_multiplier <= 4, "speed multiplier 1 to 4");
    // The const above covers the pointer, not the song it points to, so the field can be changed
    // in place.
    song->speed_multiplier = speed_multiplier;
    std::vector<uint8_t> image;
    std::string error;
    // The message is passed by reference, so require prints what the writer has put into `error`
    // by then.
    require(write_extended_image(*song, embedded_tune_length, image, error), error);
    return image;
}

}  // namespace zemplay::test
