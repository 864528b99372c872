/*
 * Builds a corpus of malformed audio files for robustness tests. DamagedFileSeeds first has sox
 * write small valid WAV, AIFF, FLAC and Ogg files into a scratch folder and keeps their bytes.
 * Each shape function takes chunks out of those seeds with chunkNamed, alters sizes, fields or
 * bytes with the little- and big-endian writers, and reassembles files with wavOf or aiffOf.
 * damagedFileShapes names the shapes, damagedFiles runs one and filters its cases by description,
 * and writeDamagedFile puts a case on disk. Random damage uses fixed seeds, so the same seed files
 * give the same damage.
 */
#include "app_support/DamagedAudioFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{

using Bytes = std::vector<uint8_t>;
using orv::test::ScratchFolder;

// ---- bytes -------------------------------------------------------------------------------------

void put32le(Bytes& b, size_t at, uint32_t v)
{
    // Writes the least significant byte first, so 0x12345678 gives 78 56 34 12. The vector must
    // already hold four bytes at `at`.
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Only the low 16 bits of v are written.
void put16le(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Writes the low word first, making all eight bytes little-endian as RF64 and Ogg fields store
// them.
void put64le(Bytes& b, size_t at, uint64_t v)
{
    put32le(b, at, static_cast<uint32_t>(v));
    put32le(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// Writes the most significant byte first, as AIFF does, so 0x12345678 gives 12 34 56 78.
void put32be(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The reading counterparts of put32le and put32be, with the same byte orders.
uint32_t get32le(const Bytes& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16
        | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint32_t get32be(const Bytes& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 | static_cast<uint32_t>(b[at + 2]) << 8
        | static_cast<uint32_t>(b[at + 3]);
}

// Writes `width` bits of `value` from bit `offset` on, most significant bit first (FLAC's order).
void putBits(Bytes& b, size_t offset, int width, uint64_t value)
{
    // Each bit is set or cleared on its own, so neighbouring bits keep their values. Offset 3,
    // width 2, value 2 sets mask 0x10 and clears mask 0x08 in byte 0.
    for (int i = 0; i < width; ++i)
    {
        const size_t bit = offset + static_cast<size_t>(i);
        const auto mask = static_cast<uint8_t>(0x80u >> (bit % 8));
        if ((value >> (width - 1 - i)) & 1u)
            b[bit / 8] |= mask;
        else
            b[bit / 8] &= static_cast<uint8_t>(~mask);
    }
}

// An IFF chunk: id, the declared length (the real one unless given) in the file's byte order
// and the body, padded to an even size unless told otherwise.
Bytes iffChunk(const char* id, const Bytes& body, int64_t declared, bool bigEndian, bool padded)
{
    using orv::test::operator+;
    // The id must be exactly four characters, because the length slot is written at byte 4.
    Bytes chunk = orv::test::asciiBytes(id) + Bytes(4);
    // A negative declared means the real body size. Any other value, 0 included, is written as
    // given and cut to 32 bits.
    const auto length = static_cast<uint32_t>(declared >= 0 ? declared : static_cast<int64_t>(body.size()));
    if (bigEndian)
        put32be(chunk, 4, length);
    else
        put32le(chunk, 4, length);
    chunk = chunk + body;
    // The pad byte follows the body but is not counted in the length. A 13-byte body gives 8 + 13
    // + 1 = 22 bytes with 13 declared.
    if (padded && body.size() % 2 != 0)
        chunk.push_back(0);
    return chunk;
}

// The chunks of an IFF file after its 12-byte header, as (id, whole chunk) pairs.
std::vector<std::pair<std::string, Bytes>> chunksOf(const Bytes& file, bool bigEndian)
{
    std::vector<std::pair<std::string, Bytes>> chunks;
    // Walks from byte 12 past the RIFF or FORM header and stops when fewer than 8 bytes remain.
    // Each step trusts the declared length.
    for (size_t at = 12; at + 8 <= file.size();)
    {
        const auto length = bigEndian ? get32be(file, at + 4) : get32le(file, at + 4);
        // Adds the pad for odd lengths and clamps to the file's end, so a chunk claiming more than
        // remains becomes a short last chunk. A 13-byte chunk at 12 ends at 12 + 8 + 13 + 1 = 34.
        const size_t end = std::min(file.size(), at + 8 + length + (length & 1));
        chunks.emplace_back(std::string(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at) + 4),
            Bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(end)));
        at = end;
    }
    return chunks;
}

} // namespace

std::vector<uint8_t> orv::test::fileBytes(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    // Copies the whole file's contents through a JUCE MemoryBlock into a byte vector.
    const auto* data = static_cast<const uint8_t*>(block.getData());
    return Bytes(data, data + block.getSize());
}

// No terminating NUL is included, so "RIFF" gives four bytes.
std::vector<uint8_t> orv::test::asciiBytes(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Takes the left operand by value, so the result is built in that copy and the caller's vectors
// are unchanged.
std::vector<uint8_t> orv::test::operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> orv::test::riffChunk(const char* id, const Bytes& body, int64_t declared, bool padded)
{
    // Length written little-endian, as in RIFF.
    return iffChunk(id, body, declared, false, padded);
}

std::vector<uint8_t> orv::test::aiffChunk(const char* id, const Bytes& body, int64_t declared, bool padded)
{
    // Length written big-endian, as in AIFF.
    return iffChunk(id, body, declared, true, padded);
}

std::vector<uint8_t> orv::test::chunkNamed(const Bytes& file, const char* id, bool bigEndian)
{
    // Returns the first chunk with that id, header and pad included, or an empty vector when none
    // matches.
    for (auto& [name, chunk] : chunksOf(file, bigEndian))
        if (name == id)
            return chunk;
    return {};
}

std::vector<uint8_t> orv::test::wavOf(const Bytes& chunks)
{
    Bytes file = asciiBytes("RIFF") + Bytes(4) + asciiBytes("WAVE") + chunks;
    // The RIFF size counts everything after its own 8 bytes: the 4-byte WAVE id plus all chunks.
    put32le(file, 4, static_cast<uint32_t>(file.size() - 8));
    return file;
}

std::vector<uint8_t> orv::test::aiffOf(const Bytes& chunks, const char* form)
{
    Bytes file = asciiBytes("FORM") + Bytes(4) + asciiBytes(form) + chunks;
    // The FORM size is the same count, big-endian; form selects the type written after it.
    put32be(file, 4, static_cast<uint32_t>(file.size() - 8));
    return file;
}

namespace
{

using orv::test::aiffChunk;
using orv::test::aiffOf;
using orv::test::asciiBytes;
using orv::test::chunkNamed;
using orv::test::fileBytes;
using orv::test::riffChunk;
using orv::test::wavOf;
using orv::test::operator+;

// Ogg's CRC-32 (polynomial 0x04c11db7, no reflection), written into every whole page so that
// libogg takes the damaged page as sound.
void fixOggChecksums(Bytes& file)
{
    // Each entry is the CRC of one byte placed in the top 8 bits, shifted most significant bit
    // first through the polynomial.
    static const auto table = [] {
        std::array<uint32_t, 256> t {};
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t r = i << 24;
            for (int j = 0; j < 8; ++j)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();

    // Stops at the first offset that does not start with OggS, so trailing bytes or a damaged
    // capture pattern end the pass.
    for (size_t at = 0; at + 27 <= file.size() && std::memcmp(&file[at], "OggS", 4) == 0;)
    {
        // Byte 26 holds the segment count, and the lacing table follows the 27-byte header. The
        // page size is header plus table plus the lacing values, so 3 segments of 255, 255 and 10
        // give 27 + 3 + 520 = 550.
        const size_t segments = file[at + 26];
        size_t size = 27 + segments;
        for (size_t i = 0; i < segments && at + 27 + i < file.size(); ++i)
            size += file[at + 27 + i];
        // A page reaching past the end is left alone, and so is everything after it.
        if (at + size > file.size())
            return;
        // The checksum field at bytes 22 to 25 must be zero while the sum is taken over the whole
        // page.
        put32le(file, at + 22, 0);
        uint32_t crc = 0;
        for (size_t i = 0; i < size; ++i)
            crc = (crc << 8) ^ table[((crc >> 24) ^ file[at + i]) & 0xffu];
        put32le(file, at + 22, crc);
        at += size;
    }
}

// Where the Ogg pages of a file start.
std::vector<size_t> oggPages(const Bytes& file)
{
    std::vector<size_t> pages;
    for (size_t at = 0; at + 27 <= file.size() && std::memcmp(&file[at], "OggS", 4) == 0;)
    {
        // The same page walk as fixOggChecksums, recording where each page begins.
        pages.push_back(at);
        size_t size = 27 + file[at + 26];
        for (size_t i = 0; i < file[at + 26]; ++i)
            size += file[at + 27 + i];
        at += size;
    }
    return pages;
}

// ---- the corpus --------------------------------------------------------------------------------

int16_t scattered(int channel, int frame)
{
    // Stays within -32767..32767 for non-negative inputs. Frame 1 on channel 0 gives 2731 - 32767
    // = -30036.
    return static_cast<int16_t>((frame * 2731 + channel * 7919) % 65535 - 32767);
}

int16_t tones(int channel, int frame)
{
    // Time is taken as frame / 22050 whatever the file's rate, so the tones' pitch scales with the
    // rate. The peak stays under 18000, well inside 16 bits.
    const double t = frame / 22050.0;
    return static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * t)
        + 6000.0 * std::sin(2.0 * juce::MathConstants<double>::pi * 1250.0 * t + channel)));
}

} // namespace

orv::test::DamagedFileSeeds::DamagedFileSeeds(const ScratchFolder& scratch)
{
    {
        // Has sox write a seed file and reads its bytes back. A sox error fails the test without
        // stopping it, and the bytes are read anyway.
        const auto make = [&](const char* name, int channels, int frames, double rate, orv::test::SampleGenerator sample,
                              juce::StringArray options = {}) {
            const auto file = scratch.file(name);
            EXPECT_EQ(orv::test::writeWithSox(file, channels, frames, rate, sample, options), "") << name;
            return fileBytes(file);
        };
        wav = make("seed.wav", 2, 2000, 48000.0, scattered);
        floatWav = make("seed-float.wav", 1, 1000, 48000.0, scattered, { "-e", "floating-point", "-b", "32" });
        // Four channels make sox write an extensible fmt chunk, which extensibleMasks asserts
        // before using it.
        extensibleWav = make("seed-four.wav", 4, 1000, 48000.0, scattered);
        aiff = make("seed.aiff", 2, 2000, 44100.0, scattered);
        flac = make("seed.flac", 2, 6000, 48000.0, tones);
        ogg = make("seed.ogg", 2, 22050, 22050.0, tones);
        monoOgg = make("seed-mono.ogg", 1, 8000, 8000.0, scattered);
        // Only the path is kept; this file's bytes are not loaded.
        playing = scratch.file("playing.wav");
        EXPECT_EQ(orv::test::writeWithSox(playing, 1, 1000, 48000.0, scattered), "");
    }
}

namespace
{

using orv::test::DamagedAudioFile;
using Seeds = orv::test::DamagedFileSeeds;
using Corpus = std::vector<DamagedAudioFile>;

void truncatedCueLabels(const Seeds& s, Corpus& corpus)
{
    const auto fmt = chunkNamed(s.wav, "fmt ", false);
    const auto data = chunkNamed(s.wav, "data", false);
    // The cue body holds a count of 1, then one 24-byte point with id 1 at byte 4 and chunk id
    // "data" at byte 12.
    Bytes cue = Bytes(4) + Bytes(24);
    put32le(cue, 0, 1);
    put32le(cue, 4, 1);
    std::memcpy(&cue[12], "data", 4);

    // The chunk declares `declared` bytes, which need not match the body it carries.
    const auto label = [](const char* kind, uint32_t declared, const Bytes& body) { return riffChunk(kind, body, declared); };
    // Four bytes standing in the id field, then the text and its terminating NUL: 17 bytes in all.
    const Bytes markerText = Bytes(4, 1) + asciiBytes("first marker") + Bytes(1);

    // The last case declares 4000 bytes for a 17-byte body, overrunning the LIST that holds it.
    const std::vector<std::pair<std::string, Bytes>> lists = {
        { "label", label("labl", static_cast<uint32_t>(markerText.size()), markerText) },
        { "two labels", label("labl", static_cast<uint32_t>(markerText.size()), markerText) + label("note", 8, Bytes(8, 65)) },
        { "label of 0 bytes", label("labl", 0, {}) + label("labl", 0, {}) },
        { "label of 2 bytes", label("labl", 2, Bytes(2)) },
        { "region text of 8 bytes", label("ltxt", 8, Bytes(8)) },
        { "label longer than its list", label("labl", 4000, markerText) },
    };
    for (const auto& [what, subChunks] : lists)
    {
        const auto file = wavOf(fmt + riffChunk("cue ", cue) + data + riffChunk("LIST", asciiBytes("adtl") + subChunks));
        // Only the plain "label" list is also kept whole.
        if (what == "label")
            corpus.push_back({ "WAV, LIST adtl with " + what, ".wav", file });
        // Every list is kept with its last 1 and then its last 12 bytes cut off.
        for (const size_t cut : { 1, 12 })
            corpus.push_back({ "WAV, LIST adtl with " + what + ", last " + std::to_string(cut) + " bytes missing", ".wav",
                Bytes(file.begin(), file.end() - static_cast<std::ptrdiff_t>(cut)) });
    }
}

void extremeChunkSizes(const Seeds& s, Corpus& corpus)
{
    const auto fmt = chunkNamed(s.wav, "fmt ", false);
    const auto data = chunkNamed(s.wav, "data", false);
    // Each chunk declares 2^31 bytes but holds 64. It sits between fmt and data, so its declared
    // end lies far past the data chunk.
    for (const char* id : { "bext", "smpl", "inst", "cue ", "LIST", "iXML", "axml", "acid", "Trkn", "junk" })
        for (const auto size : { 0x80000000u })
        {
            // LIST gets an INFO form type and 60 bytes; the other ids get 64 bytes of 0x41.
            const auto chunk = riffChunk(id, id == std::string("LIST") ? asciiBytes("INFO") + Bytes(60, 7) : Bytes(64, 0x41), size);
            corpus.push_back({ std::string("WAV, \"") + id + "\" declaring " + std::to_string(size) + " bytes before the data",
                ".wav", wavOf(fmt + chunk + data) });
        }
    // A chunk after the data declaring 0xffffffff bytes, far past the file's end.
    for (const auto size : { 0xffffffffu })
        corpus.push_back({ "WAV, \"smpl\" declaring " + std::to_string(size) + " bytes after the data", ".wav",
            wavOf(fmt + data + riffChunk("smpl", Bytes(36, 0xff), size)) });

    const auto comm = chunkNamed(s.aiff, "COMM", true);
    const auto ssnd = chunkNamed(s.aiff, "SSND", true);
    // Each starts with a big-endian count of 65535, with only 8 bytes behind it for entries.
    Bytes manyMarkers = { 0xff, 0xff, 0, 1, 0, 0, 0, 0, 0, 0 };
    Bytes manyComments = { 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0 };
    // Four ids, each with two sizes, give 8 AIFF cases.
    for (const char* id : { "INST", "MARK", "COMT", "APPL" })
        for (const auto size : { 0x80000000u, 0xffffffffu })
            corpus.push_back({ std::string("AIFF, \"") + id + "\" declaring " + std::to_string(size) + " bytes", ".aiff",
                aiffOf(comm + aiffChunk(id, Bytes(20, 0x7f), size) + ssnd) });
    corpus.push_back({ "AIFF, 65535 markers in 10 bytes", ".aiff", aiffOf(comm + aiffChunk("MARK", manyMarkers) + ssnd) });
    corpus.push_back({ "AIFF, 65535 comments in 10 bytes", ".aiff", aiffOf(comm + aiffChunk("COMT", manyComments) + ssnd) });
}

void extensibleMasks(const Seeds& s, Corpus& corpus)
{
    const auto fmt = chunkNamed(s.extensibleWav, "fmt ", false);
    const auto data = chunkNamed(s.extensibleWav, "data", false);
    // Byte 4 is the chunk's length, and 40 is the extensible size. On failure ASSERT_EQ returns
    // from this function, adding no cases.
    ASSERT_EQ(get32le(fmt, 4), 40u) << "sox writes four channels as an extensible WAV";
    for (const uint32_t mask : { 0x80000000u, 0xffffffffu, 0x80000003u, 0x7fffffffu, 0u, 0x3ffffu })
    {
        auto changed = fmt;
        // Offset 8 + 20 is the channel mask: body byte 20, after the 8-byte chunk header.
        put32le(changed, 8 + 20, mask);
        corpus.push_back({ "extensible WAV, channel mask " + std::to_string(mask), ".wav", wavOf(changed + data) });
    }
    for (const uint32_t declared : { 16u, 18u, 22u, 39u })
    {
        auto changed = fmt;
        // The whole 40-byte body stays in place, so the chunk holds more than it claims. With 16
        // declared, 24 bytes sit where the next chunk header is expected.
        put32le(changed, 4, declared);
        put32le(changed, 8 + 20, 0x80000000u);
        corpus.push_back({ "extensible WAV, fmt of " + std::to_string(declared) + " bytes", ".wav", wavOf(changed + data) });
    }
    auto wideCb = fmt;
    // Body byte 16 is cbSize, the extension length, set to 65535 though only 22 bytes follow.
    put16le(wideCb, 8 + 16, 0xffff);
    corpus.push_back({ "extensible WAV, extension size 65535", ".wav", wavOf(wideCb + data) });
}

void flacFields(const Seeds& s, Corpus& corpus)
{
    // ASSERT returns without cases if the seed does not start as a native FLAC stream.
    ASSERT_EQ(std::memcmp(s.flac.data(), "fLaC", 4), 0);
    constexpr size_t info = 8 * 8; // bit offset of STREAMINFO's fields
    struct Field
    {
        const char* name;
        size_t bit;
        int width;
        std::vector<uint64_t> values;
    };
    // Bit offsets within STREAMINFO. Channels and bits per sample are stored minus one, so
    // channels 7 claims eight in a stereo stream.
    const Field fields[] = {
        { "total samples", info + 108, 36, { 0, 1, 0xffffffffull, 0x80000000ull, 0xfffffffffull, 144900000ull } },
        { "sample rate", info + 80, 20, { 1, 1048575, 655350, 0 } },
        { "largest block", info + 16, 16, { 16, 65535, 0 } },
        { "smallest frame", info + 32, 24, { 0, 1, 0xffffff } },
        { "bits per sample", info + 103, 5, { 0, 31 } },
        { "channels", info + 100, 3, { 7 } },
    };
    for (const auto& field : fields)
        for (const auto value : field.values)
        {
            // Each value goes into a fresh copy, so each case changes exactly one field.
            auto changed = s.flac;
            putBits(changed, field.bit, field.width, value);
            corpus.push_back({ std::string("FLAC, ") + field.name + " " + std::to_string(value), ".flac", changed });
        }

    // Claims a million frames a second for 2^36 frames, with no frame size known and the
    // largest blocks: only the decoded samples may count.
    auto claims = s.flac;
    putBits(claims, info + 80, 20, 1048575);
    putBits(claims, info + 108, 36, 0xfffffffffull);
    putBits(claims, info + 16, 16, 65535);
    putBits(claims, info + 32, 24, 0);
    corpus.push_back({ "FLAC, 2^36 frames at 1048575 Hz", ".flac", claims });

    auto metadata = s.flac;
    // Byte 4 is the first block header: its top bit marks the last metadata block, and 0x00 clears
    // it while keeping type STREAMINFO.
    metadata[4] = 0x00; // STREAMINFO no longer the last block: the audio is read as metadata
    corpus.push_back({ "FLAC, audio taken for a metadata block", ".flac", metadata });
}

void oggPackets(const Seeds& s, Corpus& corpus)
{
    // The fixed seed makes the damage repeat from run to run.
    juce::Random random(31);
    for (const auto* seed : { &s.ogg, &s.monoOgg })
    {
        const auto pages = oggPages(*seed);
        ASSERT_GE(pages.size(), 3u);
        // The payload of the second page, after its 27-byte header and lacing table. From here to
        // pages[2] the damage lands in the header packets that page carries.
        const size_t setupStart = pages[1] + 27 + (*seed)[pages[1] + 26];
        const size_t audioStart = pages[2];
        for (int i = 0; i < 8; ++i)
        {
            auto changed = *seed;
            // Most damage in the setup header (codebooks, floors, residues), some in the audio.
            const bool inSetup = i < 6;
            const size_t from = inSetup ? setupStart : audioStart;
            const size_t to = inSetup ? audioStart : seed->size();
            // The bound draws again on each iteration, so one to three bytes change per case.
            for (int k = 0; k < 1 + random.nextInt(3); ++k)
                changed[from + static_cast<size_t>(random.nextInt(static_cast<int>(to - from)))] = static_cast<uint8_t>(random.nextInt(256));
            // Checksums are recomputed so the pages pass libogg's check and the damaged bytes
            // reach the decoder.
            fixOggChecksums(changed);
            corpus.push_back({ std::string("Ogg, ") + (inSetup ? "setup header" : "audio packet") + " damaged (" + std::to_string(i) + ")",
                ".ogg", changed });
        }
        // The last page's granule position claims 2^40 frames.
        auto granule = *seed;
        // The granule position is the 64-bit little-endian field at byte 6 of the page.
        put64le(granule, pages.back() + 6, 1ull << 40);
        fixOggChecksums(granule);
        corpus.push_back({ "Ogg, last granule position 2^40", ".ogg", granule });
    }

    // A chained file whose second link has fewer channels than the first.
    corpus.push_back({ "Ogg, stereo link followed by a mono link", ".ogg", s.ogg + s.monoOgg });
}

void floatTaggedIntegers(const Seeds& s, Corpus& corpus)
{
    const auto fmt = chunkNamed(s.wav, "fmt ", false);
    const auto data = chunkNamed(s.wav, "data", false);
    auto asFloat = fmt; // the two 16-bit channels of a frame read as one 32-bit float
    // Body bytes 0, 2 and 14 hold format tag, channels and bits. Block align and byte rate stay
    // those of 16-bit stereo, which already match mono 32-bit at 4 bytes a frame.
    put16le(asFloat, 8, 3);
    put16le(asFloat, 10, 1);
    put16le(asFloat, 8 + 14, 32);
    corpus.push_back({ "WAV, 16-bit stereo tagged as mono 32-bit float", ".wav", wavOf(asFloat + data) });

    const auto xfmt = chunkNamed(s.extensibleWav, "fmt ", false);
    const auto xdata = chunkNamed(s.extensibleWav, "data", false);
    auto guid = xfmt;
    // Claims 2 channels of 32 bits over four-channel 16-bit data. Body byte 24 starts the
    // sub-format GUID.
    put16le(guid, 8 + 2, 2);
    put16le(guid, 8 + 14, 32);
    put16le(guid, 8 + 24, 3); // the sub-format GUID of IEEE float
    corpus.push_back({ "extensible WAV, 16-bit data under the float GUID", ".wav", wavOf(guid + xdata) });

    // Seven values cycled over the first 200 samples, from near the float maximum down to a
    // denormal.
    const float extremes[] = { 3.3e38f, -3.3e38f, 1.0e30f, 1.0e6f, 1000.0f, -4.5f, 1.0e-40f };
    auto loud = s.floatWav;
    // Finds the "data" id by its four bytes; samples begin 8 bytes after it.
    const auto dataAt = static_cast<size_t>(std::search(loud.begin(), loud.end(), data.begin(), data.begin() + 4) - loud.begin());
    for (size_t i = 0; i < 200; ++i)
    {
        uint32_t bits;
        // memcpy keeps the float's bit pattern, and put32le writes it little-endian whatever the
        // host order.
        std::memcpy(&bits, &extremes[i % 7], 4);
        put32le(loud, dataAt + 8 + 4 * i, bits);
    }
    corpus.push_back({ "float WAV, samples up to 3.3e38", ".wav", loud });

    const auto comm = chunkNamed(s.aiff, "COMM", true);
    auto aifc = comm;
    // COMM grows from 18 to AIFF-C's 22 bytes with the compression type at body byte 18. Frame
    // count and rate stay as they were; only the low bytes of channels and bits change.
    aifc.resize(8 + 22);
    put32be(aifc, 4, 22);
    aifc[8 + 1] = 1;    // one channel
    aifc[8 + 7] = 32;   // of 32 bits
    std::memcpy(&aifc[8 + 18], "fl32", 4);
    // Extension .aif and form AIFC, with a hand-built FVER chunk (id, length 4, body) first.
    corpus.push_back({ "AIFF-C, 16-bit stereo tagged as mono fl32", ".aif",
        aiffOf(asciiBytes("FVER") + Bytes { 0, 0, 0, 4, 0xa2, 0x80, 0x51, 0x40 } + aifc + chunkNamed(s.aiff, "SSND", true), "AIFC") });
}

void rf64Sizes(const Seeds& s, Corpus& corpus)
{
    const auto fmt = chunkNamed(s.wav, "fmt ", false);
    auto data = chunkNamed(s.wav, "data", false);
    const auto realData = static_cast<uint64_t>(get32le(data, 4));
    // 0xffffffff in the 32-bit size makes a reader take the data size from ds64.
    put32le(data, 4, 0xffffffffu);
    // Runs from the real size to 2^40 more, near and at the 64-bit maximum, and 0. The RIFF size
    // is all ones only with the real data size; otherwise 0 selects the file's true size below.
    for (const uint64_t dataSize : std::initializer_list<uint64_t> { realData, realData + (1ull << 40), (1ull << 62) - 1,
             0x7fffffffffffffffull, ~0ull, 0ull })
        for (const uint64_t riffSize : std::initializer_list<uint64_t> { dataSize == realData ? ~0ull : 0 })
        {
            // A 28-byte ds64 body: RIFF size, data size and sample count of 8 bytes each, then a
            // 4-byte table count left at 0.
            Bytes ds64(28);
            Bytes file = asciiBytes("RF64") + Bytes { 0xff, 0xff, 0xff, 0xff } + asciiBytes("WAVE") + riffChunk("ds64", ds64) + fmt + data;
            // Past the 12-byte header and the 8-byte ds64 header, the RIFF size sits at 20, the
            // data size at 28 and the sample count at 36.
            put64le(file, 20, riffSize != 0 ? riffSize : file.size() - 8);
            put64le(file, 28, dataSize);
            // 16-bit stereo takes 4 bytes a frame, so 8000 data bytes give 2000 samples.
            put64le(file, 36, realData / 4);
            corpus.push_back({ "RF64, data size " + std::to_string(dataSize) + ", RIFF size " + std::to_string(riffSize), ".wav", file });
        }
}

void bitFlipsAndCuts(const Seeds& s, Corpus& corpus)
{
    // The fixed seed makes the flips repeat from run to run.
    juce::Random random(7);
    const std::pair<const char*, const Bytes*> seeds[] = { { ".wav", &s.wav }, { ".aiff", &s.aiff }, { ".flac", &s.flac },
        { ".ogg", &s.ogg }, { ".wav", &s.extensibleWav } };
    for (const auto& [extension, seed] : seeds)
    {
        for (int i = 0; i < 2; ++i)
        {
            auto flipped = *seed;
            // One to six single-bit flips, all within the first 160 bytes, or the whole file if
            // shorter.
            for (int k = 0; k < 1 + random.nextInt(6); ++k)
                flipped[static_cast<size_t>(random.nextInt(std::min(160, static_cast<int>(flipped.size()))))] ^= static_cast<uint8_t>(1 << random.nextInt(8));
            if (std::string(extension) == ".ogg")
                fixOggChecksums(flipped);
            corpus.push_back({ std::string(extension) + " seed, bits flipped (" + std::to_string(i) + ")", extension, flipped });
        }
        // One cut per seed, to a third of its size.
        for (const size_t keep : { seed->size() / 3 })
            corpus.push_back({ std::string(extension) + " seed cut to " + std::to_string(keep) + " bytes", extension,
                Bytes(seed->begin(), seed->begin() + static_cast<std::ptrdiff_t>(keep)) });
        // Its own header spliced onto its middle.
        const auto half = seed->size() / 2;
        // The first 64 bytes, followed by the second half, so the header's sizes describe a body
        // that starts mid-stream.
        corpus.push_back({ std::string(extension) + " seed, header spliced onto its second half", extension,
            Bytes(seed->begin(), seed->begin() + 64) + Bytes(seed->begin() + static_cast<std::ptrdiff_t>(half), seed->end()) });
    }
}

} // namespace

const std::vector<orv::test::DamagedFileShape>& orv::test::damagedFileShapes()
{
    // Built once on first use. damagedFiles matches its argument against these names.
    static const std::vector<DamagedFileShape> shapes = { { "TruncatedCueLabels", truncatedCueLabels },
        { "ExtremeChunkSizes", extremeChunkSizes }, { "ExtensibleMasks", extensibleMasks }, { "FlacFields", flacFields },
        { "OggPackets", oggPackets }, { "FloatTaggedIntegers", floatTaggedIntegers }, { "Rf64Sizes", rf64Sizes },
        { "BitFlipsAndCuts", bitFlipsAndCuts } };
    return shapes;
}

std::vector<orv::test::DamagedAudioFile> orv::test::damagedFiles(const DamagedFileSeeds& seeds, const char* shape,
    const std::string& what)
{
    // Only the shape with exactly that name runs, so an unknown name yields nothing. An empty
    // `what` keeps every case, since find returns 0.
    std::vector<DamagedAudioFile> all, chosen;
    for (const auto& s : damagedFileShapes())
        if (std::string(s.name) == shape)
            s.make(seeds, all);
    for (auto& file : all)
        if (file.name.find(what) != std::string::npos)
            chosen.push_back(std::move(file));
    return chosen;
}

juce::File orv::test::writeDamagedFile(const DamagedAudioFile& damaged, const juce::File& file)
{
    // A failed write counts as a test failure, but the file is returned either way.
    EXPECT_TRUE(file.replaceWithData(damaged.bytes.data(), damaged.bytes.size())) << file.getFullPathName();
    return file;
}
