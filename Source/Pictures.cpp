/*
 * A real processor and editor are built off screen and the editor is snapshotted with its child
 * knobs, so a picture matches the live face; the icon centres that snapshot in a square.
 */
#include "Pictures.h"

#include "PluginEditor.h"

namespace kv7::pictures
{

juce::Image editorFace (bool bypassed, float scale)
{
    Kv7Processor processor;

    if (bypassed)
        processor.parameters.getParameter (kv7::ParamIDs::bypass)->setValueNotifyingHost (1.0f);

    Kv7Editor editor (processor);
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
}

juce::Image icon (int size)
{
    // The face is scaled to the square's height: at size 800 the scale is 2, so 280 by 400 becomes
    // 560 by 800, drawn from x = 120.
    const auto face = editorFace (false, static_cast<float> (size) / static_cast<float> (Kv7Editor::editorHeight));
    juce::Image square (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (square);
    g.drawImageAt (face, (size - face.getWidth()) / 2, (size - face.getHeight()) / 2);
    return square;
}

juce::String writePng (const juce::File& file, const juce::Image& image)
{
    juce::TemporaryFile temporary (file);
    {
        // This inner scope closes the stream before the temporary file is moved.
        juce::FileOutputStream stream (temporary.getFile());
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream)
            || ! (stream.flush(), stream.getStatus().wasOk()))
            return "cannot write " + file.getFullPathName();
    }

    return temporary.overwriteTargetFileWithTemporary() ? juce::String() : "cannot write " + file.getFullPathName();
}

} // namespace kv7::pictures
