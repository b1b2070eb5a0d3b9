#!/usr/bin/env python3
"""Writes the tune images that the golden-render tests and the benchmarks play.

Each tune is pseudo-random from a fixed seed, so running this again gives the
same bytes. The images are committed; rerun only to change a tune (and then
update the checksums in tests/golden_test.cpp).

  ring16.ext    16 voices, stereo mode 4, every instrument ring-modulated
  speed4.ext    8 voices, speed multiplier 4, no ring modulation
  classic.kro   a classic 4-voice tune, version 1
"""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Track effects that keep the song moving (no tempo 0, no note delays or jumps).
STEP_EFFECTS = [(0x1, lambda r: r.randint(1, 8)), (0x2, lambda r: r.randint(1, 8)),
                (0x3, lambda r: r.randint(4, 30)), (0x4, lambda r: r.randint(1, 63)),
                (0x7, lambda r: r.randint(0, 255)), (0x9, lambda r: r.randint(0, 255)),
                (0xA, lambda r: r.choice([0x10, 0x20, 0x01, 0x02])), (0xC, lambda r: r.randint(8, 64)),
                (0xE, lambda r: r.choice([0x12, 0x22, 0xA2, 0xB1])), (0xF, lambda r: r.randint(3, 8))]


def envelope(r):
    return [r.randint(1, 6), r.randint(40, 64), r.randint(2, 20), r.randint(20, 64),
            r.randint(10, 60), r.randint(5, 40), r.randint(0, 20)]


def program(r, ring):
    """Entries (note, waveform 0..4, fixed, cmd0, param0, cmd1, param1)."""
    length = r.randint(2, 6)
    entries = []
    for i in range(length):
        cmds = []
        for _ in range(2):
            c = r.choice([0, 1, 2, 3, 4, 9, 12, 15])
            p = {0: r.randint(1, 63), 1: r.randint(0, 12), 2: r.randint(0, 12), 3: r.randint(0, 255),
                 4: r.choice([0x01, 0x10, 0x11, 0x0F, 0xF0]), 9: r.randint(0, 255),
                 12: r.randint(20, 64), 15: r.randint(1, 4)}[c]
            cmds.append((c, p))
        if ring and i == 0:
            cmds[0] = (r.choice([7, 8]), r.choice([r.randint(129, 150), r.randint(20, 50)]))
        if i == length - 1 and r.random() < 0.7:
            cmds[1] = (5, r.randint(0, length - 1))  # loop the program
        fixed = 1 if r.random() < 0.1 else 0
        note = r.randint(20, 50) if fixed else r.choice([0, 0, 1, 13, 8])
        entries.append((note, r.randint(0, 4), fixed, cmds[0][0], cmds[0][1], cmds[1][0], cmds[1][1]))
    return entries


def instrument(r, ring, classic=False):
    return {
        'volume': r.randint(40, 64), 'wave_length': r.randint(0, 5), 'filter_speed': r.randint(0, 63),
        'envelope': envelope(r), 'filter_lower': r.randint(1, 63), 'filter_upper': r.randint(1, 63),
        'vibrato_delay': r.randint(0, 20), 'hard_cut_release': r.randint(0, 1),
        'hard_cut_frames': r.randint(0, 3), 'vibrato_depth': r.randint(0, 6),
        'vibrato_speed': r.randint(0, 40), 'square_lower': r.randint(0, 255),
        'square_upper': r.randint(0, 255), 'square_speed': r.randint(0, 4),
        'program_speed': r.randint(0, 4), 'program': program(r, ring and not classic),
    }


def instrument_header(ins):
    e = ins['envelope']
    return bytes([ins['volume'], ((ins['filter_speed'] & 0x1F) << 3) | ins['wave_length'], *e, 0, 0, 0,
                  ((ins['filter_speed'] & 0x20) << 2) | ins['filter_lower'], ins['vibrato_delay'],
                  (ins['hard_cut_release'] << 7) | (ins['hard_cut_frames'] << 4) | ins['vibrato_depth'],
                  ins['vibrato_speed'], ins['square_lower'], ins['square_upper'], ins['square_speed'],
                  ins['filter_upper'], ins['program_speed'], len(ins['program'])])


def track(r, length, instruments, effect_slots):
    steps = []
    for _ in range(length):
        if r.random() < 0.45:
            steps.append(None)
            continue
        note = r.randint(13, 48) if r.random() < 0.8 else 0
        inst = r.randint(1, instruments) if note and r.random() < 0.7 else 0
        effects = []
        for _ in range(effect_slots):
            if r.random() < 0.3:
                e, p = r.choice(STEP_EFFECTS)
                effects.append((e, p(r)))
            else:
                effects.append((0, 0))
        steps.append((note, inst, effects))
    return steps


