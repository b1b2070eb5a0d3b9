"""zemplay for Python: open tune images, render them into numpy arrays,
compile tune-language sources.

    import zemplay
    song = zemplay.Song.open("tune.zem.img")      # or bytes, or Song.builtin()
    player = zemplay.Player(song, rate=48000)
    frames = player.render(48000)                  # numpy int16, shape (48000, 2)

A thin layer over the C library (libzemplay) through ctypes: what a call
refuses raises ZemplayError with the library's own status text.
"""

import collections
import ctypes
import os

import numpy

from ._errors import SourceError, ZemplayError
from ._library import State as _State
from ._library import Step as _Step
from ._library import VoiceState as _VoiceState
from ._library import lib as _lib

__all__ = ["Song", "Player", "Length", "State", "Step", "VoiceState", "ZemplayError", "SourceError", "compile", "compile_with_messages",
           "library_version", "MIN_RATE", "MAX_RATE", "MIN_GAIN", "MAX_GAIN"]

MIN_RATE, MAX_RATE = 8000, 192000
MIN_GAIN, MAX_GAIN = -9600, 2400  # millibels
_STATUS_SOURCE = 8
_NO_END = (1 << 64) - 1

Length = collections.namedtuple("Length", "frames loop_start")
State = collections.namedtuple("State", "subsong position row tempo loops")
Step = collections.namedtuple("Step", [name for name, _ in _Step._fields_])
VoiceState = collections.namedtuple("VoiceState", [name for name, _ in _VoiceState._fields_])


def library_version():
    """The loaded library's version, "MAJOR.MINOR.PATCH"."""
    return _lib.zemplay_version().decode()


def _raise_for(status):
    if status != 0:
        raise ZemplayError(status, _lib.zemplay_status_text(status).decode())


def _taken_string(address):
    """A string the library handed out, freed."""
    if not address:
        return ""
    try:
        return ctypes.string_at(address).decode("utf-8", "replace")
    finally:
        _lib.zemplay_free(address)


class Song:
    """A song read from a tune image. Players keep it alive: closing or
    dropping it while they play is safe."""

    def __init__(self, handle):
        self._handle = handle

    @classmethod
    def open(cls, image, classic_stereo_mode=2):
        """Reads a tune image from bytes (or any buffer) or from a path."""
        if isinstance(image, (str, os.PathLike)):
            with open(image, "rb") as file:
                image = file.read()
        data = bytes(image)
        status = ctypes.c_int(0)
        handle = _lib.zemplay_song_open(data, len(data), classic_stereo_mode, ctypes.byref(status))
        if not handle:
            _raise_for(status.value)
        return cls(handle)

    @classmethod
    def builtin(cls):
        """The tune built into the library."""
        return cls.open(builtin_image())

    def _live(self):
        if not self._handle:
            raise ZemplayError(1, "the song is closed")
        return self._handle

    def close(self):
        """Lets go of the song; its players keep it until they are freed."""
        if self._handle:
            _lib.zemplay_song_close(self._handle)
            self._handle = None

    __del__ = close

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    @property
    def name(self):
        return _lib.zemplay_song_name(self._live()).decode("latin-1")

    @property
    def voices(self):
        """Voices (channels) of the song, 4..16."""
        return _lib.zemplay_song_channels(self._live())

    @property
    def subsongs(self):
        """Subsongs besides the main song: players take 0..this."""
        return _lib.zemplay_song_subsongs(self._live())

    @property
    def positions(self):
        return _lib.zemplay_song_positions(self._live())

    @property
    def instruments(self):
        """The instruments' names, instrument 1 first."""
        handle = self._live()
        return [_lib.zemplay_song_instrument_name(handle, n).decode("latin-1")
                for n in range(1, _lib.zemplay_song_instruments(handle) + 1)]

    @property
    def rows(self):
        """Rows in each of the song's tracks."""
        return _lib.zemplay_song_rows(self._live())

    def step(self, position, voice, row):
        """The step a voice plays at a row of a position, as stored: a Step of
        the position's track and transpose for the voice and the row's note,
        instrument and two effects. Voices and rows count from 0."""
        step = _Step()
        _raise_for(_lib.zemplay_song_step(self._live(), position, voice, row, ctypes.byref(step)))
        return Step(*(getattr(step, name) for name in Step._fields))


