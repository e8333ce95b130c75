/*
 * Loads a pedal at a given setting, runs audio through it block by block and writes the result
 * while measuring its peak and clipping. loadPedal must come first, as it sets the layout and
 * knobs and prepares the pedal for the rate and block size. streamThrough is the core, pulling
 * blocks from a read callback and pushing them to a write callback while it cuts and flushes the
 * latency. runThrough feeds it from memory, and renderFile from a file into writeAudioAtomically,
 * which writeAudio also uses.
 */
#include "Render.h"

#include "AtomicFile.h"
#include "Kv7Host.h"

namespace kv7render
{

namespace
{
// A fresh pedal starts at its setting, and silence leaves its filters at
// rest, so a second of it before the file changes none of the render's bits.
// It lets a pedal that glides to its setting from its defaults (an earlier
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

// Works in place and needs a blockSize above 0, or the loop would not advance. The last block may
// be shorter: 48000 samples in blocks of 512 make 93 full blocks and one of 384.
void processInBlocks (juce::AudioPluginInstance& pedal, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, audio.getNumSamples() - start);
        // A view into the audio's own memory, so what the pedal writes lands straight in the
        // buffer.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        pedal.processBlock (block, midi);
    }
}

// The samples to cut from the start of the output so it lines up with the
// input. With its footswitch down the pedal hands back the input undelayed,
// so there is none to cut.
int alignmentDelay (juce::AudioPluginInstance& pedal, bool aligned)
{
    // Reads the switch as it stands now, so the setting must be applied before this is called. A
    // pedal without the parameter counts as having nothing to cut.
    const auto* bypass = findParameter (pedal, kv7::ParamNames::bypass);
    return aligned && bypass != nullptr && ! kv7::isBypassed (bypass->getValue()) ? pedal.getLatencySamples() : 0;
}

// Adds to the report, so it can be called block after block. Samples are counted per channel, so a
// stereo moment over on both sides counts twice, while exactly 1.0 does not count.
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

// Writes audio through a temporary file moved into place at the end, handing
// `write` what takes its blocks; it measures what passes through it.
juce::String writeAudioAtomically (const juce::File& file,
                                   double sampleRate,
                                   int numChannels,
                                   const OutputFormat& format,
                                   WriteReport& report,
                                   const std::function<bool (const WriteBlock&)>& write)
{
    // Cleared first because measure only adds, and a report used before would carry its old counts
    // along.
    report = {};
    return writeAtomicallyTo (file,
                              [&] (const juce::File& temporary)
                              {
                                  // Lives inside the callback, so the file is released when the
                                  // callback returns.
                                  std::unique_ptr<SoundFileWriter> writer;
                                  if (auto error =
                                          SoundFileWriter::create (temporary, format, numChannels, sampleRate, writer);
                                      error.isNotEmpty())
                                      return "cannot write " + file.getFullPathName() + ": " + error;

                                  // Measures the floating-point samples before they reach the
                                  // writer, so peaks above full scale are seen as the pedal made
                                  // them.
                                  const auto writeBlock = [&] (const juce::AudioBuffer<float>& block)
                                  {
                                      measure (report, block);
                                      return writer->write (block);
                                  };

                                  // A failed read stops the writing too, with
                                  // its own reason.
                                  if (! write (writeBlock) || ! writer->close())
                                      return "cannot write " + file.getFullPathName() + ": " + writer->error();

                                  return juce::String();
                              });
}
} // namespace

juce::String readAudio (const juce::File& file, Audio& result)
{
    std::unique_ptr<SoundFileReader> reader;
    if (auto error = SoundFileReader::open (file, reader); error.isNotEmpty())
        return error;

    // Keeps the cast to int below within range. The limit is 1073741823 samples per channel, about
    // 6.2 hours at 48 kHz.
    if (reader->lengthInSamples() > std::numeric_limits<int>::max() / 2)
        return file.getFullPathName() + " is too long to hold in memory";

    result.sampleRate = reader->sampleRate();
    // Sized before the read, as the count read is then checked against the buffer's length. On
    // failure the result may already be changed, so callers should not use it.
    result.samples.setSize (reader->numChannels(), static_cast<int> (reader->lengthInSamples()));

    if (reader->read (result.samples) != result.samples.getNumSamples())
        return "cannot read the samples of " + file.getFullPathName();

    return {};
}

// Applies the controls in turn and stops at the first one the plug-in lacks, leaving those before
// it set.
juce::String setKnobs (juce::AudioPluginInstance& pedal, const kv7::Setting& setting)
{
    for (const auto& control : kv7::controlValues (setting.knobs, setting.bypass))
    {
        auto* parameter = findParameter (pedal, control.name);

        if (parameter == nullptr)
            return "the plug-in has no " + juce::String (control.name) + " parameter";

        // JUCE takes parameter values on a 0 to 1 scale here, not in the knob's own units.
        parameter->setValueNotifyingHost (control.value);
    }

    return {};
}

