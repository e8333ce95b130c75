// kv7-snapshot: the pedal's pictures, drawn by the plug-in's own editor from
// its shared code, exactly as a host shows it. Its face to a PNG (kv7-render
// runs it for its pictures; the README's pictures come from it), the
// pedalboard face into an LV2 bundle (the build adds it to both), or the
// app's icons into an icon theme's folders.
#include "ModGui.h"
#include "Pictures.h"

#include <algorithm>
#include <iostream>

namespace
{
constexpr auto usage = "usage: kv7-snapshot OUT.png [--bypassed] [--scale S]\n"
                       "       kv7-snapshot --modgui BUNDLE PLUGIN_URI LABEL\n"
                       "       kv7-snapshot --icons THEME_FOLDER NAME SIZE...";

// Each icon as an icon theme holds it: THEME_FOLDER/SIZExSIZE/apps/NAME.png.
juce::String writeIcons (const juce::File& theme, const juce::String& name, const juce::StringArray& sizes)
{
    for (const auto& size : sizes)
    {
        const auto file = theme.getChildFile (size + "x" + size).getChildFile ("apps").getChildFile (name + ".png");
        if (! file.getParentDirectory().createDirectory())
            return "cannot create " + file.getParentDirectory().getFullPathName();
        if (const auto error = kv7::pictures::writePng (file, kv7::pictures::icon (size.getIntValue()));
            error.isNotEmpty())
            return error;
    }
    return {};
}

juce::String run (const juce::StringArray& args)
{
    const auto here = juce::File::getCurrentWorkingDirectory();

    if (args[0] == "--modgui")
        return kv7::modgui::addToBundle (here.getChildFile (args[1]), { args[2], JucePlugin_Manufacturer, args[3] });

    if (args[0] == "--icons")
        return writeIcons (here.getChildFile (args[1]), args[2], juce::StringArray (args.begin() + 3, args.size() - 3));

    const auto scale = args.contains ("--scale") ? args[args.indexOf ("--scale") + 1].getFloatValue() : 1.0f;
    return kv7::pictures::writePng (here.getChildFile (args[0]),
                                    kv7::pictures::editorFace (args.contains ("--bypassed"), scale));
}

// A scale the face is drawn at: 1 to 8, as a desktop scales.
bool isScale (const juce::String& text)
{
    const auto scale = text.getFloatValue();
    return text.containsOnly ("0123456789.") && scale >= 1.0f && scale <= 8.0f;
}

bool wellFormed (const juce::StringArray& args)
{
    if (args[0] == "--modgui")
        return args.size() == 4;

    if (args[0] == "--icons")
        return args.size() >= 4
               && std::all_of (args.begin() + 3,
                               args.end(),
                               [] (const juce::String& size) {
                                   return size.length() <= 4 && size.containsOnly ("0123456789")
                                          && size.getIntValue() >= 16;
                               });

    const auto bypassed = args.contains ("--bypassed");
    const auto scaleAt = args.indexOf ("--scale");
    const auto scaled = scaleAt > 0 && isScale (args[scaleAt + 1]);
    return args.size() == 1 + (bypassed ? 1 : 0) + (scaled ? 2 : 0) && ! args[0].startsWith ("-")
           && (scaleAt < 0 || scaled);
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
