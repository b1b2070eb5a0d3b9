"""Renders the first 20 seconds of a tune (the built-in one without an
argument) and plots the spectrogram of its left channel into a PNG.

    python3 spectrogram.py [TUNE] [OUT.png]      (TUNE "-": the built-in one)
"""
import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt

import zemplay

song = zemplay.Song.open(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1] != "-" else zemplay.Song.builtin()
player = zemplay.Player(song, rate=22050)
frames = player.render_float(22050 * 20)  # float32, shape (441000, 2)

figure, axes = plt.subplots(figsize=(10, 4))
axes.specgram(frames[:, 0], NFFT=1024, Fs=player.rate, noverlap=768, cmap="magma")
axes.set(title=song.name, xlabel="seconds", ylabel="Hz", ylim=(0, 8000))
figure.tight_layout()
figure.savefig(sys.argv[2] if len(sys.argv) > 2 else "spectrogram.png", dpi=100)