std::unique_ptr<juce::AudioPluginInstance> loadPedal (const juce::File& bundle,
                                                      double sampleRate,
                                                      int numChannels,
                                                      int blockSize,
                                                      const kv7::Setting& setting,
                                                      juce::String& error)
{
    auto pedal = kv7host::loadBundle (bundle, sampleRate, blockSize, error);

    if (pedal == nullptr)
        return nullptr;

    // Any count but 1 asks for stereo, while the silence below uses the count itself, so callers
    // must pass 1 or 2.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    // The layout is settled before prepareToPlay, since JUCE expects buses to change only while a
    // plug-in is not prepared.
    if (! pedal->setBusesLayout ({ { set }, { set } }))
    {
        error = "the plug-in refused a " + set.getDescription() + " layout";
        return nullptr;
    }

    // Comes before prepareToPlay and the silence, so the pedal starts and settles at this setting
    // and not at its defaults. The assignment also clears any older text in error.
    error = setKnobs (*pedal, setting);

    if (error.isNotEmpty())
        return nullptr;

    pedal->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> silence (numChannels, juce::roundToInt (settleSeconds * sampleRate));
    silence.clear();
    processInBlocks (*pedal, silence, blockSize);

    return pedal;
}

// The read callback returns how many samples it put in the block, 0 at the end or a negative
// number on failure. A count below blockSize also means the end, so it must fill the block while
// it has samples left. False comes back when either callback fails.
bool streamThrough (juce::AudioPluginInstance& pedal,
                    int numChannels,
                    int blockSize,
                    bool aligned,
                    const ReadBlock& read,
                    const WriteBlock& write)
{
    // toCut counts down as output is dropped, while flush keeps the full amount for the end. With
    // a latency of 600, blocks of 512 and 1000 samples of input, the first block is dropped whole,
    // the second loses 88 and writes 400, and flushing writes 512 and 88: 1000 again.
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
        // A block that is cut whole counts as a success without calling write, so the writer never
        // gets an empty block.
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
        // Cleared on each round, because the pedal works in place and has left its last output
        // here.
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
    // As long as the input, which fits because streamThrough flushes exactly as many samples as it
    // cuts.
    juce::AudioBuffer<float> output (numChannels, input.getNumSamples());
    int read = 0, written = 0;

    // Neither callback reports a failure, so the result is always true and is not looked at.
    streamThrough (
        pedal,
        numChannels,
        blockSize,
        aligned,
        [&] (juce::AudioBuffer<float>& block)
        {
            // Becomes 0 once the input is used up, which ends the stream when its length is a
            // multiple of the block size.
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

juce::String clippingText (const WriteReport& report)
{
    // The suffix completes the unit that toString prints: a peak of 2.0 reads as +6.02 dBFS.
    return juce::String (report.clippedSamples) + " samples clipped, peak "
           + juce::Decibels::toString (juce::Decibels::gainToDecibels (report.peak)) + "FS";
}

juce::String writeAudio (const juce::File& file,
                         const juce::AudioBuffer<float>& audio,
                         double sampleRate,
                         const OutputFormat& format,
                         WriteReport& report)
{
    // Hands over the whole buffer as one block, so it is measured and written in a single call.
    return writeAudioAtomically (file,
                                 sampleRate,
                                 audio.getNumChannels(),
                                 format,
                                 report,
                                 [&] (const WriteBlock& write) { return write (audio); });
}

// Expects a pedal from loadPedal, prepared for the input's rate and channels and for
// options.blockSize. The output takes the input's sample rate, as nothing here resamples.
juce::String renderFile (juce::AudioPluginInstance& pedal,
                         SoundFileReader& input,
                         const juce::File& output,
                         const OutputFormat& format,
                         const Options& options,
                         WriteReport& report,
                         const RenderProgress& progress)
{
    const auto numChannels = input.numChannels();
    // Remembers why the read callback gave up, since streamThrough passes on only true or false.
    enum class Stop
    {
        none,
        readFailed,
        stopped
    } stop = Stop::none;

    // Turns a failed read and a refusal from progress into the same -1. Progress may be empty;
    // otherwise it is called after each successful read, also with 0 at the end, but not while the
    // latency is flushed.
    const auto read = [&] (juce::AudioBuffer<float>& block)
    {
        const auto count = input.read (block);
        if (count < 0)
            stop = Stop::readFailed;
        else if (progress && ! progress (count))
            stop = Stop::stopped;
        return stop == Stop::none ? count : -1;
    };

    auto error = writeAudioAtomically (
        output,
        input.sampleRate(),
        numChannels,
        format,
        report,
        [&] (const WriteBlock& write)
        { return streamThrough (pedal, numChannels, options.blockSize, ! options.keepLatency, read, write); });

    // Checked before error is returned: after a failed read or a stop, that text comes from a
    // writer that may have had no trouble of its own.
    switch (stop)
    {
        case Stop::readFailed:
            return input.file().getFullPathName() + " ends early or cannot be read";
        case Stop::stopped:
            return "stopped before " + output.getFullPathName() + " was finished";
        case Stop::none:
            break;
    }

    return error;
}

} // namespace kv7render
