// kv7-snapshot: the pedal's pictures, drawn by the plug-in's own editor from
// its shared code, exactly as a host shows it. Its face to a PNG (kv7-render
// runs it for its pictures; the README's pictures come from it), or the
// pedalboard face into an LV2 bundle (the build adds it to both).
#include "ModGui.h"
#include "Pictures.h"

#include <iostream>

namespace
{
constexpr auto usage = "usage: kv7-snapshot OUT.png [--bypassed]\n"
                       "       kv7-snapshot --modgui BUNDLE PLUGIN_URI LABEL";

juce::String run (const juce::StringArray& args)
{
    const auto here = juce::File::getCurrentWorkingDirectory();

    if (args[0] == "--modgui")
        return kv7::modgui::addToBundle (here.getChildFile (args[1]), { args[2], JucePlugin_Manufacturer, args[3] });

    return kv7::pictures::writePng (here.getChildFile (args[0]),
                                    kv7::pictures::editorFace (args.contains ("--bypassed")));
}

bool wellFormed (const juce::StringArray& args)
{
    if (args[0] == "--modgui")
        return args.size() == 4;

    const auto bypassed = args.contains ("--bypassed");
    return args.size() == (bypassed ? 2 : 1) && ! args[0].startsWith ("-");
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    const juce::StringArray args (argv + 1, argc - 1);
    if (! wellFormed (args))
    {
        std::cerr << usage << std::endl;
        return 2;
    }

    if (const auto error = run (args); error.isNotEmpty())
    {
        std::cerr << "kv7-snapshot: " << error << std::endl;
        return 1;
    }

    return 0;
}
