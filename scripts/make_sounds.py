#!/usr/bin/env python3
"""Writes the archiver's click sounds (ui/sounds/*.wav).

Each sound is a short sequence of sine tones with a soft attack and decay,
16-bit mono PCM at 22050 Hz. Run from the repository root:
    python3 scripts/make_sounds.py
"""
import math
import os
import struct
import wave

RATE = 22050

# name: list of (frequency Hz, seconds, volume 0..1); frequency 0 is silence.
SOUNDS = {
    "BEEP": [(880, 0.09, 0.45), (1320, 0.12, 0.40)],
    "CLEK": [(2400, 0.025, 0.35)],
    "CLICK": [(1600, 0.035, 0.35), (0, 0.01, 0), (1200, 0.03, 0.30)],
    "INICIO": [(523, 0.10, 0.40), (659, 0.10, 0.40), (784, 0.18, 0.40)],
    "LIXO": [(700, 0.07, 0.40), (500, 0.07, 0.40), (330, 0.14, 0.40)],
    "NOTICIA": [(988, 0.12, 0.40), (0, 0.05, 0), (988, 0.12, 0.40), (1319, 0.20, 0.40)],
}


def tone(freq, seconds, volume):
    n = int(RATE * seconds)
    ramp = max(1, min(n // 4, int(RATE * 0.008)))
    out = []
    for i in range(n):
        envelope = min(1.0, i / ramp, (n - 1 - i) / ramp) if n > 1 else 0.0
        value = volume * envelope * math.sin(2 * math.pi * freq * i / RATE) if freq else 0.0
        out.append(int(max(-1.0, min(1.0, value)) * 32767))
    return out


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui", "sounds")
    os.makedirs(folder, exist_ok=True)
    for name, parts in SOUNDS.items():
        samples = []
        for freq, seconds, volume in parts:
            samples += tone(freq, seconds, volume)
        with wave.open(os.path.join(folder, name + ".wav"), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(struct.pack("<%dh" % len(samples), *samples))


if __name__ == "__main__":
    main()
