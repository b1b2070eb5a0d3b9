"""Finding libzemplay and declaring its functions for ctypes.

Every function is declared with its argument and result types before the
first call: without them ctypes passes and returns C ints, which truncates
pointers on 64-bit systems.
"""

import ctypes
import ctypes.util
import glob
import os
import sys

from ._errors import ZemplayError

MAJOR_VERSION = 1
_NAMES = {"linux": "libzemplay.so*", "darwin": "libzemplay*.dylib", "win32": "zemplay*.dll"}


class State(ctypes.Structure):
    _fields_ = [("subsong", ctypes.c_int), ("position", ctypes.c_int), ("row", ctypes.c_int),
                ("tempo", ctypes.c_int), ("loops", ctypes.c_int)]


class VoiceState(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in (
        "instrument", "note", "period", "volume", "waveform", "muted", "pan", "pan_left", "pan_right", "level")]


class Step(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in (
        "track", "transpose", "note", "instrument", "effect", "effect_param", "effect2", "effect2_param")]


_song_p = ctypes.c_void_p
_player_p = ctypes.c_void_p
_status = ctypes.c_int
_status_p = ctypes.POINTER(ctypes.c_int)
_u64 = ctypes.c_uint64
_u64_p = ctypes.POINTER(ctypes.c_uint64)
_size_t = ctypes.c_size_t

# name: (result, argument types). A new call of the C API is one line here
# and one method of Song or Player.
_PROTOTYPES = {
    "zemplay_version": (ctypes.c_char_p, []),
    "zemplay_status_text": (ctypes.c_char_p, [_status]),
    "zemplay_builtin_image": (ctypes.c_void_p, [ctypes.POINTER(_size_t)]),
    "zemplay_song_open": (_song_p, [ctypes.c_char_p, _size_t, ctypes.c_int, _status_p]),
    "zemplay_song_close": (None, [_song_p]),
    "zemplay_song_name": (ctypes.c_char_p, [_song_p]),
    "zemplay_song_channels": (ctypes.c_int, [_song_p]),
    "zemplay_song_subsongs": (ctypes.c_int, [_song_p]),
    "zemplay_song_instruments": (ctypes.c_int, [_song_p]),
    "zemplay_song_instrument_name": (ctypes.c_char_p, [_song_p, ctypes.c_int]),
    "zemplay_song_positions": (ctypes.c_int, [_song_p]),
    "zemplay_song_rows": (ctypes.c_int, [_song_p]),
    "zemplay_song_step": (_status, [_song_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.POINTER(Step)]),
    "zemplay_player_new": (_player_p, [_song_p, ctypes.c_uint, ctypes.c_int, _status_p]),
    "zemplay_player_clone": (_player_p, [_player_p, _status_p]),
    "zemplay_player_free": (None, [_player_p]),
    "zemplay_player_render": (_size_t, [_player_p, ctypes.c_void_p, _size_t]),
    "zemplay_player_render_float": (_size_t, [_player_p, ctypes.c_void_p, _size_t]),
    "zemplay_player_rate": (ctypes.c_uint, [_player_p]),
    "zemplay_player_block_frames": (_size_t, [_player_p]),
    "zemplay_player_state": (None, [_player_p, ctypes.POINTER(State)]),
    "zemplay_player_length": (ctypes.c_int, [_player_p, _u64_p, _u64_p]),
    "zemplay_player_row_frame": (_status, [_player_p, ctypes.c_int, ctypes.c_int, _u64_p]),
    "zemplay_player_seek": (_status, [_player_p, _u64]),
    "zemplay_player_tell": (_u64, [_player_p]),
    "zemplay_player_set_repeats": (None, [_player_p, ctypes.c_uint]),
    "zemplay_player_repeats": (ctypes.c_uint, [_player_p]),
    "zemplay_player_set_end": (None, [_player_p, _u64]),
    "zemplay_player_end": (_u64, [_player_p]),
    "zemplay_player_set_fade": (None, [_player_p, _u64]),
    "zemplay_player_fade": (_u64, [_player_p]),
    "zemplay_player_set_gain": (_status, [_player_p, ctypes.c_int]),
    "zemplay_player_gain": (ctypes.c_int, [_player_p]),
    "zemplay_player_set_ring_out": (None, [_player_p, ctypes.c_int]),
    "zemplay_player_ring_out": (ctypes.c_int, [_player_p]),
    "zemplay_player_set_voice_mute": (_status, [_player_p, ctypes.c_int, ctypes.c_int]),
    "zemplay_player_solo_voice": (_status, [_player_p, ctypes.c_int]),
    "zemplay_player_voice_state": (_status, [_player_p, ctypes.c_int, ctypes.POINTER(VoiceState)]),
    "zemplay_player_set_scopes": (_status, [_player_p, ctypes.c_void_p, _size_t]),
    "zemplay_compile": (_status, [ctypes.c_char_p, _size_t, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p),
                                  ctypes.POINTER(_size_t), ctypes.POINTER(ctypes.c_void_p)]),
    "zemplay_free": (None, [ctypes.c_void_p]),
}


def _candidates():
    """Paths to try, in order: the environment's choice, the package's own
    folder, the library folders of the install prefixes, the system's."""
    pattern = _NAMES.get(sys.platform, _NAMES["linux"])
    explicit = os.environ.get("ZEMPLAY_LIBRARY")
    if explicit:
        yield explicit
    here = os.path.dirname(os.path.abspath(__file__))
    folders = [here]
    # A package installed into a prefix lies a few folders below its lib:
    # PREFIX/lib/pythonX.Y/site-packages/zemplay, or in Debian's layout
    # PREFIX/local/lib/pythonX.Y/dist-packages/zemplay.
    ancestor = here
    for _ in range(5):
        ancestor = os.path.dirname(ancestor)
        folders += [os.path.join(ancestor, "lib"), os.path.join(ancestor, "lib64")]
    for prefix in dict.fromkeys([sys.prefix, sys.base_prefix, "/usr/local", "/usr"]):
        folders += [os.path.join(prefix, "lib"), os.path.join(prefix, "lib64")]
        folders += sorted(glob.glob(os.path.join(prefix, "lib", "*-linux-gnu*")))
    for folder in dict.fromkeys(folders):
        yield from sorted(glob.glob(os.path.join(folder, pattern)))
    found = ctypes.util.find_library("zemplay")
    if found:
        yield found
    yield "libzemplay.so.%d" % MAJOR_VERSION  # the dynamic loader's own search


def _declare(library):
    for name, (result, arguments) in _PROTOTYPES.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


def load():
    """The first libzemplay of major version 1 found that has every call."""
    tried = []
    for path in _candidates():
        try:
            library = ctypes.CDLL(path)
            _declare(library)
        except (OSError, AttributeError) as problem:
            tried.append("%s (%s)" % (path, problem))
            continue
        version = library.zemplay_version().decode()
        if version.split(".")[0] == str(MAJOR_VERSION):
            return library
        tried.append("%s (version %s)" % (path, version))
    raise ZemplayError(None, "libzemplay %d was not found; set ZEMPLAY_LIBRARY to its path. Tried: %s"
                       % (MAJOR_VERSION, "; ".join(tried) or "nothing"))


lib = load()
