#!/usr/bin/env python3
# Makes the voice fixtures of the sound decoder tests: a short spoken phrase
# (espeak-ng) encoded by ffmpeg as Nellymoser and as Speex, packed as a SWF
# sound's data, and ffmpeg's own decoding of the same frames as the expected
# samples. Run from this folder; needs espeak-ng and ffmpeg (with libspeex).
#
#   voice.nelly      Nellymoser: 64-byte frames of 256 samples, back to back
#   voice.nelly.s16  ffmpeg's decoding of it: signed 16-bit little-endian, mono
#   voice.spx        Speex, 16 kHz wideband: the frames as one bit stream, as
#                    a Speex packet holds several frames (the padding that
#                    ends each of ffmpeg's one-frame packets is left out)
#   voice.spx.s16    ffmpeg's decoding of it with libspeex, as above
import struct
import subprocess
import tempfile

PHRASE = "ren zhi chu, xing ben shan"


def run(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, **kw).stdout


def flv_audio_packets(flv):
    """The payloads of an FLV file's audio tags, without their one-byte audio header."""
    assert flv[:3] == b"FLV"
    at = struct.unpack(">I", flv[5:9])[0] + 4
    packets = []
    while at + 11 <= len(flv):
        kind = flv[at]
        size = int.from_bytes(flv[at + 1:at + 4], "big")
        body = flv[at + 11:at + 11 + size]
        if kind == 8:
            packets.append(body[1:])
        at += 11 + size + 4
    return packets


def frame_bits(packet):
    """A one-frame Speex packet: the frame's bits, without the terminator
    padding (a 0 and then 1s up to the byte's end) that the encoder adds."""
    bits = "".join(f"{b:08b}" for b in packet)
    tail = len(bits) % 8 or 8
    end = bits.rfind("0", len(bits) - tail)
    return bits[:end] if end >= 0 and set(bits[end + 1:]) <= {"1"} else bits


with tempfile.TemporaryDirectory() as tmp:
    wav = f"{tmp}/say.wav"
    run("espeak-ng", "-s", "150", "-w", wav, PHRASE)
    for name, codec in (("nelly", ["-c:a", "nellymoser"]), ("spx", ["-c:a", "libspeex"])):
        flv = f"{tmp}/{name}.flv"
        run("ffmpeg", "-v", "error", "-y", "-i", wav, "-ar", "16000", "-ac", "1", *codec, "-f", "flv", flv)
        packets = flv_audio_packets(open(flv, "rb").read())
        if name == "nelly":
            assert all(len(p) == 64 for p in packets)
            data = b"".join(packets)
        else:
            bits = "".join(frame_bits(p) for p in packets)
            bits += "0" + "1" * (-(len(bits) + 1) % 8)  # a terminator to the byte's end
            data = int(bits, 2).to_bytes(len(bits) // 8, "big")
        open(f"voice.{name}", "wb").write(data)
        decoder = ["-c:a", "libspeex"] if name == "spx" else []
        open(f"voice.{name}.s16", "wb").write(
            run("ffmpeg", "-v", "error", *decoder, "-i", flv, "-f", "s16le", "-ac", "1", "-"))
        print(name, len(packets), "frames,", len(data), "bytes")
