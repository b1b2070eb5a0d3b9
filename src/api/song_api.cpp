// The C API's songs: opening images, their names and counts, the built-in
// tune, the tune-language compiler, versions and status texts.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "api/handles.h"
#include "synth/tables.h"
#include "tunelang/tune_source.h"

using namespace zemplay;

namespace zemplay {

// Turns the reader's outcome into the public status; zemplay_song_open asks for it only when
// open_song gave no song.
zemplay_status status_for(ReadStatus status) {
    switch (status) {
    case ReadStatus::ok: return ZEMPLAY_OK;
    case ReadStatus::invalid_image: return ZEMPLAY_ERROR_IMAGE;
    case ReadStatus::header_out_of_range: return ZEMPLAY_ERROR_HEADER;
    case ReadStatus::out_of_memory: return ZEMPLAY_ERROR_MEMORY;
    }
    return ZEMPLAY_ERROR_IMAGE;
}

void hold_song(const zemplay_song* song) {
    // The caller holds a reference already, so the count cannot reach 0 meanwhile.
    song->references.fetch_add(1, std::memory_order_relaxed);
}

// fetch_sub returns the count from before the subtraction, so the holder that sees 1 is the last
// and frees the song. With two holders, the first call sees 2 and returns, the second sees 1.
void let_go_of_song(const zemplay_song* song) {
    // Acquire and release: every use of the song by other holders happens before it is released.
    if (song->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The song goes first because its pointer is read from the handle.
    release_song(song->song);
    delete song;
}

}  // namespace zemplay

namespace {

// Callers may pass a null status; they then learn of a failure only from the null result.
void set_status(zemplay_status* status, zemplay_status value) {
    if (status) *status = value;
}

// A copy of `text` in memory the caller frees with zemplay_free; null if none could be had.
char* copy_for_caller(const std::string& text) {
    // The extra byte holds the terminating zero. It must be malloc, since zemplay_free hands the
    // memory to free.
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

extern "C" {

const char* zemplay_version(void) { return ZEMPLAY_VERSION; }

// A limit of the header as text, for the status lines.
#define LIMIT_TEXT(limit) SPELLED(limit)
// # does not expand its operand, so LIMIT_TEXT passes the limit through a second macro first; used
// directly, it would spell the limit's name instead of its digits.
#define SPELLED(digits) #digits

const char* zemplay_status_text(zemplay_status status) {
    switch (status) {
    case ZEMPLAY_OK: return "success";
    case ZEMPLAY_ERROR_ARGUMENT: return "a missing argument or a value out of range";
    case ZEMPLAY_ERROR_IMAGE: return "not a tune image, or a damaged one";
    case ZEMPLAY_ERROR_HEADER: return "the tune image's header asks for more than a song can hold";
    case ZEMPLAY_ERROR_MEMORY: return "out of memory";
    case ZEMPLAY_ERROR_RATE: return "the rate is outside " LIMIT_TEXT(ZEMPLAY_MIN_RATE) " to " LIMIT_TEXT(ZEMPLAY_MAX_RATE) " Hz";
    case ZEMPLAY_ERROR_SUBSONG: return "the song has no such subsong";
    case ZEMPLAY_ERROR_STUCK: return "the song never reaches a new row, so it has no length";
    case ZEMPLAY_ERROR_SOURCE: return "the tune source has errors";
    }
    // Reached by values outside the enum, which a C caller can pass.
    return "unknown status";
}

const unsigned char* zemplay_builtin_image(size_t* length) {
    if (length) *length = embedded_tune_length;
    return embedded_tune_image();
}

// On success the caller owns one reference, given back with zemplay_song_close. Every failure
// returns null and leaves nothing allocated for the caller.
zemplay_song* zemplay_song_open(const void* image, size_t length, int classic_stereo_mode, zemplay_status* status) {
    if (!image) {
        set_status(status, ZEMPLAY_ERROR_ARGUMENT);
        return nullptr;
    }
    // Images past 4 GiB cannot be ours: every offset in them is 16 bits.
    if (length > 0xFFFFFFFFu) {
        // Past this check the casts to uint32_t lose nothing; a length of 4294967296 would
        // otherwise become 0.
        set_status(status, ZEMPLAY_ERROR_IMAGE);
        return nullptr;
    }
    const auto* bytes = static_cast<const uint8_t*>(image);
    // Only a classic image reads the stereo mode; an extended one carries its own.
    const bool classic = is_classic_image(bytes, static_cast<uint32_t>(length));
    if (classic && (classic_stereo_mode < 0 || classic_stereo_mode >= stereo_mode_count)) {
        set_status(status, ZEMPLAY_ERROR_ARGUMENT);
        return nullptr;
    }
    ensure_tables();
    // A failed allocation must come back as null here, because an exception may not cross into C
    // callers. The count starts at 1 for the caller.
    auto* handle = new (std::nothrow) zemplay_song{nullptr, 1};
    if (!handle) {
        set_status(status, ZEMPLAY_ERROR_MEMORY);
        return nullptr;
    }
    ReadResult result;
    handle->song = open_song(bytes, static_cast<uint32_t>(length), classic_stereo_mode, result);
    if (!handle->song) {
        // Deleted directly, not through let_go_of_song, which would pass the null song to
        // release_song.
        delete handle;
        set_status(status, status_for(result.status));
        return nullptr;
    }
    set_status(status, ZEMPLAY_OK);
    return handle;
}

// Drops the caller's reference only; the song lives on while others taken with hold_song remain.
void zemplay_song_close(zemplay_song* song) {
    if (song) let_go_of_song(song);
}

const char* zemplay_song_name(const zemplay_song* song) { return song ? song->song->name : ""; }

int zemplay_song_channels(const zemplay_song* song) { return song ? song->song->channel_count : 0; }

int zemplay_song_subsongs(const zemplay_song* song) { return song ? song->song->subsong_count : 0; }

int zemplay_song_instruments(const zemplay_song* song) { return song ? song->song->instrument_count : 0; }

const char* zemplay_song_instrument_name(const zemplay_song* song, int number) {
    // Instruments count from 1: with three of them, 1 to 3 are valid, while 0 and 4 give an empty
    // name.
    if (!song || number < 1 || number > song->song->instrument_count) return "";
    return song->song->instruments[number].name;
}

int zemplay_song_positions(const zemplay_song* song) { return song ? song->song->position_count : 0; }

// The outputs are cleared before any check, so a failure never leaves stale pointers. Image and
// messages each belong to the caller, to be freed with zemplay_free.
zemplay_status zemplay_compile(const char* source, size_t length, const char* file_name, unsigned char** image,
                               size_t* image_length, char** messages) {
    if (image) *image = nullptr;
    if (image_length) *image_length = 0;
    if (messages) *messages = nullptr;
    // A null source of length 0 passes as an empty text; only messages and file_name may be null
    // otherwise.
    if ((!source && length > 0) || !image || !image_length) return ZEMPLAY_ERROR_ARGUMENT;
    try {
        std::vector<uint8_t> bytes;
        std::vector<std::string> lines;
        const bool compiled =
            compile_to_image(std::string(source ? source : "", length), file_name ? file_name : "source", bytes, lines);
        // Done before the result is looked at, so the lines reach the caller on failure and on
        // success alike. If the copy cannot be had, messages stays null and the status is
        // unaffected.
        if (messages && !lines.empty()) {
            std::string text;
            for (const std::string& line : lines) text += line + "\n";
            *messages = copy_for_caller(text);
        }
        if (!compiled) return ZEMPLAY_ERROR_SOURCE;
        *image = static_cast<unsigned char*>(std::malloc(bytes.size()));
        // Messages already handed out stay valid on this path and are still the caller's to free.
        if (!*image) return ZEMPLAY_ERROR_MEMORY;
        std::memcpy(*image, bytes.data(), bytes.size());
        *image_length = bytes.size();
        return ZEMPLAY_OK;
    } catch (const std::bad_alloc&) {
        // The strings and vectors above can throw; nothing after the image's malloc does, so image
        // is still null here.
        if (messages) {
            std::free(*messages);
            *messages = nullptr;
        }
        return ZEMPLAY_ERROR_MEMORY;
    }
}

void zemplay_free(void* memory) { std::free(memory); }

}  // extern "C"
