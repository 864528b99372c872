#pragma once

// Names for parameterised test cases.

#include <cctype>
#include <string>

namespace orv::test
{

// A case name from free text (ids, formatted numbers): every character but a letter or digit
// becomes '_', as test names allow nothing else.
inline std::string testCaseName(std::string text)
{
    for (auto& c : text)
        if (! std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return text;
}

} // namespace orv::test
