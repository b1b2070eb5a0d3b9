#!/usr/bin/env python3
"""Writes the seed corpus of the tune-language fuzz target
(fuzz/corpus-tunelang/) from our own tunes, with zemc (the path given, by
default build/zemc) decompiling the images. Running it again gives the same
files.

  src_*.zem   tunes/builtin.zem, the sources of tests/data, the source with
              every construct from tests/tunelang_test.cpp, decompiled test
              tunes
  err_*.zem   sources with errors
  regress_*   inputs that showed a fault, kept as regressions
  img_*       tune images: tests/data, small images of fuzz/corpus, a classic
              image with a note-63 step and one whose song data is too long
              for an extended image (the two documented round-trip exceptions)
"""
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OUT = os.path.join(HERE, "corpus-tunelang")

SMALL_IMAGES = ["channel_volume_c50_all_voices.ext", "noise_waveform.ext", "pan_effects_and_program_pan.ext",
                "program_commands_unused_and_volume_ranges.ext", "sixteen_channels_stereo4_gain42.ext",
                "speed_multiplier_4.ext", "classic_v0_command4_param_rule.classic",
                "filter_sweep_speed0_hits_limits.ext"]

ERROR_SOURCES = {
    "err_unknown_alias.zem": "channels 4\nrows 4\ntrack 1\n  C-3 bas\nend\npositions\n 1 0 0 0\nend\n",
    "err_rows_and_labels.zem": "channels 4\nrows 4\nrestart chorus\nsubsong 5\ntrack 1\n 00: ---\n 02: ---\nend\n"
                               "positions\n 1 0 0\n x: 1 0 0 0+200\nend\n",
    "err_instrument.zem": "instrument 1 lead \"unterminated\ninstrument 1\n wave 12\n filter 1 64 0\n"
                          " 00: +0 sqr wobble 3\n 01: +0 sqr width\n 02: +63 bzz\nend\ninstrument 65\n",
    "err_strings.zem": "name \"a\\x00b\"\nname \"\\q\"\ntempo 6\nchannels 8\nchannels 9\nstereo 5\ntrack 2\n",
}


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def decompile(zemc, image, name):
    text = subprocess.run([zemc, "--decompile", image], check=True, capture_output=True).stdout.decode()
    # The first line names the image by the path given; keep only its name.
    text = text.replace(image, os.path.basename(image), 1)
    write(name, text)


def classic_steps_at(image):
    subsongs, positions = image[13], (image[6] & 15) << 8 | image[7]
    return 14 + 2 * subsongs + 8 * positions


def main():
    zemc = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/zemc")
    os.makedirs(OUT, exist_ok=True)
    for name in SMALL_IMAGES:
        path = os.path.join(HERE, "corpus", name)
        shutil.copyfile(path, os.path.join(OUT, "img_" + name))
        decompile(zemc, path, "src_" + os.path.splitext(name)[0] + ".zem")
    for name in ("classic.kro", "speed4.ext", "ring16.ext"):
        shutil.copyfile(os.path.join(ROOT, "tests/data", name), os.path.join(OUT, "img_" + name))
    decompile(zemc, os.path.join(ROOT, "tests/data/speed4.ext"), "src_speed4.zem")
    shutil.copyfile(os.path.join(ROOT, "tunes/builtin.zem"), os.path.join(OUT, "src_builtin.zem"))
    for name in ("classic.zem", "speed4.zem", "ring16.zem"):
        shutil.copyfile(os.path.join(ROOT, "tests/data", name), os.path.join(OUT, "src_data_" + name))
    test = open(os.path.join(ROOT, "tests/tunelang_test.cpp")).read()
    write("src_every_construct.zem", re.search(r'full_source = R"\((.*?)\)";', test, re.S).group(1))
    for name, text in ERROR_SOURCES.items():
        write(name, text)

    # A classic image whose first stored step has note 63.
    image = bytearray(open(os.path.join(ROOT, "tests/data/classic.kro"), "rb").read())
    at = classic_steps_at(image)
    image[at] = 63 << 2 | (image[at] & 3)
    write("img_classic_note63.kro", bytes(image))

    # A classic image of 255 tracks of 64 sounding steps: 3 bytes a step here,
    # 5 in an extended image, past the 65,535 bytes its names may start at.
    header = bytearray(b"KRO\x01\x00\x00\x00\x01\x00\x00\x40\xff\x00\x00")
    position = bytes([1, 0, 2, 0, 3, 0, 4, 0])
    steps = bytes([13 << 2, 0, 0]) * (64 * 256)
    name_offset = len(header) + len(position) + len(steps)
    header[4:6] = (name_offset & 0xFFFF).to_bytes(2, "big")
    write("img_classic_too_long_for_extended.kro", bytes(header) + position + steps + b"long\0")

    # The same as source: 193 tracks of sounding rows and 62 empty ones make
    # 65,561 bytes of song data. zemc reported this without a line number.
    lines = ["rows 64", "tracks 255"]
    for t in range(1, 194):
        lines += [f"track {t}"] + ["C-3"] * 64 + ["end"]
    lines += ["positions", " 1 2 3 4", "end"]
    write("regress_song_data_past_name_offset.zem", "\n".join(lines) + "\n")

    # Control bytes quoted from the source into messages: a carriage return
    # after a backslash in a string, a zero byte and an escape in keywords.
    # The messages carried them as they were, breaking or cutting the line.
    write("regress_control_bytes_in_messages.zem",
          b'name "\\\r"\nchan\0nels 8\ntempo\x1b[2J 6\nchannels 4\npositions\n 0 0 0 0\nend\n')

    # Jumps chained across sixteen channels in one row: the song-flow check
    # behind the warnings multiplied the position by 100 per jump in an int,
    # which overflowed; playing keeps it in 16 bits.
    lines = ["channels 16", "rows 4", "track 1", " 00: C-3 .. 009", "end", "track 2", " 00: --- .. BFF", "end",
             "positions", " 1" + " 2" * 15, "end"]
    write("regress_chained_jumps_overflow.zem", "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
