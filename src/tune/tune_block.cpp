/*
 * Gives the image readers their common steps: laying out and allocating a song, decoding
 * instrument headers, reading names and keeping stored values in range. A reader fills in a
 * TuneShape, gets a block from it and then locates the program entries with the same shape.
 * Refusals go through the ReadResult, with a null song or a true flag. Because the song and its
 * arrays share one allocation, one free releases them.
 */
#include "tune/tune_block.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace zemplay {

namespace {

constexpr int32_t stereo_left_table[5] = {128, 96, 64, 32, 0};
constexpr int32_t stereo_right_table[5] = {128, 160, 193, 225, 255};

// The mask works because alignments are powers of two: with 16, 33 becomes (33 + 15) & ~15 = 48.
size_t align_up(size_t n) { return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1); }

struct BlockLayout {
    size_t positions, instruments, subsongs, programs, total;
};

// Each offset builds on the end of the part before, rounded up so that the next record type can
// start there; the one extra instrument is the unused entry 0.
BlockLayout layout_for(const TuneShape& shape) {
    BlockLayout l{};
    l.positions = align_up(sizeof(Song));
    l.instruments = align_up(l.positions + shape.positions * sizeof(Position));
    l.subsongs = align_up(l.instruments + (shape.instruments + 1) * sizeof(Instrument));
    l.programs = align_up(l.subsongs + shape.subsongs * sizeof(uint16_t));
    l.total = l.programs + shape.program_entries * sizeof(ProgramEntry);
    return l;
}

}  // namespace

Song* allocate_song_block(const TuneShape& shape) {
    const BlockLayout l = layout_for(shape);
    auto* block = static_cast<uint8_t*>(std::calloc(1, l.total));
    if (!block) return nullptr;
    auto* song = reinterpret_cast<Song*>(block);
    song->positions = reinterpret_cast<Position*>(block + l.positions);
    song->instruments = reinterpret_cast<Instrument*>(block + l.instruments);
    song->subsong_positions = reinterpret_cast<uint16_t*>(block + l.subsongs);
    return song;
}

// Recomputes the layout, so the shape must be the one the block was allocated with.
ProgramEntry* first_program_entry(Song& song, const TuneShape& shape) {
    return reinterpret_cast<ProgramEntry*>(reinterpret_cast<uint8_t*>(&song) + layout_for(shape).programs);
}

void release_song(Song* song) { std::free(song); }

Song* invalid_image(ReadResult& result) {
    result.status = ReadStatus::invalid_image;
    return nullptr;
}

Song* out_of_memory(ReadResult& result) {
    result.status = ReadStatus::out_of_memory;
    return nullptr;
}

bool header_out_of_range(uint32_t positions, uint32_t track_length, uint32_t instruments, ReadResult& result) {
    // The limits themselves pass, and so do zero counts.
    if (positions <= max_positions && track_length <= max_steps && instruments <= max_instruments) return false;
    result.status = ReadStatus::header_out_of_range;
    result.positions = positions;
    result.track_length = track_length;
    result.instruments = instruments;
    return true;
}

void decode_instrument_header(const uint8_t* h, Instrument& ins) {
    ins.volume = h[0];
    ins.wave_length = h[1] & 7;
    if (ins.wave_length > 5) ins.wave_length = 5;  // no waves longer than 128 exist
    // Six bits kept in two places: h[1] = 0x2B and h[12] = 0x90 give 0x20 | 5 = 37, beside wave
    // length 3 and filter_lower 16.
    ins.filter_speed = static_cast<uint8_t>(((h[12] >> 2) & 0x20) | (h[1] >> 3));
    ins.envelope.attack_frames = h[2];
    ins.envelope.attack_volume = h[3];
    ins.envelope.decay_frames = h[4];
    ins.envelope.decay_volume = h[5];
    ins.envelope.sustain_frames = h[6];
    ins.envelope.release_frames = h[7];
    ins.envelope.release_volume = h[8];
    ins.filter_lower = h[12] & 0x7F;
    ins.vibrato_delay = h[13];
    ins.hard_cut_release = h[14] >> 7;
    ins.hard_cut_frames = (h[14] >> 4) & 7;
    ins.vibrato_depth = h[14] & 15;
    ins.vibrato_speed = h[15];
    ins.square_lower = h[16];
    ins.square_upper = h[17];
    ins.square_speed = h[18];
    ins.filter_upper = h[19] & 0x3F;
    ins.program_speed = h[20];
    ins.program_length = h[21];
}

void NameReader::next(char* out) {
    std::memset(out, 0, name_size);
    if (cursor_ >= length_) return;
    uint32_t n = 0;
    while (cursor_ + n < length_ && image_[cursor_ + n] != 0) ++n;
    // A longer name is cut, but n still counts all of it, so the next call starts at the next
    // name.
    std::memcpy(out, image_ + cursor_, n < name_size - 1 ? n : name_size - 1);
    cursor_ += n + 1;  // past the terminating zero, or past the end when there is none
    if (cursor_ > length_) cursor_ = length_;
}

// stereo_mode must be 0 to 4, as it indexes the tables. Mode 2 gives channels 0 and 3 pan 64, and
// channels 1 and 2 pan 193.
void set_stereo(Song& song, int32_t stereo_mode) {
    song.stereo_mode = stereo_mode;
    for (int i = 0; i < max_voices; ++i) {
        const int slot = i & 3;
        song.channel_pan[i] = static_cast<uint8_t>(slot == 0 || slot == 3 ? stereo_left_table[stereo_mode]
                                                                          : stereo_right_table[stereo_mode]);
    }
}

// Needs at least one position, as the last index is position_count - 1.
void clamp_restart_position(Song& song) {
    if (song.restart_position >= song.position_count)
        song.restart_position = static_cast<uint16_t>(song.position_count - 1);
}

uint16_t checked_subsong_start(const Song& song, uint16_t start) {
    // A start outside the position list would have playback read past it.
    return start < song.position_count ? start : 0;
}

}  // namespace zemplay
