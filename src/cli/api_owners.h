// Owners of what the library hands out, for the programs: each closes or
// frees its handle when it goes out of scope, so that no way out of a
// function leaks one. A player borrows its song (see zemplay.h): declare the
// song's owner first, so that it is destroyed last.
#pragma once

#include <memory>

#include "zemplay/zemplay.h"

namespace zemplay {

struct SongCloser {
    void operator()(zemplay_song* song) const { zemplay_song_close(song); }
};
struct PlayerFreer {
    void operator()(zemplay_player* player) const { zemplay_player_free(player); }
};
// Memory the library allocated for the caller (zemplay_compile's image and messages).
struct LibraryFree {
    void operator()(void* memory) const { zemplay_free(memory); }
};

using OwnedSong = std::unique_ptr<zemplay_song, SongCloser>;
using OwnedPlayer = std::unique_ptr<zemplay_player, PlayerFreer>;
template <typename T>
using OwnedLibraryMemory = std::unique_ptr<T, LibraryFree>;

}  // namespace zemplay
