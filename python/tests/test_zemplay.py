"""The Python binding against the library and the zemplay program.

ZEMPLAY_LIBRARY names the library to test, ZEMPLAY_PROGRAM the zemplay
program of the same build (the tests that need it are skipped without it).
"""

import gc
import os
import subprocess

import numpy
import pytest

import zemplay

PROGRAM = os.environ.get("ZEMPLAY_PROGRAM")
HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "..", "..", "tests", "data", "speed4.zem")) as _file:
    SOURCE = _file.read()


def test_builtin_tune_renders_as_the_program_does():
    if not PROGRAM:
        pytest.skip("ZEMPLAY_PROGRAM is not set")
    wav = subprocess.run([PROGRAM, "-l", "10", "-r", "48000", "-"], check=True, capture_output=True).stdout
    expected = numpy.frombuffer(wav[44:], dtype="<i2").reshape(-1, 2)
    player = zemplay.Player(zemplay.Song.builtin(), rate=48000)
    got = numpy.concatenate([player.render(n) for n in (1, 4999, 60000, 1000000)])
    assert expected.shape == (480000, 2)
    assert numpy.array_equal(got[: len(expected)], expected)


def test_float_is_the_same_stream_divided():
    song = zemplay.Song.builtin()
    ints = zemplay.Player(song, rate=22050).render(30000)
    floats = zemplay.Player(song, rate=22050).render_float(30000)
    assert floats.dtype == numpy.float32 and floats.shape == (30000, 2)
    assert numpy.array_equal(floats, ints.astype(numpy.float32) / 32768)


def test_song_facts_and_opening_from_a_path(tmp_path):
    path = tmp_path / "builtin.img"
    path.write_bytes(zemplay.builtin_image())
    song = zemplay.Song.open(str(path))
    assert song.name == "Tidewater Lanterns"
    assert song.voices == 8
    assert song.positions >= 1 and song.subsongs >= 0
    assert all(isinstance(name, str) for name in song.instruments)


@pytest.mark.parametrize("image, status", [
    (b"", zemplay.ZemplayError),
    (b"nothing like a tune", zemplay.ZemplayError),
    (zemplay.builtin_image()[:40], zemplay.ZemplayError),
])
def test_bad_images_raise_with_the_status_text(image, status):
    with pytest.raises(status) as raised:
        zemplay.Song.open(image)
    assert raised.value.status in (1, 2)
    assert str(raised.value)  # the library's line, not empty


def test_refused_player_settings_raise():
    song = zemplay.Song.builtin()
    with pytest.raises(zemplay.ZemplayError) as raised:
        zemplay.Player(song, rate=1000)
    assert raised.value.status == 5 and "rate" in str(raised.value)
    with pytest.raises(zemplay.ZemplayError) as raised:
        zemplay.Player(song, subsong=song.subsongs + 1)
    assert raised.value.status == 6
    player = zemplay.Player(song)
    with pytest.raises(zemplay.ZemplayError):
        player.gain = zemplay.MAX_GAIN + 1
    player.end = 1000
    with pytest.raises(zemplay.ZemplayError):
        player.seek(1001)


def test_deleting_the_song_first_is_safe():
    song = zemplay.Song.builtin()
    expected = zemplay.Player(song, rate=8000).render(16000)
    player = zemplay.Player(song, rate=8000)
    song.close()
    del song
    gc.collect()
    # Other songs' blocks now take the freed memory, were it freed.
    others = [zemplay.Song.open(zemplay.compile(SOURCE)) for _ in range(20)]
    assert numpy.array_equal(player.render(16000), expected)
    del others


def test_seek_length_settings_and_state():
    song = zemplay.Song.builtin()
    player = zemplay.Player(song, rate=8000)
    assert player.state().loops == -1
    length = player.length()
    assert length.frames > length.loop_start >= 0
    straight = zemplay.Player(song, rate=8000).render(8000 * 12)
    player.seek(seconds=10.5)
    assert player.tell() == 84000
    assert numpy.array_equal(player.render(100), straight[84000:84100])
    player.seek(3)
    assert numpy.array_equal(player.render(5), straight[3:8])
    player.seek(length.frames)
    assert player.state().loops == 1
    player.repeats, player.fade, player.gain = 2, 4000, -600
    assert (player.repeats, player.fade, player.gain) == (2, 4000, -600)
    assert player.end == 2 * length.frames - length.loop_start
    clone = player.clone()
    assert numpy.array_equal(clone.render(3000), player.render(3000))
    assert player.row_frame(0, 0) == 0


