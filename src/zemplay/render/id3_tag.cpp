#include "zemplay/render/id3_tag.h"

namespace zemplay {

namespace {

constexpr uint8_t latin1 = 0;  // the frames' text encodings
constexpr uint8_t utf8 = 3;

// Sizes in a tag take 7 bits a byte, so that no byte of them looks like the
// start of an MPEG frame: at most 2^28 - 1.
void put_sevenbit_size(std::vector<uint8_t>& out, uint32_t size) {
    for (int shift = 21; shift >= 0; shift -= 7) out.push_back(static_cast<uint8_t>(size >> shift & 0x7F));
}

bool is_utf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// A text frame: its name, its size, no flags, the encoding, the text.
void put_text_frame(std::vector<uint8_t>& out, const char (&id)[5], const std::string& text) {
    out.insert(out.end(), id, id + 4);
    put_sevenbit_size(out, static_cast<uint32_t>(text.size() + 1));
    out.push_back(0);
    out.push_back(0);
    out.push_back(is_utf8(text) ? utf8 : latin1);
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::vector<uint8_t> mp3_front_tag(const std::string& title, const std::string& software) {
    std::vector<uint8_t> frames;
    if (!title.empty()) put_text_frame(frames, "TIT2", title);
    put_text_frame(frames, "TSSE", software);
    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0};  // version 2.4.0, no flags
    put_sevenbit_size(tag, static_cast<uint32_t>(frames.size()));
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

}  // namespace zemplay
