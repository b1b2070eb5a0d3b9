#!/usr/bin/env python3
"""Writes the seed corpus of the API fuzz target (fuzz/corpus-api/): our own
tunes, each behind a header and a sequence of calls in the layout
fuzz/api_fuzzer.cpp reads. Running it again gives the same files.

  header: stereo mode, rate choice (divisor selector, 24-bit value), subsong,
          number of calls, whether length and repeats calls measure (0: yes)
  call:   what (0/1 render, 2 seek, 3 length, 4 repeats, 5 end, 6 fade (or
          with bit 7 of its first argument the gain),
          7 a new player, or with bit 7 of its second byte a clone in the
          player's place), five argument bytes
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OUT = os.path.join(HERE, "corpus-api")


def header(rate, subsong=0, stereo=2, calls=0, lengths=False):
    if rate == 8000:
        selector, value = 3, 0  # divisor 64, value 0
    else:
        selector, value = 0, rate - 8000  # divisor 1
    return bytes([stereo, selector]) + value.to_bytes(3, "big") + bytes([subsong, calls, 0 if lengths else 255])


def render(frames, as_float=False):
    return bytes([0, 0]) + frames.to_bytes(3, "big") + bytes([1 if as_float else 0])


def seek_start(tick, offset):  # within the first two seconds
    return bytes([2, 0]) + struct.pack(">HH", tick, offset)


def seek_forward(frames):
    return bytes([2, 1]) + frames.to_bytes(3, "big") + b"\0"


def seek_back(frames):
    return bytes([2, 2]) + frames.to_bytes(3, "big") + b"\0"


def seek_far(frame):
    return bytes([2, 0xFF]) + struct.pack(">I", frame)


def length():
    return bytes([3, 0, 0, 0, 0, 0])


def repeats(times, any_count=False):
    if any_count:
        return bytes([4, 0x80]) + struct.pack(">I", times)
    return bytes([4, 0, times, 0, 0, 0])


def end(frame):
    return bytes([5, 0]) + struct.pack(">I", frame)


def no_end():
    return bytes([5, 1, 0, 0, 0, 0])


def fade(frames):
    return bytes([6, 0]) + frames.to_bytes(3, "big") + b"\0"


def new_player(subsong):
    return bytes([7, subsong, 0, 0, 0, 0])


def gain(millibels):
    return bytes([6, 0x80]) + (millibels + 9600).to_bytes(2, "big") + b"\0\0"


def clone():
    return bytes([7, 0, 0x80, 0, 0, 0])


def long_loop_image():
    """An extended image of 70 positions of 64 rows at tempo 255: a loop of
    1,142,400 engine frames, 4,386,816,000 frames at 192,000 Hz."""
    positions = 70
    header = bytearray(b"ZEM\x00\x00\x00")
    header += bytes([0x80 | positions >> 8, positions & 0xFF, 0, 0, 64, 1, 0, 0, 100, 2])
    position_bytes = bytes([1, 0, 0, 0, 0, 0, 0, 0]) + bytes(8) * (positions - 1)
    track = bytes([0, 0, 0xF0, 0xFF, 0]) + b"\x3f" * 63
    name_offset = len(header) + len(position_bytes) + len(track)
    header[4:6] = name_offset.to_bytes(2, "big")
    return bytes(header) + position_bytes + track + b"\0"


def seed(name, image, rate, calls, subsong=0, stereo=2):
    lengths = any(call[0] in (3, 4) for call in calls)
    data = header(rate, subsong, stereo, len(calls), lengths) + b"".join(calls) + image
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    tunes = {
        "ring16": os.path.join(ROOT, "tests/data/ring16.ext"),
        "speed4": os.path.join(ROOT, "tests/data/speed4.ext"),
        "classic": os.path.join(ROOT, "tests/data/classic.kro"),
        "builtin": os.path.join(ROOT, "tunes/builtin.img"),
        "speed_multiplier_4": os.path.join(HERE, "corpus/speed_multiplier_4.ext"),
        "sixteen_channels": os.path.join(HERE, "corpus/sixteen_channels_stereo4_gain42.ext"),
        "noise": os.path.join(HERE, "corpus/noise_waveform.ext"),
        "jump_break": os.path.join(HERE, "corpus/jump_voice0_break_voice2_same_row.ext"),
        "delayed_timing": os.path.join(HERE, "corpus/delayed_timing_effects.ext"),
    }
    images = {name: open(path, "rb").read() for name, path in tunes.items()}
    for name, image in images.items():
        seed(f"{name}_chunks", image, 8000, [render(1), render(7), render(160), render(1000, True), render(333)])
        seed(f"{name}_seeks", image, 8000,
             [render(2000), seek_start(37, 5), render(300), seek_back(1000), render(1234, True),
              seek_forward(4000), render(1), seek_start(0, 0), render(500)])
        seed(f"{name}_end_and_fade", image, 11025,
             [end(3000), fade(1000), render(2000), render(1500), render(10), seek_back(2500), render(700)])
    # Lengths, repeats and far seeks on the short test tunes.
    for name in ("speed_multiplier_4", "jump_break", "noise", "classic", "delayed_timing"):
        seed(f"{name}_repeats", images[name], 8000,
             [length(), repeats(2), fade(500), seek_far(20000), render(2000), repeats(3000000000, True), length()])
    seed("speed4_subsongs_44100", images["speed4"], 44100, [render(900), new_player(1), render(900), length()])
    # A clone goes on with the player's stream, its end and fade, and its
    # seek snapshots (measured by the length call before it).
    seed("ring16_clones", images["ring16"], 8000,
         [render(500), length(), clone(), seek_far(8000 * 20 + 3), render(300), end(200000), fade(4000), clone(),
          render(900, True), seek_back(2000), clone(), render(100)])
    # The gain after the fade, clipping at +12 dB, through a clone and a seek.
    seed("ring16_gain", images["ring16"], 8000,
         [render(300), gain(-600), render(700), end(9000), fade(3000), gain(1200), render(2000, True), clone(),
          seek_back(1500), render(4000)])
    seed("classic_stereo_modes", images["classic"], 22050, [render(700), seek_back(100), render(50)], stereo=4)
    seed("builtin_far_seek", images["builtin"], 8000, [seek_far(8000 * 60 + 17), render(400)], subsong=1)
    # Playing this song 2^32 - 1 times ends past frame 2^64 - 1: the end used
    # to wrap around to an early frame instead of being no end.
    seed("regress_repeats_end_past_2_64", long_loop_image(), 192000,
         [repeats(0xFFFFFFFF, any_count=True), render(1000)])


if __name__ == "__main__":
    main()
