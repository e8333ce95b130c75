/*
 * Builds the Turtle texts that tell an LV2 host what a pedal is, and writes them into its bundle
 * folder. writeDescription makes all the texts in memory first, then writes them one after
 * another. The manifest is where a host starts, and its rdfs:seeAlso links lead on to the
 * plug-in's and the editor's texts, so the URIs must agree across them. The small writers at the
 * top append fragments to the caller's stream, and some leave their last statement open: the
 * caller must add the separator that fits what follows.
 */
#include "Lv2/Lv2Description.h"

#include "Lv2Manifest.h"

#include <charconv>
#include <sstream>

namespace kv7::lv2
{

namespace
{
// A file name as a relative URI: anything but unreserved characters
// percent-encoded ("KV-7 Fuzz.so" is <KV-7%20Fuzz.so>).
std::string relativeUri (std::string_view fileName)
{
    constexpr char hex[] = "0123456789ABCDEF";
    std::string uri;
    for (const auto c : fileName)
    {
        // A plain char may be signed, and a byte above 127 would then give a negative index into
        // the hex digits. As an unsigned byte, the two bytes of a UTF-8 "é", 0xC3 and 0xA9, come
        // out as %C3%A9: the high four bits pick the first digit, the low four the second.
        const auto byte = static_cast<unsigned char> (c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~')
            uri += c;
        else
            uri += { '%', hex[byte >> 4], hex[byte & 15] };
    }
    return uri;
}

// The shortest text that reads back as exactly the same float.
std::string number (float value)
{
    // The shortest form of a float needs at most 15 characters ("-1.1754944e-38" is 14), so the
    // buffer cannot run out and the error code is not looked at. std::to_chars also ignores the
    // locale, which could otherwise put a comma where Turtle needs a point.
    char text[32];
    const auto end = std::to_chars (std::begin (text), std::end (text), value).ptr;
    return std::string (text, end);
}

// The same as a Turtle decimal, a float to its readers even where it is a
// whole number ("1" would be an integer).
std::string floatLiteral (float value)
{
    // 1 becomes "1.0", while 0.5 stays "0.5". A text with an exponent, such as "1e-05", is left
    // alone too: Turtle reads it as a double already, and ".0" after the exponent would not parse.
    auto text = number (value);
    if (text.find_first_of (".e") == std::string::npos)
        text += ".0";
    return text;
}

// A toggle's position or an integer port's value, as a Turtle integer. A
// toggle's values stay numbers, not booleans: lilv 0.24 reads a boolean
// lv2:default as no number (NaN), and its hosts would start the port there.
std::string integerLiteral (float value) { return std::to_string (static_cast<int> (value)); }

// Used by dspTtl alone; the manifest and the editor's text declare their own shorter lists. A
// Turtle reader rejects a prefixed name whose prefix is not declared, so a new vocabulary in
// dspTtl needs its line here. The plug: prefix is missing because it depends on the pedal, and
// dspTtl adds it.
constexpr const char* prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                                 "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                                 "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                                 "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                                 "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                                 "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
                                 "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                                 "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                 "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                 "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
                                 "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                 "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
                                 "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                                 "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                 "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                                 "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n";

// A toggle's two positions, for hosts that show a switch's labels.
std::string offOnScalePoints (const std::string& indent)
{
    // The indent is that of the line the fragment starts on; the labels go one tab deeper and the
    // closing bracket returns to it. The text ends without a separator, so the caller closes the
    // statement with " ;" or " .".
    return "lv2:scalePoint [\n" + indent + "\trdfs:label \"Off\" ;\n" + indent + "\trdf:value 0 ;\n" + indent + "], [\n"
           + indent + "\trdfs:label \"On\" ;\n" + indent + "\trdf:value 1 ;\n" + indent + "]";
}

// The range a parameter's value takes: as a patch parameter (of range
// atom:Float) always in floats, as a port a toggle's in integers.
void writeRange (std::ostringstream& ttl, const Parameter& parameter, const char* indent, bool asPort)
{
    // A toggle with a default of 1 gets "1" as a port but "1.0" as a patch parameter. The last
    // line carries no separator, because the caller may still append scale points before it ends
    // the statement.
    const auto literal = asPort && parameter.toggle ? integerLiteral : floatLiteral;
    ttl << indent << "lv2:default " << literal (parameter.defaultValue) << " ;\n"
        << indent << "lv2:minimum " << literal (parameterMinimum) << " ;\n"
        << indent << "lv2:maximum " << literal (parameterMaximum);
}

// Appends one block for each channel in one direction. The block with port index 0 opens the list
// and every other one starts with a comma, so the call that writes port 0 has to come first,
// before anything else is put in the list.
void writeAudioPorts (std::ostringstream& ttl, const Pedal& pedal, bool input)
{
    // A stereo pedal's channels are left and right; the mono pedal's its centre.
    constexpr const char* stereoDesignations[] = { "left", "right" };
    // The designation table holds two names, so a pedal that is not mono must have exactly the
    // channels left and right; a third would read past its end.
    for (int channel = 0; channel < pedal.channels; ++channel)
    {
        // Symbols and names count from one while channels count from zero: channel 0 of the inputs
        // is "audio_in_1". Hosts save and connect ports by symbol, so changing this scheme would
        // break existing sessions. The local name hides the number() function above.
        const auto number = std::to_string (channel + 1);
        const auto index = input ? audioInputPort (pedal, channel) : audioOutputPort (pedal, channel);
        ttl << (index == 0 ? "[\n" : " , [\n") << "\t\ta " << (input ? "lv2:InputPort" : "lv2:OutputPort")
            << " , lv2:AudioPort ;\n"
            << "\t\tlv2:index " << index << " ;\n"
            << "\t\tlv2:symbol \"audio_" << (input ? "in_" : "out_") << number << "\" ;\n"
            << "\t\tlv2:name \"Audio " << (input ? "In " : "Out ") << number << "\" ;\n"
            << "\t\tpg:group plug:" << (input ? "input" : "output") << "_group_1 ;\n"
            << "\t\tlv2:designation pg:" << (pedal.channels == 1 ? "center" : stereoDesignations[channel]) << " ;\n\t]";
    }
}

// Starts with a comma, so it can only follow a port already in the list. Both directions carry
// patch messages, but only the input also announces time:Position, which is what makes a host send
// its transport there. The size is the least buffer, in bytes, the host should provide.
void writeAtomPort (std::ostringstream& ttl, const Pedal& pedal, bool input)
{
    ttl << " , [\n"
        << "\t\ta " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " , atom:AtomPort ;\n"
        << "\t\trsz:minimumSize " << atomPortMinimumBytes << " ;\n"
        << "\t\tatom:bufferType atom:Sequence ;\n"
        << "\t\tatom:supports\n"
        << (input ? "\t\t\tpatch:Message ,\n\t\t\ttime:Position ;\n" : "\t\t\tpatch:Message ;\n")
        << "\t\tlv2:designation lv2:control ;\n"
        << "\t\tlv2:index " << portIndex (pedal, input ? Port::atomIn : Port::atomOut) << " ;\n"
        << "\t\tlv2:symbol \"" << (input ? "in" : "out") << "\" ;\n"
        << "\t\tlv2:name \"" << (input ? "In" : "Out") << "\" ;\n"
        << "\t\tlv2:portProperty lv2:connectionOptional ;\n"
        << "\t]";
}
} // namespace

// Kept short because hosts read the manifest of every installed bundle while scanning, and open
// the files behind rdfs:seeAlso when they need more. The plug-in and its editor name the same
// binary, since one library exports both entry points.
std::string manifestTtl (const Pedal& pedal, const BundleFacts& facts)
{
    std::ostringstream ttl;
    ttl << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
        << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        << "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
        << "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
        << "\n"
        << "<" << pedal.uri << ">\n"
        << "\ta lv2:Plugin ;\n"
        << "\tlv2:binary <" << relativeUri (facts.binary) << "> ;\n"
        << "\trdfs:seeAlso <dsp.ttl> .\n"
        << "\n"
        // The key the "Default" preset keeps the program's number under.
        << "<" << programKeyUri (pedal) << ">\n"
        << "\ta rdf:Property ;\n"
        << "\trdfs:label \"Program\" ;\n"
        << "\trdfs:range xsd:int .\n"
        << "\n"
        << "<" << uiUri (pedal) << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tlv2:binary <" << relativeUri (facts.binary) << "> ;\n"
        << "\trdfs:seeAlso <ui.ttl> .\n"
        << "\n"
        // The pedal's one program, as hosts have known it since 1.0.0: the
        // knobs at their defaults, the footswitch up.
        << "<" << pedal.uri << ":preset1>\n"
        << "\ta pset:Preset ;\n"
        << "\tlv2:appliesTo <" << pedal.uri << "> ;\n"
        << "\trdfs:label \"Default\" ;\n";
    // Each port line ends in " ;", which keeps the preset's statement open for the program's state
    // after the loop. The symbols must match those dspTtl gives the parameter ports, or a host
    // loading the preset finds no port to set. The shortest form is enough here, so a default of 1
    // is written as "1".
    for (const auto& parameter : parameters)
        ttl << "\tlv2:port [ lv2:symbol \"" << parameter.id << "\" ; pset:value " << number (parameter.defaultValue)
            << " ] ;\n";
    // The type on the literal matches the xsd:int range declared for this key above. The full stop
    // ends the preset, so nothing more can be added to it after this line.
    ttl << "\tstate:state [ <" << programKeyUri (pedal) << "> \"0\"^^xsd:int ; ] .\n";
    return ttl.str();
}

// Describes the parameters first, then the port groups and the project, and last the plug-in
// itself, which refers to all of them by name. Turtle does not care about that order, but inside
// the plug-in's statement the separators do: each piece has to leave it open until the final full
// stop.
std::string dspTtl (const Pedal& pedal, const BundleFacts& facts)
{
    std::ostringstream ttl;
    ttl << prefixes << "@prefix plug:  <" << pedal.uri << ":> .\n";

    // Each parameter is a subject of its own, with the pedal's URI, a colon and its id as its full
    // URI. The same ids serve as the symbols of the control ports further down, so a host can
    // reach one value by patch message or by port.
    for (const auto& parameter : parameters)
    {
        ttl << "\nplug:" << parameter.id << "\n"
            << "\ta lv2:Parameter ;\n"
            << "\trdfs:label \"" << parameter.name << "\" ;\n"
            << "\trdfs:range atom:Float ;\n";
        writeRange (ttl, parameter, "\t", false);
        // writeRange has left the statement open after lv2:maximum, so a toggle can add its two
        // positions before the full stop; other parameters go straight to it.
        if (parameter.toggle)
            ttl << " ;\n\t" << offOnScalePoints ("\t");
        ttl << " .\n";
    }

    // The two group names are repeated in writeAudioPorts and in pg:mainInput and pg:mainOutput
    // below. Renaming one here alone would leave the ports in a group that is not described.
    ttl << "\nplug:input_group_1\n\ta pg:InputGroup ;\n\tlv2:name \"Input\" ;\n\tlv2:symbol \"input_group_1\" .\n"
        << "\nplug:output_group_1\n\ta pg:OutputGroup ;\n\tlv2:name \"Output\" ;\n\tlv2:symbol \"output_group_1\" .\n"
        << "\n<" << pedal.uri << ":project>\n"
        << "\ta doap:Project ;\n"
        << "\tdoap:name \"" << pedal.name << "\" ;\n"
        << "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name \"" << facts.maker << "\" ;\n"
        << "\t\tfoaf:homepage <" << facts.homepage << "> ;\n"
        << "\t\tfoaf:mbox <mailto:" << facts.email << "> ;\n\t] ;\n"
        << "\tdoap:release [\n\t\ta doap:Version ;\n\t\tdoap:revision \"" << facts.version << "\" ;\n\t] .\n"
        << "\n<" << pedal.uri << ">\n"
        << "\tui:ui <" << uiUri (pedal) << "> ;\n"
        << "\ta lv2:Plugin , lv2:DistortionPlugin ;\n"
        << "\tdoap:name \"" << pedal.name << "\" ;\n"
        << "\tdoap:shortdesc \"" << facts.summary << "\" ;\n"
        << "\tdoap:description \"" << pedal.name << "\" ;\n"
        << "\tdoap:license <" << facts.licenceUri << "> ;\n"
        << "\tlv2:project <" << pedal.uri << ":project> ;\n"
        << "\tlv2:minorVersion " << minorVersion << " ;\n"
        << "\tlv2:microVersion " << microVersion
        << " ;\n"
        // The pedal plays with none of them: a host that offers no URID map
        // gets a pedal of ports alone.
        << "\tlv2:optionalFeature\n"
        << "\t\tlv2:isLive ,\n"
        << "\t\tlv2:hardRTCapable ,\n"
        << "\t\turid:map ,\n"
        << "\t\topts:options ,\n"
        << "\t\tbufs:boundedBlockLength ;\n"
        << "\tlv2:extensionData\n"
        << "\t\tstate:interface ;\n"
        << "\tpg:mainInput plug:input_group_1 ;\n"
        << "\tpg:mainOutput plug:output_group_1 ;\n";
    // Listed as both writable and readable, every parameter can be set by a host and also asked
    // for. Comparing addresses finds the first entry, which needs no comma before it; this works
    // because the loop takes the entries by reference, not as copies.
    for (const auto* access : { "patch:writable", "patch:readable" })
    {
        ttl << "\t" << access;
        for (const auto& parameter : parameters)
            ttl << (&parameter == &parameters[0] ? "\n" : " ,\n") << "\t\tplug:" << parameter.id;
        ttl << " ;\n";
    }

    // Opens one long list of ports that runs to the end of the parameter loop. The audio inputs
    // must come first, as the block of port 0 is the one without a leading comma. Hosts go by each
    // block's lv2:index, not its place in the text, so the indices have to agree with the ports
    // the library connects.
    ttl << "\tlv2:port ";
    writeAudioPorts (ttl, pedal, true);
    writeAudioPorts (ttl, pedal, false);
    writeAtomPort (ttl, pedal, true);
    writeAtomPort (ttl, pedal, false);
    ttl << " , [\n"
        << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:designation lv2:latency ;\n"
        << "\t\tlv2:symbol \"latency\" ;\n"
        << "\t\tlv2:name \"Latency\" ;\n"
        << "\t\tlv2:index " << portIndex (pedal, Port::latency) << " ;\n"
        << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
        << "\t\tunits:unit units:frame ;\n"
        << "\t] , [\n"
        << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:designation lv2:freeWheeling ;\n"
        << "\t\tlv2:symbol \"freeWheeling\" ;\n"
        << "\t\tlv2:name \"Free Wheeling\" ;\n"
        << "\t\tlv2:default 0 ;\n"
        << "\t\tlv2:minimum 0 ;\n"
        << "\t\tlv2:maximum 1 ;\n"
        << "\t\tlv2:index " << portIndex (pedal, Port::freeWheeling) << " ;\n"
        << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
        << "\t] , [\n"
        << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:designation lv2:enabled ;\n"
        << "\t\tlv2:symbol \"enabled\" ;\n"
        << "\t\tlv2:name \"Enabled\" ;\n"
        << "\t\tlv2:default 1 ;\n"
        << "\t\tlv2:minimum 0 ;\n"
        << "\t\tlv2:maximum 1 ;\n"
        << "\t\tlv2:index " << portIndex (pedal, Port::enabled)
        << " ;\n"
        // The LV2 core types lv2:enabled as an integer. Declared a toggle, it
        // becomes in GStreamer 1.22 a switch that starts off, whatever its
        // default, and the pedal played bypassed there.
        << "\t\tlv2:portProperty lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
        << "\t]";
    // Counts by index because parameterPort derives the port number from the parameter's place in
    // the table. Reordering the table therefore renumbers the ports, while their symbols stay the
    // same.
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& parameter = parameters[i];
        ttl << " , [\n"
            << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
            << "\t\tlv2:index " << parameterPort (pedal, i) << " ;\n"
            << "\t\tlv2:symbol \"" << parameter.id << "\" ;\n"
            << "\t\tlv2:name \"" << parameter.name << "\" ;\n";
        // As a port, a toggle's range is written in integers, unlike the floats of the same
        // parameter's own entry above. The statement stays open for the toggle property and the
        // scale points.
        writeRange (ttl, parameter, "\t\t", true);
        if (parameter.toggle)
            ttl << " ;\n\t\tlv2:portProperty lv2:toggled ;\n\t\t" << offOnScalePoints ("\t\t");
        ttl << " ;\n\t]";
    }
    // Ends the port list; the option after it closes the whole plug-in statement. maxBlockLength
    // is the option the library reads at instantiation to learn the largest block.
    ttl << " ;\n"
        << "\topts:supportedOption\n"
        << "\t\tbufs:maxBlockLength .\n";
    return ttl.str();
}

// Names no binary, as the manifest already does. The required features mirror what the editor
// cannot start without: instantiateUi returns null when the host gives no parent window or no
// instance access. Resize, touch and the URID map are optional and may be absent.
std::string uiTtl (const Pedal& pedal)
{
    std::ostringstream ttl;
    ttl << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
        << "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n"
        << "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
        << "\n"
        << "<" << uiUri (pedal)
        << ">\n"
        // The host lends the editor its thread through the idle interface;
        // the editor works on the plug-in instance itself.
        << "\tlv2:extensionData\n"
        << "\t\tui:idleInterface ,\n"
        << "\t\topts:interface ;\n"
        << "\n"
        << "\tlv2:requiredFeature\n"
        << "\t\tui:idleInterface ,\n"
        << "\t\tui:parent ,\n"
        << "\t\t<http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "\n"
        << "\tlv2:optionalFeature\n"
        << "\t\tui:noUserResize ,\n"
        << "\t\tui:resize ,\n"
        << "\t\tui:touch ,\n"
        << "\t\turid:map ,\n"
        << "\t\topts:options ;\n"
        << "\n"
        << "\topts:supportedOption\n"
        << "\t\tui:scaleFactor .\n";
    return ttl.str();
}

std::string writeDescription (const std::filesystem::path& bundle, const Pedal& pedal, const BundleFacts& facts)
{
    // All the texts are complete before the first file is opened, so an exception while one is
    // being built leaves the folder untouched.
    const std::pair<const char*, std::string> files[] = { { "manifest.ttl", manifestTtl (pedal, facts) },
                                                          { "dsp.ttl", dspTtl (pedal, facts) },
                                                          { "ui.ttl", uiTtl (pedal) } };
    // Stops at the first file that fails and passes its reason on. Files written before it stay in
    // the folder, so a failed call can leave a partial bundle.
    for (const auto& [name, text] : files)
        if (auto error = writeFile (bundle / name, text); ! error.empty())
            return error;
    return {};
}

} // namespace kv7::lv2
