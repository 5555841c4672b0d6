#!/usr/bin/env python3
# Makes tone-mp3.swf: 3 s of a 440 Hz tone as MP3 stream sound at 22050 Hz,
# 10 frames per second, each frame's block holding the MP3 frames that cover
# its 2205 samples, as authoring tools cut them. Needs ffmpeg with LAME.
import struct
import subprocess
import sys

FPS, RATE, SECONDS = 10, 22050, 3
PER_FRAME = RATE // FPS
mp3 = subprocess.run(
    ["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate={RATE}:duration={SECONDS}",
     "-af", "volume=0.5", "-c:a", "libmp3lame", "-b:a", "32k", "-write_xing", "0", "-id3v2_version", "0",
     "-f", "mp3", "-"], check=True, capture_output=True).stdout

# MPEG-2 layer III frames: 576 samples each.
frames, at = [], 0
bitrates = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
while at + 4 <= len(mp3):
    h = struct.unpack(">I", mp3[at:at + 4])[0]
    assert h >> 21 == 0x7FF, "lost MP3 frame sync"
    length = 72000 * bitrates[(h >> 12) & 15] // RATE + ((h >> 9) & 1)
    frames.append(mp3[at:at + length])
    at += length


def tag(code, body):
    if len(body) < 63:
        return struct.pack("<H", code << 6 | len(body)) + body
    return struct.pack("<HI", code << 6 | 63, len(body)) + body


count = SECONDS * FPS
tags = [tag(45, bytes([0x0A, 0x2A]) + struct.pack("<Hh", PER_FRAME, 0))]
used = 0
for f in range(count):
    start = used * 576
    data = b""
    while used * 576 < (f + 1) * PER_FRAME and used < len(frames):
        data += frames[used]
        used += 1
    tags.append(tag(19, struct.pack("<Hh", PER_FRAME, f * PER_FRAME - start) + data))
    tags.append(tag(1, b""))
tags.append(tag(0, b""))
# Stage 100 x 100 px: a rect of 5-bit fields, then rate 8.8 and the frame count.
nbits = 12
bits = f"{nbits:05b}" + "".join(f"{v:0{nbits}b}" for v in (0, 2000, 0, 2000))
bits += "0" * (-len(bits) % 8)
rect = int(bits, 2).to_bytes(len(bits) // 8, "big")
body = rect + struct.pack("<HH", FPS << 8, count) + b"".join(tags)
sys.stdout.buffer.write(b"FWS" + bytes([6]) + struct.pack("<I", len(body) + 8) + body)