def test_clip_count_is_what_the_gain_takes_past_16_bits():
    song = zemplay.Song.builtin()
    plain = zemplay.Player(song, rate=8000).render(8000 * 20).astype(numpy.int64)
    player = zemplay.Player(song, rate=8000)
    player.gain = 1200  # factor 260904
    loud = player.render(8000 * 20)
    scaled = (plain * 260904 + 32768) >> 16
    assert numpy.array_equal(loud, numpy.clip(scaled, -32768, 32767))
    expected = int(numpy.count_nonzero((scaled > 32767) | (scaled < -32768)))
    assert expected > 0
    assert player.clipped == expected


def test_compile_gives_an_image_and_raises_with_the_messages():
    image = zemplay.compile(SOURCE, "speed4.zem")
    assert zemplay.Song.open(image).voices >= 4
    with pytest.raises(zemplay.SourceError) as raised:
        zemplay.compile("this is no tune\n", "broken.zem")
    assert raised.value.messages
    assert raised.value.messages[0].startswith("broken.zem:")
    assert str(raised.value) == "\n".join(raised.value.messages)


def test_muting_a_voice_renders_as_the_program_does():
    if not PROGRAM:
        pytest.skip("ZEMPLAY_PROGRAM is not set")
    wav = subprocess.run([PROGRAM, "--mute", "1,3-4", "-l", "6", "-r", "48000", "-"], check=True,
                         capture_output=True).stdout
    expected = numpy.frombuffer(wav[44:], dtype="<i2").reshape(-1, 2)
    player = zemplay.Player(zemplay.Song.builtin(), rate=48000)
    for voice in (0, 2, 3):
        player.mute(voice)
    got = player.render(len(expected))
    assert numpy.array_equal(got, expected)
    assert not numpy.array_equal(got, zemplay.Player(zemplay.Song.builtin(), rate=48000).render(len(expected)))


def test_voice_state_solo_and_refused_voices():
    song = zemplay.Song.builtin()
    player = zemplay.Player(song, rate=44100)
    player.solo(3)
    player.render(44100 * 3)
    states = [player.voice_state(v) for v in range(song.voices)]
    assert [s.muted for s in states] == [int(v != 3) for v in range(song.voices)]
    assert any(s.instrument and s.period and s.volume for s in states)
    player.solo(-1)
    assert not any(player.voice_state(v).muted for v in range(song.voices))
    for voice in (-1, song.voices):
        with pytest.raises(zemplay.ZemplayError):
            player.voice_state(voice)
        with pytest.raises(zemplay.ZemplayError):
            player.mute(voice)


def test_scopes_fill_while_on_and_stop_when_off():
    song = zemplay.Song.builtin()
    player = zemplay.Player(song, rate=44100)
    scopes = player.scopes(4410)
    assert scopes.shape == (song.voices, 4410)
    player.render(44100 * 2)  # into the song, where voices sound
    player.render(4410)
    assert numpy.count_nonzero(scopes) > 0
    levels = [player.voice_state(v).level for v in range(song.voices)]
    assert max(levels) > 0
    assert player.scopes(0) is None
    before = scopes.copy()
    player.render(4410)
    assert numpy.array_equal(scopes, before)


def test_steps_of_a_pattern_view():
    song = zemplay.Song.builtin()
    assert song.rows >= 1
    cells = [song.step(0, voice, row) for voice in range(song.voices) for row in range(song.rows)]
    for voice in range(song.voices):
        tracks = {song.step(0, voice, row).track for row in range(song.rows)}
        assert len(tracks) == 1  # one track per voice at a position
    assert any(cell.note for cell in cells)
    for position, voice, row in ((song.positions, 0, 0), (0, song.voices, 0), (0, 0, song.rows), (-1, 0, 0)):
        with pytest.raises(zemplay.ZemplayError):
            song.step(position, voice, row)
