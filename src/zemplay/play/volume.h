// The output volume of the terminal player: a gain in whole decibels applied
// to the engine's samples before they reach the device, clipped to 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zemplay {

constexpr int min_volume_db = -60;
constexpr int max_volume_db = 20;
constexpr int32_t unity_gain = 1 << 16;  // 0 dB

// The gain of `db` decibels (clamped to min_volume_db..max_volume_db) as a
// 16.16 fixed-point factor, rounded to nearest.
int32_t gain_of_db(int db);

// Scales `count` samples by `gain` (16.16), rounding to nearest and clipping
// to -32768..32767. Unity gain leaves them as they are. Gives whether a
// sample was clipped.
bool apply_gain(int16_t* samples, size_t count, int32_t gain);

}  // namespace zemplay
