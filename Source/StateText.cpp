#include "StateText.h"

#include <clocale>
#include <cstdlib>

namespace kv7
{
namespace
{
// JUCE's binary XML container: the magic number copyXmlToBinary writes, and
// the size of the header before the text.
constexpr juce::uint32 xmlMagic = 0x21324356;
constexpr int headerSize = 8;

// How many continuation bytes follow a UTF-8 lead byte; -1 for a byte that
// cannot start a character.
int continuationBytes (uint8_t lead)
{
    if (lead < 0x80)
        return 0;
    if (lead >= 0xc2 && lead <= 0xdf)
        return 1;
    if (lead >= 0xe0 && lead <= 0xef)
        return 2;
    if (lead >= 0xf0 && lead <= 0xf4)
        return 3;
    return -1;
}

// Strict UTF-8, up to the first zero byte (where JUCE's parser stops): every
// lead byte followed by exactly its continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool isStrictUtf8 (const uint8_t* text, int size)
{
    for (int i = 0; i < size && text[i] != 0;)
    {
        const auto lead = text[i];
        const auto extra = continuationBytes (lead);

        if (extra < 0 || extra >= size - i)
            return false;

        for (int k = 1; k <= extra; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;

        const auto second = extra > 0 ? text[i + 1] : 0x80;
        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90)
            || (lead == 0xf4 && second > 0x8f))
            return false;

        i += extra + 1;
    }

    return true;
}

// The text with every "<?...?>" taken out (the XML declaration among them,
// which the parser does not need); nothing when one is never closed.
std::optional<juce::String> withoutProcessingInstructions (const juce::String& text)
{
    juce::String result;

    for (int from = 0;;)
    {
        const auto start = text.indexOf (from, "<?");

        if (start < 0)
            return result + text.substring (from);

        const auto end = text.indexOf (start + 2, "?>");

        if (end < 0)
            return std::nullopt;

        result += text.substring (from, start);
        from = end + 2;
    }
}
} // namespace

std::optional<juce::String> readableStateText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt (data) != xmlMagic)
        return std::nullopt;

    const auto declaredSize = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    const auto textSize = juce::jmin (sizeInBytes - headerSize, declaredSize);

    if (textSize <= 0)
        return std::nullopt;

    const auto* text = static_cast<const char*> (data) + headerSize;

    if (! isStrictUtf8 (reinterpret_cast<const uint8_t*> (text), textSize))
        return std::nullopt;

    return withoutProcessingInstructions (juce::String::fromUTF8 (text, textSize));
}

double storedNumber (const juce::String& text)
{
    // The C locale, as JUCE's reader uses: a host may have set a locale whose
    // decimal point is a comma.
    static const auto cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
    return strtod_l (text.toRawUTF8(), nullptr, cLocale);
}

} // namespace kv7
