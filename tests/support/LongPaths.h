#pragma once

// Paths as long as Linux takes them, in any script: what the program writes into its saved state
// and its settings file when a user's folders are named so.

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace orv::test
{

struct Script
{
    const char* name;
    std::string letters; // UTF-8, repeated to name folders
};

// Scripts whose every letter JUCE's writer turns into a character reference, and one mixed with
// the ASCII characters it escapes by name or number.
inline const std::vector<Script>& scripts()
{
    static const std::vector<Script> all {
        { "Cyrillic", "\xd0\x96\xd0\xb8\xd0\xb7\xd0\xbd\xd1\x8c" },
        { "CJK", "\xe9\x9f\xb3\xe5\xa3\xb0\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab" },
        { "emoji", "\xf0\x9f\x8e\xa7\xf0\x9f\x8e\xb5" },
        { "mixed", "a \xd0\x96\xe4\xb8\xad\xf0\x9f\x8e\xa7&<>\"'\t" },
        { "ampersands", "&" },
    };
    return all;
}

// The longest path Linux takes: PATH_MAX (4,096) bytes with the terminating zero.
constexpr size_t longestPathBytes = 4095;

// A full path below `base` of at most `bytes` bytes of UTF-8 (whole characters only), made of
// `letters` over and over in folder names of at most 255 bytes, the longest name a file system
// takes.
inline juce::String longPath(const juce::String& base, const std::string& letters, size_t bytes)
{
    std::vector<std::string> characters;
    for (size_t i = 0; i < letters.size();)
    {
        const auto lead = static_cast<unsigned char>(letters[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
        characters.push_back(letters.substr(i, length));
        i += length;
    }
    std::string path = base.trimCharactersAtEnd("/").toStdString();
    size_t next = 0;
    while (path.size() + 1 + characters[next].size() <= bytes)
    {
        path += '/';
        size_t name = 0;
        while (name + characters[next].size() <= 255 && path.size() + characters[next].size() <= bytes)
        {
            path += characters[next];
            name += characters[next].size();
            next = (next + 1) % characters.size();
        }
    }
    return juce::String::fromUTF8(path.data(), static_cast<int>(path.size()));
}

} // namespace orv::test
