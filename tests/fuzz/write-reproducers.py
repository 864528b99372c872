#!/usr/bin/env python3
"""Writes the known reproducers of the fuzz targets into their regression corpora
(tests/fuzz/corpus/<target>/), byte for byte. Inputs of more than 32 kB (deep nesting, reference
floods, a long file) are written gzip-compressed under a name ending in ".gz", which the corpus
replay decompresses.

Usage: tests/fuzz/write-reproducers.py [SCRATCH_FOLDER]
SCRATCH_FOLDER (default build/scratch) takes the Ogg Vorbis and FLAC files sox writes.
"""

import gzip
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
SCRATCH = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "scratch"))


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if len(data) > 32 * 1024:
        with open(os.path.join(folder, name + ".gz"), "wb") as out:
            # mtime 0: the same bytes give the same file.
            with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as z:
                z.write(data)
    else:
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


# ---- processor states ------------------------------------------------------------------------

def state_block(text):
    """JUCE's processor-state block: magic, text length, text, terminating zero."""
    return struct.pack("<II", 0x21324356, len(text)) + text + b"\0"


def juce_base64(data):
    """JUCE's MemoryBlock::toBase64Encoding: the byte count, '.', then six bits a character,
    taken from the least significant bits of the first byte on."""
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    chars = (len(data) * 8) // 6 + 3
    text = []
    for at in range(0, len(data), 3):  # three bytes are four characters
        bits = int.from_bytes(data[at:at + 3], "little")
        text += [table[(bits >> (6 * i)) & 63] for i in range(4)]
    text = "".join(text)[:chars].ljust(chars, table[0])
    return str(len(data)).encode() + b"." + text.encode()


