#include "Render.h"

#include "AtomicFile.h"
#include "Kv7Host.h"

namespace kv7render
{

namespace
{
// A fresh pedal starts at its settings, and silence leaves its filters at
// rest, so a second of it before the file changes none of the render's bits.
// It lets a pedal that glides to its settings from its defaults (an earlier
// build, given with --plugin) settle as it always did.
constexpr double settleSeconds = 1.0;

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& pedal, const juce::String& name)
{
    // The first "Bypass" is the pedal's footswitch; the host's own bypass
    // switch, also named "Bypass", comes last.
    for (auto* parameter : pedal.getParameters())
        if (parameter->getName (64) == name && parameter != pedal.getBypassParameter())
            return parameter;

    return nullptr;
}

void processInBlocks (juce::AudioPluginInstance& pedal,
                      juce::AudioBuffer<float>& audio,
                      int blockSize,
                      const std::function<void (float)>& progress)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        pedal.processBlock (block, midi);

        if (progress)
            progress (static_cast<float> (start + length) / static_cast<float> (audio.getNumSamples()));
    }
}
} // namespace

juce::String readAudio (const juce::File& file, Audio& result)
{
    if (! file.existsAsFile())
        return "no such file: " + file.getFullPathName();

    if (! file.hasReadAccess())
        return "cannot read " + file.getFullPathName();

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);

    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return "not a WAV or AIFF file: " + file.getFullPathName();

    const auto channels = static_cast<int> (reader->numChannels);

    if (channels != 1 && channels != 2)
        return file.getFileName() + " has " + juce::String (channels)
               + " channels; the pedal takes mono or stereo files only";

    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2 || reader->sampleRate <= 0.0)
        return file.getFileName() + " is too long or has no sample rate";

    const auto length = static_cast<int> (reader->lengthInSamples);
    result.sampleRate = reader->sampleRate;
    result.samples.setSize (channels, length);

    if (! reader->read (&result.samples, 0, length, 0, true, true))
        return "cannot read the samples of " + file.getFullPathName();

    return {};
}

juce::String setKnobs (juce::AudioPluginInstance& pedal, const Settings& settings)
{
    const std::pair<const char*, float> values[] = {
        { "Sustain", settings.sustain },
        { "Tone", settings.tone },
        { "Volume", settings.volume },
        { "Bypass", settings.bypass ? 1.0f : 0.0f },
    };

    for (const auto& [name, value] : values)
    {
        auto* parameter = findParameter (pedal, name);

        if (parameter == nullptr)
            return "the plug-in has no " + juce::String (name) + " parameter";

        parameter->setValueNotifyingHost (value);
    }

    return {};
}

std::unique_ptr<juce::AudioPluginInstance> loadPedal (const juce::File& bundle,
                                                      double sampleRate,
                                                      int numChannels,
                                                      int blockSize,
                                                      const Settings& settings,
                                                      juce::String& error)
{
    auto pedal = kv7host::loadBundle (bundle, sampleRate, blockSize, error);

    if (pedal == nullptr)
        return nullptr;

    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    if (! pedal->setBusesLayout ({ { set }, { set } }))
    {
        error = "the plug-in refused a " + set.getDescription() + " layout";
        return nullptr;
    }

    error = setKnobs (*pedal, settings);

    if (error.isNotEmpty())
        return nullptr;

    pedal->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> silence (numChannels, juce::roundToInt (settleSeconds * sampleRate));
    silence.clear();
    processInBlocks (*pedal, silence, blockSize, {});

    return pedal;
}

juce::AudioBuffer<float> runThrough (juce::AudioPluginInstance& pedal,
                                     const juce::AudioBuffer<float>& input,
                                     int blockSize,
                                     bool aligned,
                                     const std::function<void (float)>& progress)
{
    // With its footswitch down the pedal hands back the input undelayed, so
    // there is no delay to cut.
    const auto* bypass = findParameter (pedal, "Bypass");
    const auto delay =
        aligned && bypass != nullptr && ! kv7::isBypassed (bypass->getValue()) ? pedal.getLatencySamples() : 0;

    const auto numChannels = input.getNumChannels();
    const auto numSamples = input.getNumSamples();

    juce::AudioBuffer<float> audio (numChannels, numSamples + delay);
    audio.clear();
    for (int channel = 0; channel < numChannels; ++channel)
        audio.copyFrom (channel, 0, input, channel, 0, numSamples);

    // The input, then the latency still inside the pedal flushed as a block
    // of its own, as DAWs do when they compensate it: block boundaries show in
    // the pedal's last bits, so a render in the DAW's block size equals its own.
    juce::AudioBuffer<float> body (audio.getArrayOfWritePointers(), numChannels, 0, numSamples);
    processInBlocks (pedal, body, blockSize, progress);

    if (delay > 0)
    {
        juce::AudioBuffer<float> latencyTail (audio.getArrayOfWritePointers(), numChannels, numSamples, delay);
        processInBlocks (pedal, latencyTail, blockSize, {});
    }

    juce::AudioBuffer<float> output (numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        output.copyFrom (channel, 0, audio, channel, delay, numSamples);

    return output;
}

juce::String writeWav (const juce::File& file,
                       const juce::AudioBuffer<float>& audio,
                       double sampleRate,
                       int bitsPerSample,
                       WriteReport& report)
{
    report = {};
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (auto sample : juce::Span{ audio.getReadPointer (channel), static_cast<size_t> (audio.getNumSamples()) })
        {
            report.peak = juce::jmax (report.peak, std::abs (sample));
            if (std::abs (sample) > 1.0f)
                ++report.clippedSamples;
        }

    return writeAtomically (file,
                            [&] (std::unique_ptr<juce::OutputStream> stream) -> juce::String
                            {
                                juce::WavAudioFormat wav;
                                std::unique_ptr<juce::AudioFormatWriter> writer (
                                    wav.createWriterFor (stream.get(),
                                                         sampleRate,
                                                         static_cast<unsigned int> (audio.getNumChannels()),
                                                         bitsPerSample,
                                                         {},
                                                         0));

                                if (writer == nullptr)
                                    return "cannot write a " + juce::String (bitsPerSample) + "-bit WAV";

                                stream.release(); // the writer owns it now

                                if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples())
                                    || ! writer->flush())
                                    return "cannot write " + file.getFullPathName() + " (disk full?)";

                                return {};
                            });
}

} // namespace kv7render
