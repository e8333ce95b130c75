/*
 * Gets a picture of the pedal from a helper process, and draws a signal before and after the pedal
 * as waveforms and averaged spectra. plotComparison lays out one image and passes the same
 * Graphics to drawWaveform twice and to drawSpectra once, which takes its curves from spectrumDb.
 * Nothing is written while drawing: the finished image goes to writePng, which saves it through
 * writeAtomically. The drawing helpers share only the colours below, and the curves and waveform
 * shapes come from channel 0.
 */
#include "Pictures.h"

#include "AtomicFile.h"

#include <juce_dsp/juce_dsp.h>

namespace kv7render
{

juce::String snapshotPedal (const juce::File& png, bool bypassed)
{
    // A helper of ours, not a program of the user's: in libexec beside the
    // bin folder, as the package installs it (and the build lays it out).
    const auto tool = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                          .getParentDirectory()
                          .getSiblingFile ("libexec")
                          .getChildFile ("kv7-fuzz/kv7-snapshot");
    // Passed as separate arguments, so a path with spaces needs no quoting here.
    juce::StringArray command{ tool.getFullPathName(), png.getFullPathName() };
    if (bypassed)
        command.add ("--bypassed");

    juce::ChildProcess snapshot;
    if (! snapshot.start (command, juce::ChildProcess::wantStdErr))
        return "cannot run " + tool.getFullPathName();

    // Reads until the helper closes its output, and only then waits for its end. The other way
    // round, a helper that filled the pipe would block while this side waited for it.
    const auto message = snapshot.readAllProcessOutput().trim();
    snapshot.waitForProcessToFinish (-1);
    return snapshot.getExitCode() == 0 ? juce::String()
                                       : message.fromFirstOccurrenceOf ("kv7-snapshot: ", false, false);
}

namespace
{
const juce::Colour background{ 0xff16161a };
const juce::Colour grid{ 0xff34343c };
// The legend in drawSpectra calls these two grey and red, so a change of colour needs a change of
// that text.
const juce::Colour dryColour{ 0xff9a9aa6 };
const juce::Colour wetColour{ 0xffd43d1a };

// Draws one vertical line per pixel column, from the lowest to the highest sample that falls in
// it. The shape is channel 0, while the scale and the printed peak take the loudest of the
// channels.
void drawWaveform (juce::Graphics& g,
                   const juce::AudioBuffer<float>& audio,
                   juce::Rectangle<float> area,
                   juce::Colour colour,
                   const juce::String& label)
{
    g.setColour (grid);
    g.drawRect (area);
    g.drawHorizontalLine (juce::roundToInt (area.getCentreY()), area.getX(), area.getRight());

    // Scaled to the larger of full scale and the signal's peak, so output
    // peaks above full scale stay visible.
    const auto scale = juce::jmax (1.0f, audio.getMagnitude (0, audio.getNumSamples()));
    const auto columns = static_cast<int> (area.getWidth());
    // The inner limit avoids a division by zero for a very narrow area. The outer one matters for
    // short audio: with 0 samples per column, every column would start at sample 0.
    const auto samplesPerColumn = juce::jmax (1, audio.getNumSamples() / juce::jmax (1, columns));

    g.setColour (colour);
    for (int column = 0; column < columns; ++column)
    {
        const auto start = column * samplesPerColumn;
        // Ends short audio early: 500 samples over 1160 columns give one sample per column and
        // stop at column 500.
        if (start >= audio.getNumSamples())
            break;

        const auto range = audio.findMinMax (0, start, juce::jmin (samplesPerColumn, audio.getNumSamples() - start));
        const auto half = area.getHeight() / 2.0f;
        // Pixel rows grow downwards, so the maximum gives the top. With the centre at 150, a half
        // height of 100 and a scale of 2, a sample of 1.0 lands on row 100.
        const auto top = area.getCentreY() - range.getEnd() / scale * half;
        const auto bottom = area.getCentreY() - range.getStart() / scale * half;
        // At least one pixel tall, so silence still shows as a line.
        g.drawVerticalLine (juce::roundToInt (area.getX()) + column, top, juce::jmax (top + 1.0f, bottom));
    }

    g.setColour (juce::Colours::white);
    g.setFont (juce::FontOptions (15.0f));
    g.drawText (label + juce::String::formatted ("   (peak %.2f)", audio.getMagnitude (0, audio.getNumSamples())),
                area.reduced (8.0f, 4.0f),
                juce::Justification::topLeft,
                false);
}

// Average magnitude spectrum of channel 0 in dB, from Hann-windowed frames.
std::vector<float> spectrumDb (const juce::AudioBuffer<float>& audio, int order)
{
    const auto size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window (static_cast<size_t> (size),
                                                juce::dsp::WindowingFunction<float>::hann,
                                                false);
    std::vector<float> sum (static_cast<size_t> (size / 2), 0.0f);
    // Twice the frame size, because JUCE's frequency-only transform works in place and needs the
    // extra room.
    std::vector<float> frame (static_cast<size_t> (2 * size));
    int frames = 0;

    // Frames overlap by half, and samples after the last whole frame are left out. Audio shorter
    // than one frame gives no frames, and each bin then reads -120 dB.
    for (int start = 0; start + size <= audio.getNumSamples(); start += size / 2, ++frames)
    {
        // The transform overwrote the buffer in the last round, so the half beyond the samples is
        // cleared too.
        std::fill (frame.begin(), frame.end(), 0.0f);
        std::copy_n (audio.getReadPointer (0, start), size, frame.begin());
        window.multiplyWithWindowingTable (frame.data(), static_cast<size_t> (size));
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (size_t bin = 0; bin < sum.size(); ++bin)
            sum[bin] += frame[bin];
    }

    // A full-scale sine centred on a bin comes out of the transform at size / 2, and the Hann
    // window, not normalised here, halves that. Dividing by size / 4, 2048 for a frame of 8192,
    // puts it at about 0 dB.
    for (auto& value : sum)
        value = juce::Decibels::gainToDecibels (value / static_cast<float> (juce::jmax (1, frames))
                                                    / (static_cast<float> (size) / 4.0f),
                                                -120.0f);

    return sum;
}

void drawSpectra (juce::Graphics& g,
                  const juce::AudioBuffer<float>& input,
                  const juce::AudioBuffer<float>& output,
                  double sampleRate,
                  juce::Rectangle<float> area)
{
    constexpr float lowHz = 20.0f, topDb = 0.0f, floorDb = -100.0f;
    const auto highHz = static_cast<float> (juce::jmin (20000.0, sampleRate / 2.0));
    // Equal frequency ratios get equal widths: from 20 Hz to 20 kHz, 200 Hz sits a third of the
    // way across.
    const auto xFor = [&] (float hz)
    { return area.getX() + area.getWidth() * std::log (hz / lowHz) / std::log (highHz / lowHz); };
    // Levels outside the range are held at its edges, so a curve cannot leave the area; -50 dB
    // lies halfway down.
    const auto yFor = [&] (float db)
    { return area.getY() + area.getHeight() * (topDb - juce::jlimit (floorDb, topDb, db)) / (topDb - floorDb); };

    g.setColour (grid);
    g.drawRect (area);
    g.setFont (juce::FontOptions (13.0f));
    for (const auto hz : { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f })
    {
        // Drops marks beyond the right edge: at a sample rate of 8000 the axis ends at 4 kHz, so
        // 5k and 10k are skipped.
        if (hz >= highHz)
            continue;
        g.setColour (grid);
        g.drawVerticalLine (juce::roundToInt (xFor (hz)), area.getY(), area.getBottom());
        g.setColour (juce::Colours::grey);
        g.drawText (hz >= 1000.0f ? juce::String (hz / 1000.0f) + "k" : juce::String (hz),
                    juce::roundToInt (xFor (hz)) + 3,
                    juce::roundToInt (area.getBottom()) - 18,
                    50,
                    16,
                    juce::Justification::left,
                    false);
    }
    for (float db = floorDb + 20.0f; db < topDb; db += 20.0f)
    {
        g.setColour (grid);
        g.drawHorizontalLine (juce::roundToInt (yFor (db)), area.getX(), area.getRight());
        g.setColour (juce::Colours::grey);
        g.drawText (juce::String (juce::roundToInt (db)) + " dB",
                    juce::roundToInt (area.getX()) + 4,
                    juce::roundToInt (yFor (db)) - 16,
                    60,
                    14,
                    juce::Justification::left,
                    false);
    }

    // Frames of 8192 samples, which at 48 kHz makes each bin about 5.86 Hz wide.
    constexpr int order = 13;
    const auto binHz = static_cast<float> (sampleRate) / static_cast<float> (1 << order);

    // The input comes first, so the output's curve lies on top where they meet.
    for (const auto& [audio, colour] : { std::pair{ &input, dryColour }, std::pair{ &output, wetColour } })
    {
        const auto db = spectrumDb (*audio, order);
        juce::Path curve;
        bool started = false;
        // Bin 0 is 0 Hz, which has no place on a logarithmic axis. At 48 kHz the first bin drawn
        // is 4, at about 23.4 Hz.
        for (size_t bin = 1; bin < db.size(); ++bin)
        {
            const auto hz = static_cast<float> (bin) * binHz;
            if (hz < lowHz || hz > highHz)
                continue;
            const juce::Point<float> point{ xFor (hz), yFor (db[bin]) };
            started ? curve.lineTo (point) : curve.startNewSubPath (point);
            started = true;
        }
        g.setColour (colour);
        g.strokePath (curve, juce::PathStrokeType (1.5f));
    }

    g.setColour (juce::Colours::white);
    g.setFont (juce::FontOptions (15.0f));
    g.drawText ("spectrum: input (grey), output (red)",
                area.reduced (8.0f, 4.0f),
                juce::Justification::topRight,
                false);
}
} // namespace

juce::Image plotComparison (const juce::AudioBuffer<float>& input,
                            const juce::AudioBuffer<float>& output,
                            double sampleRate,
                            const juce::String& title)
{
    juce::Image image (juce::Image::RGB, 1200, 900, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);

    g.setColour (juce::Colours::white);
    g.setFont (juce::FontOptions (20.0f, juce::Font::bold));
    g.drawText (title, 20, 10, 1160, 30, juce::Justification::left, false);

    // The areas are stacked 15 pixels apart, at rows 50 to 250, 265 to 465 and 480 to 880 of 900;
    // making one taller means moving those below it.
    drawWaveform (g, input, { 20.0f, 50.0f, 1160.0f, 200.0f }, dryColour, "input");
    drawWaveform (g, output, { 20.0f, 265.0f, 1160.0f, 200.0f }, wetColour, "output");
    drawSpectra (g, input, output, sampleRate, { 20.0f, 480.0f, 1160.0f, 400.0f });
    return image;
}

juce::String writePng (const juce::File& file, const juce::Image& image)
{
    // The error names the final file, since the temporary one means nothing to the user.
    return writeAtomically (file,
                            [&] (std::unique_ptr<juce::OutputStream> stream) -> juce::String
                            {
                                juce::PNGImageFormat png;
                                return png.writeImageToStream (image, *stream)
                                           ? juce::String()
                                           : "cannot write " + file.getFullPathName();
                            });
}

} // namespace kv7render
