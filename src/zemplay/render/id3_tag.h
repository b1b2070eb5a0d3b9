// The tag in front of an MP3 file: the title and the software that wrote it.
// The sound file library writes the title into the small tag at the end of
// the file only, which has no field for the software.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zemplay {

// A tag (ID3 version 2.4) with a title frame (when `title` is not empty) and
// a frame naming the software. A title that is not UTF-8 is written byte for
// byte as Latin-1, as the song's names have no declared encoding.
std::vector<uint8_t> mp3_front_tag(const std::string& title, const std::string& software);

}  // namespace zemplay
