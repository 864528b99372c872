// The size that JUCE's Base64 decoder allocates before it decodes anything, read from a
// "filterState" text: only a size the decoder can take with what follows it is sound.

#include "app/SettingsFiles.h"

#include <gtest/gtest.h>

TEST(SettingsFiles, StateSizeIsSoundOnlyWhenTheDecoderCanTakeIt)
{
    struct Row
    {
        const char* text;
        bool sound;
    };
    // The decoder reads the size as juce::String::getIntValue does: blanks, a minus, digits.
    const Row rows[] {
        { "", true }, // no '.': the decoder refuses it before it allocates
        { "AAAA", true },
        { "3.AAAA", true }, // four characters carry 24 bits
        { "4.AAAA", false },
        { " 3.AAAA", true },
        { "\t3.AAAA", true },
        { "0.", true },
        { "+5.AAAA", true }, // no sign but '-' is read: the size is 0
        { "-5.AAAA", false },
        { " -5.AAAA", false },
        { " -5.", false },
        { "\t-5.", false },
        { "\n\r -5.AAAAAAAA", false },
        { " 2147483648.", false },
        { "2147483648.AAAA", false },
        { "4294967301.AAAAAAAA", false }, // wraps round to 5 in the decoder
        { "99999999999999999999.AAAA", false },
        { "1000000000.AAAA", false },
    };
    for (const auto& row : rows)
        EXPECT_EQ(orv::app::base64SizeIsSound(row.text), row.sound) << "\"" << row.text << "\"";
}
