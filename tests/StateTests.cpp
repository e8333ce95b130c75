// The processor's state block as the host stores it: round trips, its bytes,
// and what happens with blocks that are not ours.
#include "ProcessorHelpers.h"

#include <catch2/catch.hpp>

// Samples and parameter values are compared bit for bit on purpose.
#pragma GCC diagnostic ignored "-Wfloat-equal"

using namespace kv7test;

namespace
{
// Knobs are compared within Catch2's relative tolerance, while the bypass must be exactly 1.0 or
// 0.0, so a switch left part way fails. These are CHECKs, so one wrong parameter does not hide the
// others.
void checkSettings (Kv7Processor& p, const kv7::Setting& s)
{
    CHECK (parameterValue (p, "sustain") == Approx (s.knobs.sustain));
    CHECK (parameterValue (p, "tone") == Approx (s.knobs.tone));
    CHECK (parameterValue (p, "volume") == Approx (s.knobs.volume));
    CHECK (parameterValue (p, "bypass") == (s.bypass ? 1.0f : 0.0f));
}

// The size is narrowed because setStateInformation takes an int; the blocks built here are far
// below that limit.
void restore (Kv7Processor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

juce::MemoryBlock saveState (Kv7Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::MemoryBlock binaryXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    // The parse result is dereferenced at once, so xmlText must be well-formed: parseXML returns
    // null otherwise. Broken text has to go through rawBlock instead.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// The magic number that opens JUCE's binary XML blocks.
constexpr uint32_t binaryXmlMagic = 0x21324356u;

// The binary XML header (magic, then the text length it declares) around
// bytes written as they stand, even where they are not XML or the declared
// length is not theirs.
juce::MemoryBlock rawBlock (const void* text, size_t size, int declaredLength)
{
    juce::MemoryOutputStream out;
    // writeInt stores little-endian, the byte order the saved-block test reads back with
    // littleEndianInt. Both header fields together take 8 bytes, and the text starts right after
    // them.
    out.writeInt (static_cast<int> (binaryXmlMagic));
    out.writeInt (declaredLength);
    out.write (text, size);
    return out.getMemoryBlock();
}

// getNumBytesAsUTF8 leaves out the terminator, so these blocks end on the last text byte, without
// the final zero that a saved block has.
juce::MemoryBlock rawBlock (const juce::String& text, int declaredLength)
{
    return rawBlock (text.toRawUTF8(), text.getNumBytesAsUTF8(), declaredLength);
}

juce::MemoryBlock rawBlock (const juce::String& text)
{
    return rawBlock (text, static_cast<int> (text.getNumBytesAsUTF8()));
}

// Each value differs from the defaults (0.5, 0.5, 0.7, bypass off), so a restore that does nothing
// and one that falls back to defaults both show up.
constexpr kv7::Setting custom{ { 0.123f, 0.876f, 0.25f }, true };
} // namespace

TEST_CASE ("state restores every parameter in another instance", "[state]")
{
    Kv7Processor source;
    setControls (source, custom);
    const auto block = saveState (source);

    Kv7Processor restored;
    restore (restored, block);
    checkSettings (restored, custom);

    // The restored processor still holds the custom setting here, so the defaults have to come
    // from the block and cannot simply be what a new instance starts with.
    SECTION ("and a state of defaults brings the defaults back")
    {
        Kv7Processor fresh;
        const auto defaults = saveState (fresh);
        restore (restored, defaults);
        checkSettings (restored, { { 0.5f, 0.5f, 0.7f }, false });
    }
}

TEST_CASE ("the saved block is binary XML with a PARAMS root and four PARAM children", "[state]")
{
    Kv7Processor processor;
    setControls (processor, custom);
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    const auto size = block.getSize();

    // 8 header bytes and the final zero make 9. With no more than that, size - 9 would be zero or
    // wrap round to a huge unsigned number, and the reads below could leave the block, so the test
    // stops here.
    REQUIRE (size > 9);
    CHECK (juce::ByteOrder::littleEndianInt (bytes) == binaryXmlMagic);
    INFO ("the length field counts the XML text between the header and the final zero byte");
    CHECK (juce::ByteOrder::littleEndianInt (bytes + 4) == size - 9);
    CHECK (bytes[size - 1] == 0);

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), size - 9);
    CHECK (text.startsWith ("<?xml"));
    CHECK_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    REQUIRE (xml != nullptr);
    CHECK (xml->getTagName() == "PARAMS");
    REQUIRE (xml->getNumChildElements() == 4);

    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        CHECK (child->getTagName() == "PARAM");
        ids.add (child->getStringAttribute ("id"));
    }
    // Sorting first keeps the order of the children out of this check; only the set of ids
    // matters.
    ids.sort (false);
    CHECK (ids.joinIntoString (",") == "bypass,sustain,tone,volume");
    CHECK (xml->getChildByAttribute ("id", "tone")->getDoubleAttribute ("value") == Approx (0.876));
}

