# Turns a binary tune image into a C++ source holding it as static data.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from the built-in tune image; do not edit.
#include <cstdint>

#include \"tune/tune_open.h\"

namespace zemplay {

namespace {
const uint8_t image[${byte_count}] = {
${bytes}};
static_assert(sizeof image == embedded_tune_length, \"the built-in tune image must be 38,976 bytes\");
}  // namespace

const uint8_t* embedded_tune_image() { return image; }

}  // namespace zemplay
")
