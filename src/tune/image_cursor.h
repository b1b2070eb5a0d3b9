// The one door into a tune image: a cursor whose reads are bounded by the
// image's length. A read past the end fails, and the cursor stays failed, so a
// reader can read a whole section and check once.
#pragma once

#include <cstdint>

namespace zemplay {

class ImageCursor {
public:
    ImageCursor(const uint8_t* image, uint32_t length, uint32_t offset = 0)
        : image_(image), length_(length), offset_(offset), failed_(offset > length) {}

    uint8_t u8() {
        if (!available(1)) return 0;
        return image_[offset_++];
    }
    uint16_t u16be() {
        if (!available(2)) return 0;
        const uint16_t v = static_cast<uint16_t>(image_[offset_] << 8 | image_[offset_ + 1]);
        offset_ += 2;
        return v;
    }
    // Points at n bytes and moves past them; null (and failed) if they are not there.
    const uint8_t* bytes(uint32_t n) {
        if (!available(n)) return nullptr;
        const uint8_t* p = image_ + offset_;
        offset_ += n;
        return p;
    }
    void skip(uint32_t n) { bytes(n); }
    uint8_t peek() const { return offset_ < length_ ? image_[offset_] : 0; }

    bool failed() const { return failed_; }
    uint32_t offset() const { return offset_; }

private:
    bool available(uint32_t n) {
        if (failed_ || length_ - offset_ < n) {
            failed_ = true;
            return false;
        }
        return true;
    }

    const uint8_t* image_;
    uint32_t length_;
    uint32_t offset_;
    bool failed_;
};

}  // namespace zemplay
