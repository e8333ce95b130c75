// kv7-snapshot: draws the pedal's face to a PNG with the plug-in's own editor,
// built from the plug-in's shared code, exactly as a host shows it. kv7-render
// runs it for its pictures; the README's pictures come from it.
#include "PluginEditor.h"

#include <iostream>

namespace
{
juce::String writeSnapshot (const juce::File& file, bool bypassed)
{
    Kv7Processor processor;

    if (bypassed)
        processor.parameters.getParameter (kv7::ParamIDs::bypass)->setValueNotifyingHost (1.0f);

    Kv7Editor editor (processor);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    // Written beside the target and moved into place, so a failed run never
    // leaves a damaged picture.
    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream stream (temporary.getFile());
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream)
            || ! (stream.flush(), stream.getStatus().wasOk()))
            return "cannot write " + file.getFullPathName();
    }

    return temporary.overwriteTargetFileWithTemporary() ? juce::String() : "cannot write " + file.getFullPathName();
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    const juce::StringArray args (argv + 1, argc - 1);
    const auto bypassed = args.contains ("--bypassed");

    if (args.size() != (bypassed ? 2 : 1) || args[0].startsWith ("-"))
    {
        std::cerr << "usage: kv7-snapshot OUT.png [--bypassed]" << std::endl;
        return 2;
    }

    if (const auto error = writeSnapshot (juce::File::getCurrentWorkingDirectory().getChildFile (args[0]), bypassed);
        error.isNotEmpty())
    {
        std::cerr << "kv7-snapshot: " << error << std::endl;
        return 1;
    }

    return 0;
}