PI_THEN_TEXT = b'<ORVState version="2"><?a?>x</ORVState>'
AMP_FLOOD = b"&amp;" * (8 * 1024 * 1024 // 5)
OUT_OF_RANGE = (b'<ORVState version="2"><ORV><PARAM id="spread" value="150"/></ORV>'
                b'<Manifold shape="sphere" hubs="64" pointsPerHub="1" spread="150" seed="1"/></ORVState>')

write("processor_state", "pi-then-text", state_block(PI_THEN_TEXT))
write("processor_state", "entity-flood-attribute",
      state_block(b'<ORVState version="2"><Unknown value="' + AMP_FLOOD + b'"/></ORVState>'))
write("processor_state", "entity-flood-text", state_block(b'<ORVState version="2"><Unknown>' + AMP_FLOOD + b"</Unknown></ORVState>"))
write("processor_state", "spread-150", state_block(OUT_OF_RANGE))


# Whatever the processor takes in, it must save in a form its reader takes: text that costs the
# reader nothing raw is written back as one character reference a character, each of which
# costs the reader a copy of the value so far; and a parameter tree is written back with every
# parameter the state lacked.
ANGLES_9000 = b">" * 9000
write("processor_state", "host-9000-raw-angles",
      state_block(b'<ORVState version="2"><AtmosOsc host="' + ANGLES_9000 + b'"/></ORVState>'))
write("processor_state", "host-6000-raw-cyrillic",
      state_block(b'<ORVState version="2"><AtmosOsc host="' + "\u0416".encode() * 6000 + b'"/></ORVState>'))
write("processor_state", "parameter-with-unknown-attribute-of-9000-raw-angles",
      state_block(b'<ORVState version="2"><ORV><PARAM id="yaw" value="10" note="' + ANGLES_9000 + b'"/></ORV></ORVState>'))
write("processor_state", "parameter-tree-with-2045-unknown-children",
      state_block(b'<ORVState version="2"><ORV>' + b"<Unknown/>" * 2045 + b"</ORV></ORVState>"))


# ---- settings files --------------------------------------------------------------------------

def settings(values, between=b""):
    """A settings file as JUCE's PropertiesFile writes it, with `between` after the root's tag."""
    body = b"".join(b'  <VALUE name="' + name + b'" val="' + value + b'"/>\n' for name, value in values)
    return b'<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>' + between + b"\n" + body + b"</PROPERTIES>\n"


write("settings_file", "pi-then-text", settings([(b"shouldMuteInput", b"0")], b"<?x?>text"))
write("settings_file", "pi-then-text-in-filter-state", settings([(b"filterState", juce_base64(state_block(PI_THEN_TEXT)))]))
write("settings_file", "audio-setup-deep", settings([(b"audioSetup", b"&lt;a>" * 30000)]))
write("settings_file", "audio-setup-cut-reference", settings([(b"audioSetup", b"&lt;DEVICESETUP&gt;&amp;#x")]))
write("settings_file", "not-utf8-lead-byte-before-comment",
      b'<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\xf1<!-- ' + b"<a>" * 30000 + b" --></PROPERTIES>\n")
raw23 = b"<??><PROPERTIES>\xa6\xff</E>;"
assert len(raw23) == 23
write("settings_file", "not-utf8-23-bytes", raw23)
write("settings_file", "entity-flood", settings([(b"audioSetup", AMP_FLOOD)]))
write("settings_file", "entity-flood-in-filter-state",
      settings([(b"filterState", juce_base64(state_block(b'<ORVState version="2"><Unknown value="' + AMP_FLOOD + b'"/></ORVState>')))]))
write("settings_file", "filter-state-blank-before-size", settings([(b"filterState", b" -5.AAAA")]))
write("settings_file", "spread-150-in-filter-state", settings([(b"filterState", juce_base64(state_block(OUT_OF_RANGE)))]))
# Keys that differ from "filterState" only in letter case are settings of their own, kept as saved.
write("settings_file", "filter-state-key-in-other-case", settings([(b"filtErState", juce_base64(state_block(OUT_OF_RANGE)))]))
write("settings_file", "filter-state-beside-key-in-other-case",
      settings([(b"FILTERSTATE", b"1.AA"), (b"filterState", juce_base64(state_block(OUT_OF_RANGE)))]))


# What the program and JUCE write, which must load back: paths and host names as long as Linux
# takes them in scripts whose every letter JUCE's writer makes a character reference, as written
# (references) and as raw UTF-8 (which a save turns into references), an editor's byte-order mark,
# and the widest channel mask the device set-up check takes (and the first it refuses).
def long_path(letter, size):
    """A path of at most `size` bytes of `letter` in folders of at most 255 bytes."""
    path = b""
    while len(path) + 1 + len(letter) <= size:
        path += b"/"
        name = b""
        while len(name) + len(letter) <= 255 and len(path) + len(name) + len(letter) <= size:
            name += letter
        path += name
    return path


def as_references(text):
    """Text as JUCE's writer escapes it in an attribute value."""
    out = []
    for c in text.decode("utf-8"):
        if ord(c) >= 128 or c in "&<>\"'" or ord(c) < 32:
            out.append({"&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;"}.get(c, "&#%d;" % ord(c)))
        else:
            out.append(c)
    return "".join(out).encode()


CYRILLIC_3120 = long_path("\u0416".encode(), 3120)
CJK_4095 = long_path("\u97f3".encode(), 4095)
EMOJI_4095 = long_path("\U0001F3A7".encode(), 4095)
AMPERSANDS_4095 = long_path(b"&", 4095)

CYRILLIC_4095 = long_path("\u0416".encode(), 4095)
write("processor_state", "host-4095-bytes-raw-cyrillic",
      state_block(b'<ORVState version="2"><AtmosOsc host="' + CYRILLIC_4095[1:] + b'"/></ORVState>'))
write("processor_state", "host-and-path-4095-bytes-references",
      state_block(b'<ORVState version="2"><AtmosOsc host="' + as_references(EMOJI_4095[1:]) + b'"/><SourceFile path="'
                  + as_references(AMPERSANDS_4095) + b'"/></ORVState>'))
write("settings_file", "byte-order-mark-and-cyrillic-path",
      b"\xef\xbb\xbf" + settings([(b"lastStateFile", as_references(CYRILLIC_3120)), (b"shouldMuteInput", b"0")]))
write("settings_file", "last-state-file-4095-bytes-raw-cyrillic", settings([(b"lastStateFile", CYRILLIC_4095)]))
write("settings_file", "last-state-file-4095-bytes-ampersands", settings([(b"lastStateFile", as_references(AMPERSANDS_4095))]))


def device_setup(mask):
    return as_references(b'<DEVICESETUP deviceType="JACK" audioOutputDeviceName="' + CJK_4095[1:1000] + b'" audioDeviceInChans="'
                         + mask + b'" audioDeviceOutChans="' + mask + b'"/>')


write("settings_file", "audio-setup-mask-16384-channels", settings([(b"audioSetup", device_setup(b"1" * 16384))]))
write("settings_file", "audio-setup-mask-16385-digits", settings([(b"audioSetup", device_setup(b"1" * 16385))]))
write("settings_file", "audio-setup-mask-1600000-digits", settings([(b"audioSetup", device_setup(b"1" * 1600000))]))

# ---- audio files -----------------------------------------------------------------------------

def chunk(tag, data):
    return tag + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def wav(fmt, *chunks):
    body = b"WAVE" + chunk(b"fmt ", fmt) + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def pcm_format(channels=1, rate=44100, bits=16, tag=1):
    align = channels * bits // 8
    return struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)


SILENCE = chunk(b"data", b"\0" * 200)
write("audio_file", "ixml-deep", wav(pcm_format(), chunk(b"iXML", b"<BWFXML>" + b"<a>" * 30000), SILENCE))
write("audio_file", "ixml-cut-reference", wav(pcm_format(), chunk(b"iXML", b"<BWFXML>&#x"), SILENCE))

os.makedirs(SCRATCH, exist_ok=True)


def sox(name, options, effects):
    path = os.path.join(SCRATCH, name)
    subprocess.run(["sox", "-n", *options, path, *effects], check=True)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