def song(r, channels, positions, tracks):
    return [[(r.randint(1, tracks), r.choice([0, 0, 0, 12, -12, 5])) for _ in range(channels)]
            for _ in range(positions)]


def extended_image(seed, channels, speed, stereo, gain, ring, name):
    r = random.Random(seed)
    length, track_count, instrument_count, position_count = 32, 12, 8, 10
    instruments = [instrument(r, ring) for _ in range(instrument_count)]
    tracks = [track(r, length, instrument_count, 2) for _ in range(track_count)]
    positions = song(r, channels, position_count, track_count)
    body = bytearray()
    for entry in positions:
        for t, tr in entry:
            body += struct.pack('Bb', t, tr)
    for steps in tracks:  # track 0 is not stored: it is silence
        for s in steps:
            if s is None:
                body.append(0x3F)
            else:
                note, inst, ((e1, p1), (e2, p2)) = s
                body += bytes([note, inst, (e1 << 4) | e2, p1, p2])
    for ins in instruments:
        body += instrument_header(ins)
        for note, wave, fixed, c0, p0, c1, p1 in ins['program']:
            body += bytes([c0, (c1 << 3) | wave, (fixed << 6) | note, p0, p1])
    name_offset = 16 + len(body)
    header = b'ZEM' + bytes([1]) + struct.pack('>H', name_offset) + bytes([
        0x80 | ((speed - 1) << 5) | (position_count >> 8), position_count & 0xFF,
        (channels - 4) << 2, 0, length, track_count, instrument_count, 0, gain, stereo])
    names = name.encode() + b'\0' + b''.join(b'voice %d\0' % (i + 1) for i in range(instrument_count))
    return header + bytes(body) + names


CLASSIC_CODES = {0: 0, 1: 1, 2: 2, 3: 3, 4: 4, 5: 5, 12: 6, 15: 7}


def classic_image(seed, name):
    r = random.Random(seed)
    length, track_count, instrument_count, position_count = 32, 10, 6, 8
    instruments = [instrument(r, False, classic=True) for _ in range(instrument_count)]
    for ins in instruments:  # commands the 3-bit codes cannot hold become "keep"
        ins['program'] = [(n, w, f, c0 if c0 in CLASSIC_CODES else 0, p0 if c0 in CLASSIC_CODES else 0,
                           c1 if c1 in CLASSIC_CODES else 0, p1 if c1 in CLASSIC_CODES else 0)
                          for n, w, f, c0, p0, c1, p1 in ins['program']]
    tracks = [track(r, length, instrument_count, 1) for _ in range(track_count)]
    positions = song(r, 4, position_count, track_count)
    body = bytearray()
    for entry in positions:
        for t, tr in entry:
            body += struct.pack('Bb', t, tr)
    for steps in tracks:
        for s in steps:
            if s is None:
                body += bytes(3)
            else:
                note, inst, ((e, p),) = s
                body += bytes([(note << 2) | (inst >> 4), ((inst & 15) << 4) | e, p])
    for ins in instruments:
        body += instrument_header(ins)
        for note, wave, fixed, c0, p0, c1, p1 in ins['program']:
            body += bytes([(CLASSIC_CODES[c1] << 5) | (CLASSIC_CODES[c0] << 2) | (wave >> 1),
                           ((wave & 1) << 7) | (fixed << 6) | note, p0, p1])
    name_offset = 14 + len(body)
    header = b'KRO' + bytes([1]) + struct.pack('>H', name_offset) + bytes([
        0x80 | (position_count >> 8), position_count & 0xFF]) + struct.pack('>H', 0) + bytes([
        length, track_count, instrument_count, 0])
    names = name.encode() + b'\0' + b''.join(b'part %d\0' % (i + 1) for i in range(instrument_count))
    return header + bytes(body) + names


def main():
    tunes = {
        'ring16.ext': extended_image(16, channels=16, speed=1, stereo=4, gain=40, ring=True,
                                     name='sixteen ringing voices'),
        'speed4.ext': extended_image(4, channels=8, speed=4, stereo=2, gain=70, ring=False,
                                     name='four frames a fiftieth'),
        'classic.kro': classic_image(7, name='four plain voices'),
    }
    for name, data in tunes.items():
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(data)
        print('%s: %d bytes' % (name, len(data)))


if __name__ == '__main__':
    main()
