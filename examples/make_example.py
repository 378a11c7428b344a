#!/usr/bin/env python3
"""Writes a short stereo test piece for the equaliser: a bass line, a chord pad with
harmonics, a plucked melody, a kick drum and hi-hats, all synthesised here (nothing is
recorded or downloaded), so every band has something to act on.

usage: make_example.py [OUT.wav] [--seconds S] [--rate R]
"""
import argparse
import array
import math
import random
import sys
import wave


def note_hz(semitones_from_a4):
    return 440.0 * 2.0 ** (semitones_from_a4 / 12.0)


def render(seconds, rate):
    frames = int(seconds * rate)
    left = [0.0] * frames
    right = [0.0] * frames
    beat = 60.0 / 112.0  # seconds per beat
    rng = random.Random(1100)

    def add(start_s, length_s, pan, voice):
        """Adds voice(t, index) for t in seconds from start, panned (-1 left, +1 right)."""
        start = int(start_s * rate)
        end = min(frames, start + int(length_s * rate))
        gain_l = math.cos((pan + 1.0) * math.pi / 4.0)
        gain_r = math.sin((pan + 1.0) * math.pi / 4.0)
        for i in range(start, end):
            v = voice((i - start) / rate)
            left[i] += v * gain_l
            right[i] += v * gain_r

    # Chords of A minor, F major, C major and G major, a bar of four beats each.
    progression = [(-12, -9, -5), (-16, -12, -9), (-21, -17, -14), (-14, -10, -7)]
    bass_roots = [-36, -40, -33, -38]
    bar = 4 * beat
    bars = int(math.ceil(seconds / bar))
    for b in range(bars):
        chord = progression[b % 4]
        t0 = b * bar
        # Pad: three notes, five harmonics each, slow attack and release.
        for k, semis in enumerate(chord):
            f = note_hz(semis)
            pan = (k - 1) * 0.5

            def pad(t, f=f):
                env = min(1.0, t / 0.25) * min(1.0, max(0.0, (bar - t) / 0.3))
                return env * 0.05 * sum(math.sin(2 * math.pi * f * h * t) / h for h in range(1, 6))

            add(t0, bar, pan, pad)
        # Bass: root on every beat, a sawtooth-like tone with a quick decay.
        fb = note_hz(bass_roots[b % 4])
        for beat_i in range(4):
            def bass(t, fb=fb):
                env = math.exp(-t * 3.0)
                return env * 0.16 * sum(math.sin(2 * math.pi * fb * h * t) / h for h in range(1, 8))

            add(t0 + beat_i * beat, beat, 0.0, bass)
        # Melody: plucked notes on the off-beats, from the chord an octave up.
        for step in range(8):
            semis = chord[step % 3] + 12 + (12 if step in (3, 7) else 0)
            fm = note_hz(semis)

            def pluck(t, fm=fm):
                env = math.exp(-t * 7.0)
                return env * 0.08 * (math.sin(2 * math.pi * fm * t) +
                                     0.5 * math.sin(2 * math.pi * 2 * fm * t) +
                                     0.25 * math.sin(2 * math.pi * 3 * fm * t))

            add(t0 + (step + 0.5) * beat / 2.0, beat, 0.6 if step % 2 else -0.6, pluck)
        # Kick on beats 1 and 3: a falling sine.
        for beat_i in (0, 2):
            def kick(t):
                f = 45.0 + 90.0 * math.exp(-t * 30.0)
                return 0.35 * math.exp(-t * 9.0) * math.sin(2 * math.pi * f * t)

            add(t0 + beat_i * beat, 0.4, 0.0, kick)
        # Hi-hats on every eighth: short bursts of noise with a crude high-pass.
        for step in range(8):
            state = {"prev": 0.0}

            def hat(t, state=state):
                x = rng.uniform(-1.0, 1.0)
                y = x - state["prev"]
                state["prev"] = x
                return 0.05 * math.exp(-t * 60.0) * y

            add(t0 + step * beat / 2.0, 0.08, 0.3, hat)

    # Fade in and out over 20 ms so the file starts and ends quietly.
    fade = int(0.02 * rate)
    for i in range(min(fade, frames)):
        g = i / fade
        left[i] *= g
        right[i] *= g
        left[frames - 1 - i] *= g
        right[frames - 1 - i] *= g
    return left, right


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", nargs="?", default="example.wav")
    parser.add_argument("--seconds", type=float, default=6.0)
    parser.add_argument("--rate", type=int, default=44100)
    args = parser.parse_args()
    left, right = render(args.seconds, args.rate)
    peak = max(max(abs(v) for v in left), max(abs(v) for v in right))
    scale = 0.5 / peak  # -6 dBFS: room for the boosts the demo applies
    samples = array.array("h")
    for l, r in zip(left, right):
        samples.append(int(round(l * scale * 32767)))
        samples.append(int(round(r * scale * 32767)))
    if sys.byteorder == "big":
        samples.byteswap()
    with wave.open(args.out, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(args.rate)
        out.writeframes(samples.tobytes())
    print(f"wrote {args.out}: {args.seconds:g} s of stereo, {args.rate} Hz, 16-bit PCM")


if __name__ == "__main__":
    main()