TEST_CASE ("blocks that are not ours leave every parameter as it was", "[state]")
{
    // The fixed seed gives the same 300 bytes on every run, so a failure can be repeated.
    const auto garbage = []
    {
        juce::MemoryBlock block (300);
        juce::Random random (42);
        random.fillBitsRandomly (block.getData(), block.getSize());
        return block;
    }();

    // The text has 14 bytes and the header declares 12, so a reader that obeys the length sees
    // "not xml at a", which is no more XML than the whole.
    const auto headerThenJunk = rawBlock ("not xml at all", 12);

    // Shrinking a real saved block keeps its first n bytes: 1 and 4 end inside the header, while 8
    // leaves a whole header that promises text and has none.
    const auto ourFirstBytes = [] (size_t n)
    {
        Kv7Processor p;
        auto block = saveState (p);
        block.setSize (n);
        return block;
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };

    // The foreign root holds a valid sustain entry, so only its tag name tells it from our state.
    // The plain XML is given as 9 bytes, its exact length without a terminator.
    const Case cases[] = {
        { "another plug-in's root tag",
          binaryXml ("<OTHERPLUGIN><PARAM id=\"sustain\" value=\"0.9\"/></OTHERPLUGIN>") },
        { "empty block", {} },
        { "1 byte", ourFirstBytes (1) },
        { "4 bytes", ourFirstBytes (4) },
        { "8 bytes", ourFirstBytes (8) },
        { "random bytes", garbage },
        { "header followed by text that is not XML", headerThenJunk },
        { "plain XML without the binary header", juce::MemoryBlock ("<PARAMS/>", 9) },
    };

    for (const auto& c : cases)
    {
        INFO (c.what);
        // A new processor for each case keeps one block's effect from reaching the next.
        Kv7Processor processor;
        setControls (processor, custom);
        restore (processor, c.block);
        checkSettings (processor, custom);
    }
}

TEST_CASE ("a text length beyond the block reads only what the block holds", "[state]")
{
    const auto block = rawBlock ("<PARAMS><PARAM id=\"sustain\" value=\"0.9\"/></PARAMS>", 0x7fffffff);

    Kv7Processor processor;
    setControls (processor, custom);
    restore (processor, block);
    // Sustain moving from 0.123 to 0.9 proves that the text was read despite the declared length;
    // tone and volume, which have no entry, stay put.
    checkSettings (processor, { { 0.9f, custom.knobs.tone, custom.knobs.volume }, custom.bypass });
}

TEST_CASE ("a state without a volume entry keeps the current volume, and unknown entries are ignored", "[state]")
{
    const auto block = binaryXml (R"(<PARAMS>
        <PARAM id="sustain" value="0.2"/>
        <PARAM id="tone" value="0.8"/>
        <PARAM id="bypass" value="1"/>
        <PARAM id="drive" value="0.9"/>
    </PARAMS>)");

    Kv7Processor processor;
    // 0.33 is neither the default 0.7 nor in the block, so finding it afterwards shows that the
    // missing entry left the volume alone.
    setParameter (processor, "volume", 0.33f);
    restore (processor, block);

    checkSettings (processor, { { 0.2f, 0.8f, 0.33f }, true });
    CHECK (processor.parameters.getParameter ("drive") == nullptr);
}