def builtin_image():
    """The image of the tune built into the library, as bytes."""
    length = ctypes.c_size_t(0)
    address = _lib.zemplay_builtin_image(ctypes.byref(length))
    return ctypes.string_at(address, length.value)


class Player:
    """One song playing at one rate: renders 16-bit or float stereo frames
    into numpy arrays of shape (frames, 2). A player belongs to one thread
    at a time."""

    def __init__(self, song, rate=44100, subsong=0, _handle=None):
        self._song = song  # kept alive with the player, as the library does too
        if _handle is None:
            status = ctypes.c_int(0)
            _handle = _lib.zemplay_player_new(song._live(), rate, subsong, ctypes.byref(status))
            if not _handle:
                _raise_for(status.value)
        self._handle = _handle

    def _live(self):
        if not self._handle:
            raise ZemplayError(1, "the player is closed")
        return self._handle

    def close(self):
        if getattr(self, "_handle", None):
            _lib.zemplay_player_free(self._handle)
            self._handle = None

    __del__ = close

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def clone(self):
        """A new player with this one's state and settings (see the C API's
        zemplay_player_clone): prepare it, then swap it in."""
        status = ctypes.c_int(0)
        handle = _lib.zemplay_player_clone(self._live(), ctypes.byref(status))
        if not handle:
            _raise_for(status.value)
        return Player(self._song, _handle=handle)

    def render(self, frames):
        """The next `frames` frames as int16 of shape (n, 2); n < frames only
        when the stream's end comes first."""
        out = numpy.empty((int(frames), 2), dtype=numpy.int16)
        got = _lib.zemplay_player_render(self._live(), out.ctypes.data, out.shape[0])
        return out[:got]

    def render_float(self, frames):
        """The same stream as float32 samples, each 16-bit sample / 32768."""
        out = numpy.empty((int(frames), 2), dtype=numpy.float32)
        got = _lib.zemplay_player_render_float(self._live(), out.ctypes.data, out.shape[0])
        return out[:got]

    @property
    def rate(self):
        return _lib.zemplay_player_rate(self._live())

    @property
    def block_frames(self):
        """Frames per 1/50 s of tune time."""
        return _lib.zemplay_player_block_frames(self._live())

    def state(self):
        """Where the music is: State(subsong, position, row, tempo, loops);
        loops is -1 until the length is measured."""
        s = _State()
        _lib.zemplay_player_state(self._live(), ctypes.byref(s))
        return State(s.subsong, s.position, s.row, s.tempo, s.loops)

    def length(self):
        """Length(frames, loop_start) of the subsong at this rate; raises for
        a song that never reaches a new row."""
        length, loop = ctypes.c_uint64(0), ctypes.c_uint64(0)
        if not _lib.zemplay_player_length(self._live(), ctypes.byref(length), ctypes.byref(loop)):
            _raise_for(7)
        return Length(length.value, loop.value)

    def row_frame(self, position, row):
        """The frame at which a row of a position first starts."""
        frame = ctypes.c_uint64(0)
        _raise_for(_lib.zemplay_player_row_frame(self._live(), position, row, ctypes.byref(frame)))
        return frame.value

    def seek(self, frames=None, *, seconds=None):
        """Moves to a frame (`frames`), or to a time (`seconds=`, rounded down
        to a frame); rendering then gives the stream from there."""
        if (frames is None) == (seconds is None):
            raise TypeError("seek takes frames or seconds=, one of them")
        frame = int(frames) if seconds is None else int(seconds * self.rate)
        if frame < 0:
            raise ZemplayError(1, _lib.zemplay_status_text(1).decode())
        _raise_for(_lib.zemplay_player_seek(self._live(), frame))

    def tell(self):
        """The next frame to be rendered."""
        return _lib.zemplay_player_tell(self._live())

    @property
    def repeats(self):
        """Times the song plays before the stream ends; 0 = never ends."""
        return _lib.zemplay_player_repeats(self._live())

    @repeats.setter
    def repeats(self, times):
        _lib.zemplay_player_set_repeats(self._live(), int(times))

    @property
    def end(self):
        """The frame the stream ends at, or None when it does not end."""
        end = _lib.zemplay_player_end(self._live())
        return None if end == _NO_END else end

    @end.setter
    def end(self, frame):
        _lib.zemplay_player_set_end(self._live(), _NO_END if frame is None else int(frame))

    @property
    def fade(self):
        """Frames of the linear fade before the end; 0 = none."""
        return _lib.zemplay_player_fade(self._live())

    @fade.setter
    def fade(self, frames):
        _lib.zemplay_player_set_fade(self._live(), int(frames))

    @property
    def ring_out(self):
        """Whether a song that ends on a held row rings out past the end the
        repeats give, until its voices are silent (at most 30 s)."""
        return bool(_lib.zemplay_player_ring_out(self._live()))

    @ring_out.setter
    def ring_out(self, on):
        _lib.zemplay_player_set_ring_out(self._live(), 1 if on else 0)

    @property
    def gain(self):
        """The master gain in millibels (hundredths of a dB), MIN_GAIN..MAX_GAIN."""
        return _lib.zemplay_player_gain(self._live())

    @gain.setter
    def gain(self, millibels):
        _raise_for(_lib.zemplay_player_set_gain(self._live(), int(millibels)))

    def mute(self, voice, muted=True):
        """Mutes (or unmutes) a voice, counted from 0: it plays on in time
        but adds nothing to the mix."""
        _raise_for(_lib.zemplay_player_set_voice_mute(self._live(), voice, 1 if muted else 0))

    def solo(self, voice):
        """Mutes every voice but `voice`; -1 unmutes them all."""
        _raise_for(_lib.zemplay_player_solo_voice(self._live(), voice))

    def voice_state(self, voice):
        """A VoiceState of the engine frame that made the last frame rendered:
        instrument, note, period, volume, waveform, muted, pan, pan_left,
        pan_right and level (see zemplay_voice_state in the C header)."""
        state = _VoiceState()
        _raise_for(_lib.zemplay_player_voice_state(self._live(), voice, ctypes.byref(state)))
        return VoiceState(*(getattr(state, name) for name in VoiceState._fields))

    def scopes(self, frames):
        """Turns scopes on: returns an int16 array of shape (voices, frames)
        that each render call fills from its first frame with every voice's
        own samples (frames past `frames` in one call are not kept). The
        player holds the array while scopes are on. scopes(0) turns them off
        and returns None."""
        if frames <= 0:
            _raise_for(_lib.zemplay_player_set_scopes(self._live(), None, 0))
            self._scopes = None
            return None
        buffer = numpy.zeros((self._song.voices, int(frames)), dtype=numpy.int16)
        _raise_for(_lib.zemplay_player_set_scopes(self._live(), buffer.ctypes.data, int(frames)))
        self._scopes = buffer  # the library writes into it until turned off
        return buffer


def compile_with_messages(source, file_name=None):
    """Compiles a tune-language source (str or bytes) into an image:
    (image bytes, [message lines]). Raises SourceError with the messages
    when the source has errors."""
    data = source.encode("utf-8") if isinstance(source, str) else bytes(source)
    image, size, messages = ctypes.c_void_p(), ctypes.c_size_t(0), ctypes.c_void_p()
    status = _lib.zemplay_compile(data, len(data), None if file_name is None else os.fsencode(file_name),
                                  ctypes.byref(image), ctypes.byref(size), ctypes.byref(messages))
    lines = [line for line in _taken_string(messages.value).split("\n") if line]
    try:
        result = ctypes.string_at(image.value, size.value) if image.value else b""
    finally:
        _lib.zemplay_free(image.value)
    if status == _STATUS_SOURCE:
        raise SourceError(status, "\n".join(lines) or _lib.zemplay_status_text(status).decode(), lines)
    _raise_for(status)
    return result, lines


def compile(source, file_name=None):  # noqa: A001 (the C API's word)
    """Compiles a tune-language source into image bytes; raises SourceError
    with the compiler's messages when it has errors."""
    return compile_with_messages(source, file_name)[0]
