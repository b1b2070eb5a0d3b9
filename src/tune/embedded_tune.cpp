/*
 * Hands a fixed image and its length to open_tune, returning its result unchanged.
 */
#include "tune/tune_open.h"

namespace zemplay {

Tune* open_embedded_tune(uint32_t frequency, int32_t stereo_mode) {
    return open_tune(embedded_tune_image(), embedded_tune_length, frequency, stereo_mode);
}

}  // namespace zemplay
