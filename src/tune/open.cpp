#include <cstdio>
#include <cstdlib>

#include "tune/tune_block.h"
#include "tune/tune_open.h"

namespace zemplay {

Tune* open_tune(const uint8_t* image, uint32_t length, uint32_t frequency, int32_t stereo_mode) {
    if (length >= 4 && image[0] == 'K' && image[1] == 'R' && image[2] == 'O' && image[3] <= 2)
        return parse_classic_image(image, length, stereo_mode, frequency);
    if (length >= 4 && image[0] == 'Z' && image[1] == 'E' && image[2] == 'M' && image[3] <= 1)
        return parse_extended_image(image, length, stereo_mode, frequency);
    return invalid_file();
}

bool read_tune_file(const char* path, FileImage& image) {
    image = FileImage{};
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        report("Can't open file");
        return false;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    // A stream that cannot seek has no size to read.
    if (size < 0 || static_cast<uint64_t>(size) > 0xFFFFFFFFu || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        report("Unable to read from file!");
        return false;
    }
    const auto length = static_cast<uint32_t>(size);
    auto* buffer = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    if (!buffer) {
        std::fclose(file);
        report("Out of memory!");
        return false;
    }
    if (std::fread(buffer, 1, length, file) != length) {
        std::fclose(file);
        std::free(buffer);
        report("Unable to read from file!");
        return false;
    }
    std::fclose(file);
    image.data = buffer;
    image.length = length;
    return true;
}

void release_file_image(FileImage& image) {
    std::free(image.data);
    image = FileImage{};
}

Tune* open_tune_file(const char* path, uint32_t frequency, int32_t stereo_mode) {
    FileImage image;
    if (!read_tune_file(path, image)) return nullptr;
    Tune* tune = open_tune(image.data, image.length, frequency, stereo_mode);
    release_file_image(image);
    return tune;
}

}  // namespace zemplay