TEST_CASE ("saving a restored state gives the same bytes, and 1.0.0's state still restores", "[state]")
{
    Kv7Processor source;
    setControls (source, custom);
    const auto first = saveState (source);

    Kv7Processor restored;
    restore (restored, first);
    // Equality is byte for byte, so the values must survive the trip to text and back unchanged,
    // and the entries must come out in the same order.
    CHECK (saveState (restored) == first);

    const auto fixture = juce::File (KV7_FIXTURES_DIR).getChildFile ("processor-state-1.0.0.bin");
    juce::MemoryBlock saved;
    REQUIRE (fixture.loadFileAsData (saved));

    Kv7Processor fromFixture;
    restore (fromFixture, saved);
    checkSettings (fromFixture, { { 0.25f, 0.75f, 0.6f }, true });
    // This pins the saved format: changing the order, number formatting or attributes of the
    // entries fails here even if old states still load.
    CHECK (saveState (fromFixture) == saved);
}

// The literal holding \xd0 is split in two because A is a hex digit and would otherwise be taken
// into the escape.
TEST_CASE ("a block whose text is not valid UTF-8 is ignored", "[state]")
{
    // Broken characters that JUCE's XML parser would read past the end of the
    // text on; each is placed where the parser meets it.
    const char* broken[] = {
        "\xfcx", // a lead byte of a length UTF-8 does not have
        "</\xd0"
        "ARAMS>",       // a two-byte lead followed by a plain character
        "\xe2\x82",     // a three-byte character cut short at the end
        "\xed\xa0\x80", // a surrogate
        "\xc0\xaf",     // an overlong form
    };

    for (auto* tail : broken)
    {
        juce::MemoryOutputStream text;
        // A good sustain entry comes before the damage. Sustain staying at 0.123 therefore shows
        // that the whole block is dropped, not applied up to the broken character.
        text << "<PARAMS><PARAM id=\"sustain\" value=\"0.9\"/>";
        text.write (tail, std::strlen (tail));

        // The declared length is the true one, which leaves the encoding as the only thing wrong
        // with the header and text.
        const auto block = rawBlock (text.getData(), text.getDataSize(), static_cast<int> (text.getDataSize()));

        INFO ("broken text ending " << juce::String::toHexString (tail, static_cast<int> (std::strlen (tail))));
        Kv7Processor processor;
        setControls (processor, custom);
        restore (processor, block);
        checkSettings (processor, custom);
    }
}

TEST_CASE ("numbers that are not finite leave their parameter as it was", "[state]")
{
    const auto block = binaryXml (R"(<PARAMS>
        <PARAM id="sustain" value="1e5000005960"/>
        <PARAM id="tone" value="-inf"/>
        <PARAM id="volume" value="nan"/>
        <PARAM id="bypass" value="0"/>
    </PARAMS>)");

    Kv7Processor processor;
    setControls (processor, custom);
    restore (processor, block);
    // Each entry is judged alone: the bypass goes from on to off, so the block was accepted, while
    // the three knobs keep their values.
    checkSettings (processor, { custom.knobs, false });

    SECTION ("in a parameter's second entry too, which JUCE reads last")
    {
        restore (processor, binaryXml (R"(<PARAMS>
            <PARAM id="sustain" value="0.2"/>
            <PARAM id="sustain" value="1e5000005960"/>
        </PARAMS>)"));
        // Sustain stays at 0.123, not 0.2: the unusable second entry also keeps the good first one
        // from taking effect. Bypass is still off from the restore above, as this block does not
        // mention it.
        checkSettings (processor, { custom.knobs, false });
    }
}

// The text goes through rawBlock because binaryXml would parse it while building the block, before
// the processor ever saw it.
TEST_CASE ("a processing instruction inside the text does not hang the parser", "[state]")
{
    // JUCE's XML parser once went round this for ever, freezing the host.
    const auto block = rawBlock ("<PARAMS><PARAM id=\"sustain\" value=\"0.9\"/><?x?>a</PARAMS>");

    Kv7Processor processor;
    setControls (processor, custom);
    restore (processor, block);
    // 0.9 instead of the 0.123 set before shows that the entry ahead of the instruction is still
    // applied.
    CHECK (parameterValue (processor, "sustain") == Approx (0.9f));
}
