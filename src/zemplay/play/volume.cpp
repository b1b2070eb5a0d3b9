/*
 * Turns decibels into a 16.16 fixed-point gain and scales 16-bit samples by it in place,
 * saturating and reporting clipping.
 */
#include "zemplay/play/volume.h"

#include <algorithm>
#include <cmath>

namespace zemplay {

int32_t gain_of_db(int db) {
    db = std::clamp(db, min_volume_db, max_volume_db);
    // Each 20 dB is a factor of ten: -60 gives 66, +20 gives 655360.
    return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, db / 20.0)));
}

bool apply_gain(int16_t* samples, size_t count, int32_t gain) {
    if (gain == unity_gain) return false;
    bool clipped = false;
    for (size_t i = 0; i < count; ++i) {
        // At +20 dB a full-scale sample times the gain needs more than 32 bits.
        const int64_t scaled = (int64_t{samples[i]} * gain + 0x8000) >> 16;
        // Tested before the clamp hides it: 32767 at gain 131072 scales to 65534.
        clipped = clipped || scaled < INT16_MIN || scaled > INT16_MAX;
        samples[i] = static_cast<int16_t>(std::clamp<int64_t>(scaled, INT16_MIN, INT16_MAX));
    }
    return clipped;
}

}  // namespace zemplay
