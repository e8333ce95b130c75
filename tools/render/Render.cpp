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

void processInBlocks (juce::AudioPluginInstance& pedal, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        pedal.processBlock (block, midi);
    }
}

// The samples to cut from the start of the output so it lines up with the
// input. With its footswitch down the pedal hands back the input undelayed,
// so there is none to cut.
int alignmentDelay (juce::AudioPluginInstance& pedal, bool aligned)
{
    const auto* bypass = findParameter (pedal, "Bypass");
    return aligned && bypass != nullptr && ! kv7::isBypassed (bypass->getValue()) ? pedal.getLatencySamples() : 0;
}

void measure (WriteReport& report, const juce::AudioBuffer<float>& audio)
{
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (auto sample : juce::Span{ audio.getReadPointer (channel), static_cast<size_t> (audio.getNumSamples()) })
        {
            report.peak = juce::jmax (report.peak, std::abs (sample));
            if (std::abs (sample) > 1.0f)
                ++report.clippedSamples;
        }
}

// Writes a WAV through a temporary file moved into place at the end, handing
// `write` the writer; it measures what passes through it.
juce::String writeWavAtomically (const juce::File& file,
                                 double sampleRate,
                                 int numChannels,
                                 int bitsPerSample,
                                 WriteReport& report,
                                 const std::function<bool (const WriteBlock&)>& write)
{
    report = {};
    return writeAtomically (file,
                            [&] (std::unique_ptr<juce::OutputStream> stream) -> juce::String
                            {
                                juce::WavAudioFormat wav;
                                std::unique_ptr<juce::AudioFormatWriter> writer (
                                    wav.createWriterFor (stream.get(),
                                                         sampleRate,
                                                         static_cast<unsigned int> (numChannels),
                                                         bitsPerSample,
                                                         {},
                                                         0));

                                if (writer == nullptr)
                                    return "cannot write a " + juce::String (bitsPerSample) + "-bit WAV";

                                stream.release(); // the writer owns it now

                                const auto writeBlock = [&] (const juce::AudioBuffer<float>& block)
                                {
                                    measure (report, block);
                                    return writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
                                };

                                if (! write (writeBlock) || ! writer->flush())
                                    return "cannot write " + file.getFullPathName() + " (disk full?)";

                                return {};
                            });
}
} // namespace

juce::String openAudio (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader)
{
    if (! file.existsAsFile())
        return "no such file: " + file.getFullPathName();

    if (! file.hasReadAccess())
        return "cannot read " + file.getFullPathName();

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);

    reader.reset (formats.createReaderFor (file));

    if (reader == nullptr)
        return "not a WAV or AIFF file: " + file.getFullPathName();

    const auto channels = static_cast<int> (reader->numChannels);

    if (channels != 1 && channels != 2)
        return file.getFileName() + " has " + juce::String (channels)
               + " channels; the pedal takes mono or stereo files only";

    if (reader->lengthInSamples < 0 || reader->sampleRate <= 0.0)
        return file.getFileName() + " has no length or no sample rate";

    return {};
}

juce::String readAudio (const juce::File& file, Audio& result)
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (auto error = openAudio (file, reader); error.isNotEmpty())
        return error;

    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
        return file.getFileName() + " is too long to hold in memory";

    const auto length = static_cast<int> (reader->lengthInSamples);
    result.sampleRate = reader->sampleRate;
    result.samples.setSize (static_cast<int> (reader->numChannels), length);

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
    processInBlocks (*pedal, silence, blockSize);

    return pedal;
}

bool streamThrough (juce::AudioPluginInstance& pedal,
                    int numChannels,
                    int blockSize,
                    bool aligned,
                    const ReadBlock& read,
                    const WriteBlock& write)
{
    auto toCut = alignmentDelay (pedal, aligned);
    const auto flush = toCut;
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    // Processes the block's first samples and hands on what is not cut.
    const auto process = [&] (int length)
    {
        juce::AudioBuffer<float> input (block.getArrayOfWritePointers(), numChannels, 0, length);
        pedal.processBlock (input, midi);

        const auto cut = juce::jmin (toCut, length);
        toCut -= cut;
        return cut == length
               || write (juce::AudioBuffer<float> (block.getArrayOfWritePointers(), numChannels, cut, length - cut));
    };

    for (;;)
    {
        const auto length = read (block);
        if (length < 0)
            return false;
        if (length == 0)
            break;
        if (! process (length))
            return false;
        if (length < blockSize)
            break;
    }

    // Then the latency still inside the pedal, flushed as blocks of their
    // own, as DAWs do when they compensate it: block boundaries show in the
    // pedal's last bits, so a render in the DAW's block size equals its own.
    for (int flushed = 0; flushed < flush; flushed += blockSize)
    {
        block.clear();
        if (! process (juce::jmin (blockSize, flush - flushed)))
            return false;
    }

    return true;
}

juce::AudioBuffer<float>
    runThrough (juce::AudioPluginInstance& pedal, const juce::AudioBuffer<float>& input, int blockSize, bool aligned)
{
    const auto numChannels = input.getNumChannels();
    juce::AudioBuffer<float> output (numChannels, input.getNumSamples());
    int read = 0, written = 0;

    streamThrough (
        pedal,
        numChannels,
        blockSize,
        aligned,
        [&] (juce::AudioBuffer<float>& block)
        {
            const auto length = juce::jmin (block.getNumSamples(), input.getNumSamples() - read);
            for (int channel = 0; channel < numChannels; ++channel)
                block.copyFrom (channel, 0, input, channel, read, length);
            read += length;
            return length;
        },
        [&] (const juce::AudioBuffer<float>& block)
        {
            for (int channel = 0; channel < numChannels; ++channel)
                output.copyFrom (channel, written, block, channel, 0, block.getNumSamples());
            written += block.getNumSamples();
            return true;
        });

    return output;
}

juce::String writeWav (const juce::File& file,
                       const juce::AudioBuffer<float>& audio,
                       double sampleRate,
                       int bitsPerSample,
                       WriteReport& report)
{
    return writeWavAtomically (file,
                               sampleRate,
                               audio.getNumChannels(),
                               bitsPerSample,
                               report,
                               [&] (const WriteBlock& write) { return write (audio); });
}

juce::String renderWav (juce::AudioPluginInstance& pedal,
                        juce::AudioFormatReader& input,
                        const Options& options,
                        WriteReport& report,
                        const std::function<void (float)>& progress)
{
    const auto numChannels = static_cast<int> (input.numChannels);
    const auto length = input.lengthInSamples;
    juce::int64 position = 0;
    bool readFailed = false;

    const auto read = [&] (juce::AudioBuffer<float>& block)
    {
        const auto count =
            static_cast<int> (juce::jmin (static_cast<juce::int64> (block.getNumSamples()), length - position));
        if (count > 0 && ! input.read (&block, 0, count, position, true, true))
        {
            readFailed = true;
            return -1;
        }

        position += count;
        if (progress && count > 0)
            progress (static_cast<float> (static_cast<double> (position) / static_cast<double> (length)));
        return count;
    };

    auto error = writeWavAtomically (
        options.output,
        input.sampleRate,
        numChannels,
        options.bits,
        report,
        [&] (const WriteBlock& write)
        { return streamThrough (pedal, numChannels, options.blockSize, ! options.keepLatency, read, write); });

    if (readFailed)
        return "cannot read the samples of " + options.input.getFullPathName();

    return error;
}

} // namespace kv7render
