/*
 * Gives an LV2 bundle a face for mod-ui, made from the plug-in's real editor. addToBundle builds a
 * processor and an editor, pairs the editor's sliders with their controls in a list of knobs,
 * paints the parts into PNG files, then writes the HTML template, the style sheet and the Turtle
 * description that use them. The knob list feeds all three texts, so their port symbols agree,
 * while the class names in the template and the style sheet must be kept the same by hand. An
 * empty string means success, and the manifest entry comes last.
 */
#include "ModGui.h"

#include "Lv2Manifest.h"
#include "Pictures.h"
#include "PluginEditor.h"

#include <functional>
#include <vector>

namespace kv7::modgui
{

namespace
{
// Names both the directory that is made and the links in modgui.ttl, so the two stay in step.
constexpr auto folder = "modgui";
constexpr std::string_view manifestHeading = "# The pedalboard face (kv7-snapshot --modgui).";

// A knob's film strip holds this many positions, from fully left to fully
// right; mod-ui shows the nearest one to the port's value.
constexpr int knobFrames = 65;

// The thumbnail mod-ui shows in its plug-in bar and while a pedal is dragged.
constexpr float thumbnailScale = 0.4f;

struct Knob
{
    // Borrowed text, as is the name, so it must outlive the Knob. The symbol also becomes part of
    // a CSS class name.
    const char* symbol;
    const char* name;
    // In the editor's coordinates, which are the face's too.
    juce::Rectangle<int> area;
};

// One part of the face drawn alone on a transparent picture of its area.
juce::Image layer (juce::Rectangle<int> area, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (image);
    // Moves the area's top left corner to the picture's 0, 0, so the paint functions can go on
    // using editor coordinates; whatever falls outside the area is clipped away.
    g.setOrigin (-area.getPosition());
    paint (g);
    return image;
}

// Pictures of the same size side by side, left to right: mod-ui shows one
// frame of such a strip at a time.
juce::Image filmStrip (const std::vector<juce::Image>& frames)
{
    // The first frame sets the size for the strip, so the list must not be empty.
    const auto width = frames.front().getWidth();
    const auto height = frames.front().getHeight();
    juce::Image strip (juce::Image::ARGB, width * static_cast<int> (frames.size()), height, true);
    juce::Graphics g (strip);
    for (size_t i = 0; i < frames.size(); ++i)
        g.drawImageAt (frames[i], static_cast<int> (i) * width, 0);
    return strip;
}

// The knob at each of its positions, drawn by the editor's own knob.
juce::Image knobStrip (juce::Slider& knob)
{
    std::vector<juce::Image> frames;
    for (int frame = 0; frame < knobFrames; ++frame)
    {
        // Dividing by one less than the number of frames puts both ends of the range in the strip:
        // frame 0 gives 0, frame 32 gives 32 / 64 = 0.5 and frame 64 gives 1. The cast keeps this
        // from being an integer division.
        const auto position = static_cast<double> (frame) / (knobFrames - 1);
        // Steps are even in the slider's value. The slider's listeners are not told, and it is
        // left at its maximum when the loop ends.
        knob.setValue (knob.getMinimum() + position * (knob.getMaximum() - knob.getMinimum()),
                       juce::dontSendNotification);
        frames.push_back (knob.createComponentSnapshot (knob.getLocalBounds(), true));
    }
    return filmStrip (frames);
}

juce::String px (int value) { return juce::String (value) + "px"; }

// The offsets count from the face's corner, because .kv7-face is itself positioned absolutely and
// the parts are its children.
juce::String placed (juce::Rectangle<int> area)
{
    return "position: absolute; left: " + px (area.getX()) + "; top: " + px (area.getY())
           + "; width: " + px (area.getWidth()) + "; height: " + px (area.getHeight()) + ";";
}

// mod-ui renders the template with Mustache: {{{cns}}} makes each class the
// plug-in's own, {{{ns}}} makes a resource address the plug-in's own.
juce::String iconTemplate (const std::vector<Knob>& knobs)
{
    juce::String html;
    html << "<div class=\"mod-pedal kv7-face{{{cns}}}\">\n"
         << "    <div class=\"kv7-drag{{{cns}}}\" mod-role=\"drag-handle\"></div>\n";
    for (const auto& knob : knobs)
        html << "    <div class=\"kv7-knob{{{cns}}} kv7-" << knob.symbol << "{{{cns}}}\" title=\"" << knob.name
             << "\" mod-role=\"input-control-port\" mod-port-symbol=\"" << knob.symbol << "\"></div>\n";
    html << "    <div class=\"kv7-light{{{cns}}}\" mod-role=\"bypass-light\"></div>\n"
         << "    <div class=\"kv7-footswitch{{{cns}}}\" title=\"Bypass\" mod-role=\"bypass\"></div>\n";

    // The Mustache section repeats its contents for each audio port of that direction, so the
    // number of ports is not fixed here. The mod- classes carry no {{{cns}}} because they are
    // mod-ui's own.
    for (const auto* direction : { "input", "output" })
        html << "    <div class=\"mod-pedal-" << direction << "\">\n"
             << "        {{#effect.ports.audio." << direction << "}}\n"
             << "        <div class=\"mod-" << direction << " mod-" << direction
             << "-disconnected\" title=\"{{name}}\" mod-role=\"" << direction
             << "-audio-port\" mod-port-symbol=\"{{symbol}}\">\n"
             << "            <div class=\"mod-pedal-" << direction << "-image\"></div>\n"
             << "        </div>\n"
             << "        {{/effect.ports.audio." << direction << "}}\n"
             << "    </div>\n";

    return html << "</div>\n";
}

juce::String resource (const char* file) { return juce::String ("url(/resources/") + file + "{{{ns}}})"; }

// Every part where the editor draws it, at the editor's size: the positions
// come from the editor, so the two faces cannot drift apart.
juce::String stylesheet (juce::Rectangle<int> face,
                         const std::vector<Knob>& knobs,
                         juce::Rectangle<int> light,
                         juce::Rectangle<int> footswitch)
{
    // One knob.png, drawn from the first slider, serves the whole list, so the knobs need to share
    // one size. Its background is scaled to the knob's height with the width left to follow, which
    // keeps a frame as wide as a knob. For the light and the footswitch, the two-class rules
    // (.off, .on) outrank the plain ones and shift the strip left by one frame: a light 20 pixels
    // wide gets -20px.
    juce::String css;
    css << ".kv7-face{{{cns}}} { position: absolute; width: " << px (face.getWidth())
        << "; height: " << px (face.getHeight()) << "; background: " << resource ("panel.png")
        << " no-repeat; border-radius: 20px; }\n"
        << ".kv7-drag{{{cns}}} { position: absolute; left: 0; top: 0; width: 100%; height: 100%; }\n"
        << ".kv7-knob{{{cns}}} { background-image: " << resource ("knob.png")
        << "; background-repeat: no-repeat; background-size: auto " << px (knobs.front().area.getHeight())
        << "; cursor: pointer; z-index: 20; }\n";
    for (const auto& knob : knobs)
        css << ".kv7-" << knob.symbol << "{{{cns}}} { " << placed (knob.area) << " }\n";

    // The light is lit ("on") while the pedal plays; the footswitch is down
    // ("on") while it is bypassed. The second frame of each strip is drawn
    // bypassed.
    css << ".kv7-light{{{cns}}} { " << placed (light) << " background: " << resource ("light.png")
        << " no-repeat 0 0; z-index: 20; }\n"
        << ".kv7-light{{{cns}}}.off { background-position: -" << px (light.getWidth()) << " 0; }\n"
        << ".kv7-footswitch{{{cns}}} { " << placed (footswitch) << " background: " << resource ("footswitch.png")
        << " no-repeat 0 0; cursor: pointer; z-index: 20; }\n"
        << ".kv7-footswitch{{{cns}}}.on { background-position: -" << px (footswitch.getWidth()) << " 0; }\n";
    return css;
}

juce::String modguiTtl (const Identity& identity, const std::vector<Knob>& knobs)
{
    // These links are relative to modgui.ttl, which lies beside the folder and not in it.
    const auto in = [] (const char* file) { return juce::String ("<") + folder + "/" + file + ">"; };

    juce::String ttl;
    ttl << "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix modgui: <http://moddevices.com/ns/modgui#> .\n\n"
        << "<" << identity.pluginUri << ">\n"
        << "\tmodgui:gui [\n"
        << "\t\tmodgui:resourcesDirectory <" << folder << "> ;\n"
        << "\t\tmodgui:iconTemplate " << in ("icon.html") << " ;\n"
        << "\t\tmodgui:stylesheet " << in ("stylesheet.css") << " ;\n"
        << "\t\tmodgui:screenshot " << in ("screenshot.png") << " ;\n"
        << "\t\tmodgui:thumbnail " << in ("thumbnail.png") << " ;\n"
        << "\t\tmodgui:brand \"" << identity.brand << "\" ;\n"
        << "\t\tmodgui:label \"" << identity.label << "\" ;\n"
        << "\t\tmodgui:port";
    // The index counts knobs from 0 in list order. Turtle accepts the semicolon left before a
    // closing bracket, so the last property needs no special case.
    for (size_t i = 0; i < knobs.size(); ++i)
        ttl << (i == 0 ? " [\n" : " , [\n") << "\t\t\tlv2:index " << static_cast<int> (i) << " ;\n"
            << "\t\t\tlv2:symbol \"" << knobs[i].symbol << "\" ;\n"
            << "\t\t\tlv2:name \"" << knobs[i].name << "\" ;\n\t\t]";
    return ttl << " ;\n\t] .\n";
}

juce::String writeText (const juce::File& file, const juce::String& text)
{
    const auto error = kv7::lv2::writeFile (file.getFullPathName().toStdString(), text.toStdString());
    return juce::String (error);
}
} // namespace

juce::String addToBundle (const juce::File& bundle, const Identity& identity)
{
    // Checked first, so that a wrong path does not gain a modgui folder.
    if (! bundle.getChildFile ("manifest.ttl").existsAsFile())
        return "no LV2 bundle with a manifest.ttl: " + bundle.getFullPathName();

    const auto resources = bundle.getChildFile (folder);
    // A folder that exists already counts as success, so a second run writes over the files of the
    // first.
    if (! resources.createDirectory())
        return "cannot make " + resources.getFullPathName();

    // The editor refers to the processor, so the processor is declared first and destroyed last.
    Kv7Processor processor;
    Kv7Editor editor (processor);

    std::vector<Knob> knobs;
    const auto controls = kv7::controlValues (kv7::defaultKnobs, false);
    const auto sliders = editor.knobs();
    // Controls and sliders are matched by index alone: the editor must hand out its sliders in the
    // order controlValues lists them, and at least one of them, since the first is used for the
    // strip. Controls beyond the last slider get no knob.
    for (size_t i = 0; i < sliders.size(); ++i)
        knobs.push_back ({ controls[i].id, controls[i].name, sliders[i]->getBounds() });

    const auto face = editor.getLocalBounds();
    const auto light = editor.lightArea();
    const auto footswitch = editor.footswitchArea();

    // In both two-frame strips the playing state comes first and the bypassed one second, which is
    // the order the style sheet's shifts count on. Swapping them would show the light lit while
    // the pedal is bypassed.
    const std::pair<const char*, juce::Image> pictures[] = {
        { "panel.png", layer (face, [&] (auto& g) { editor.paintPanel (g); }) },
        { "knob.png", knobStrip (*sliders.front()) },
        { "light.png",
          filmStrip ({ layer (light, [&] (auto& g) { editor.paintLight (g, false); }),
                       layer (light, [&] (auto& g) { editor.paintLight (g, true); }) }) },
        { "footswitch.png",
          filmStrip ({ layer (footswitch, [&] (auto& g) { editor.paintFootswitch (g, false); }),
                       layer (footswitch, [&] (auto& g) { editor.paintFootswitch (g, true); }) }) },
        { "screenshot.png", kv7::pictures::editorFace (false) },
        { "thumbnail.png", kv7::pictures::editorFace (false, thumbnailScale) },
    };

    // The first failure ends the run; files written before it stay, but the manifest has not been
    // touched yet.
    for (const auto& [file, image] : pictures)
        if (const auto error = kv7::pictures::writePng (resources.getChildFile (file), image); error.isNotEmpty())
            return error;

    const std::pair<juce::File, juce::String> texts[] = {
        { resources.getChildFile ("icon.html"), iconTemplate (knobs) },
        { resources.getChildFile ("stylesheet.css"), stylesheet (face, knobs, light, footswitch) },
        { bundle.getChildFile ("modgui.ttl"), modguiTtl (identity, knobs) },
    };

    for (const auto& [file, text] : texts)
        if (const auto error = writeText (file, text); error.isNotEmpty())
            return error;

    // Added once the files it leads to are in place. The full seeAlso URI needs no prefix from the
    // manifest, and no line here starts with "# ", which a later run would take for the end of
    // this block.
    const auto entry =
        "\n<" + identity.pluginUri + ">\n\t<http://www.w3.org/2000/01/rdf-schema#seeAlso> <modgui.ttl> .\n";
    return juce::String (
        kv7::lv2::setManifestBlock (bundle.getFullPathName().toStdString(), manifestHeading, entry.toStdString()));
}

} // namespace kv7::modgui
