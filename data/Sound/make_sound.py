#!/usr/bin/env python3
"""Writes the default alarm sound: two short tones, 16-bit PCM mono at 16 kHz.

Run from this folder; the WAV is committed.
"""
import math
import struct
import wave

RATE = 16000


def tone(freq, seconds, volume=0.5):
    n = int(RATE * seconds)
    fade = int(RATE * 0.01)
    out = []
    for i in range(n):
        env = min(1.0, i / fade, (n - 1 - i) / fade)
        out.append(int(32767 * volume * env * math.sin(2 * math.pi * freq * i / RATE)))
    return out


samples = []
for _ in range(2):
    samples += tone(880, 0.18) + [0] * int(RATE * 0.06) + tone(660, 0.18) + [0] * int(RATE * 0.12)

with wave.open("Alarm.WAV", "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(RATE)
    w.writeframes(b"".join(struct.pack("<h", s) for s in samples))
