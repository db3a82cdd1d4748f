#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>

/**
    A decimal integer read the way the C library's atoi reads it: leading blanks, an optional sign, the
    digits up to the first other character, 0 when there are none. Unlike atoi it never overflows: a
    value beyond the int range is clamped to it.
*/
inline int readCInteger (const char* text, size_t length) noexcept
{
    size_t i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;

    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    constexpr long long limit = (long long) std::numeric_limits<int>::max() + 1;
    long long value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        value = juce::jmin (limit, value * 10 + (text[i] - '0'));

    value = negative ? -value : value;
    return (int) juce::jlimit ((long long) std::numeric_limits<int>::min(), (long long) std::numeric_limits<int>::max(), value);
}

inline int readCInteger (const juce::String& text) noexcept
{
    return readCInteger (text.toRawUTF8(), (size_t) text.getNumBytesAsUTF8());
}