# Format tag 0x674F ("Ogg Vorbis mode 1" in WAV) around a chained stream: a stereo stream
# followed by a mono one.
chained = sox("stereo.ogg", ["-r", "44100", "-c", "2"], ["synth", "0.2", "sine", "440"]) + \
    sox("mono.ogg", ["-r", "44100", "-c", "1"], ["synth", "0.2", "sine", "660"])
write("audio_file", "wav-ogg-tag-chained-stream",
      wav(struct.pack("<HHIIHH", 0x674F, 2, 44100, 16000, 1, 0), chunk(b"data", chained)))

# Small FLAC files whose STREAMINFO claims a huge number of frames (36 bits all set), at the
# file's own rate and at the highest rate FLAC can state.
flac = sox("short.flac", ["-r", "44100", "-c", "1", "-b", "16"], ["synth", "0.1", "sine", "440"])
assert flac[:4] == b"fLaC" and flac[4] & 0x7F == 0


def patched_streaminfo(data, rate=None, total=None):
    info = bytearray(data[8:8 + 34])
    packed = int.from_bytes(info[10:18], "big")  # rate 20, channels-1 3, bits-1 5, frames 36
    if rate is not None:
        packed = (packed & ~(((1 << 20) - 1) << 44)) | (rate << 44)
    if total is not None:
        packed = (packed & ~((1 << 36) - 1)) | total
    info[10:18] = packed.to_bytes(8, "big")
    return data[:8] + bytes(info) + data[8 + 34:]


write("audio_file", "flac-huge-frame-count", patched_streaminfo(flac, total=(1 << 36) - 1))
write("audio_file", "flac-huge-frame-count-top-rate", patched_streaminfo(flac, rate=655350, total=(1 << 36) - 1))


def crc8(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def utf8_number(n):
    if n < 0x80:
        return bytes([n])
    if n < 0x800:
        return bytes([0xC0 | (n >> 6), 0x80 | (n & 0x3F)])
    return bytes([0xE0 | (n >> 12), 0x80 | ((n >> 6) & 0x3F), 0x80 | (n & 0x3F)])


def silent_flac(rate, frames, stated, block=65535):
    """A valid FLAC stream of `frames` frames of silence at `rate`, mono, 8 bits, in frames of
    `block` samples, each one constant subframe; its stream information states `stated` frames
    (0: no length, as an encoder writing to a pipe leaves it)."""
    info = struct.pack(">HH", block, block) + b"\0" * 6
    info += ((rate << 44) | (0 << 41) | (7 << 36) | stated).to_bytes(8, "big") + b"\0" * 16
    stream = bytearray(b"fLaC" + bytes([0x80, 0, 0, 34]) + info)
    for number, start in enumerate(range(0, frames, block)):
        size = min(block, frames - start)
        # Fixed block size; block size as 16 bits at the header's end, rate from STREAMINFO; mono,
        # 8 bits a sample.
        header = bytes([0xFF, 0xF8, 0x70, 0x02]) + utf8_number(number) + struct.pack(">H", size - 1)
        header += bytes([crc8(header)])
        frame = header + bytes([0x00, 0x00])  # constant subframe of value 0
        stream += frame + struct.pack(">H", crc16(frame))
    return bytes(stream)


# A valid FLAC file of 600 s of silence at 655,350 Hz: 6000 frames of 65,535 samples. A source
# holds its first 2^28 frames.
RATE, BLOCK, FRAMES = 655350, 65535, 6000
assert BLOCK * FRAMES == RATE * 600
write("audio_file", "flac-600s-silence-top-rate", silent_flac(RATE, BLOCK * FRAMES, BLOCK * FRAMES))

# One second of silence whose stream information states 2^32 + 19,200 frames: JUCE's reader
# keeps the low 32 bits of the length.
write("audio_file", "flac-states-over-2-32-frames", silent_flac(48000, 48000, (1 << 32) + 19200))

# Two hours of silence at 8 kHz stating no length: only the first ten minutes are counted.
write("audio_file", "flac-two-hours-without-length", silent_flac(8000, 8000 * 7200, 0))


def ogg_checksum(page):
    crc = 0
    for byte in page[:22] + b"\0\0\0\0" + page[26:]:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def with_last_granule(data, granule):
    """The Ogg file with its last page's position set to `granule` and its checksum redone."""
    last = data.rindex(b"OggS")
    page = bytearray(data[last:])
    page[6:14] = struct.pack("<Q", granule)
    page[22:26] = struct.pack("<I", ogg_checksum(bytes(page)))
    return data[:last] + bytes(page)


# One second whose last page states 2^32 + 19,200 frames, as a six-hour stream at 192 kHz does:
# JUCE's reader keeps the low 32 bits.
write("audio_file", "ogg-states-over-2-32-frames",
      with_last_granule(sox("second.ogg", ["-r", "8000", "-c", "1"], ["synth", "1", "sine", "440"]), (1 << 32) + 19200))
