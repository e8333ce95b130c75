/*
 * Reads and writes sound files block by block through libsndfile, and decides from a file's
 * extension what can be written. outputFormatFor looks the extension up in the containers table
 * and makes an OutputFormat, which SoundFileWriter::create opens and write follows.
 * SoundFileReader::open turns away files the pedal cannot take before a reader exists, so read
 * meets only mono or stereo of known length. Both classes own a libsndfile handle and convert
 * between JUCE's separate channels and interleaved frames.
 */
#include "SoundFiles.h"

#include <sndfile.h>

#include <array>
#include <climits>

namespace kv7render
{

// The result of sf_close is dropped here. To learn whether a written file was finished properly,
// call SoundFileWriter::close instead of letting the handle go.
void SoundFileCloser::operator() (sf_private_tag* file) const { sf_close (file); }

namespace
{
struct Container
{
    // Unused places are null. The first entry is the one writableExtensions shows, so each row
    // needs at least one.
    std::array<const char*, 3> extensions; // lower case, without the dot
    const char* name;
    int format;
    // Unused places are 0, which depthsOf leaves out.
    std::array<int, 3> bits; // the depths it takes; 32 is float
    // The depth when none is asked for. Having none marks a format without depths, which
    // outputFormatFor takes as the sign of Ogg Vorbis.
    std::optional<int> defaultBits;
    // Set for .wav but not for .rf64: both start as RF64, and only the first may end as plain WAV
    // when it is small enough.
    bool wavUnder4GB;
};

// Every format kv7-render writes, by the extensions that name it. A folder's
// audio files are the files with these extensions.
const Container containers[] = {
    { { "wav" }, "WAV", SF_FORMAT_RF64, { 16, 24, 32 }, 32, true },
    { { "rf64" }, "RF64", SF_FORMAT_RF64, { 16, 24, 32 }, 32, false },
    { { "w64" }, "W64", SF_FORMAT_W64, { 16, 24, 32 }, 32, false },
    { { "aiff", "aif", "aifc" }, "AIFF", SF_FORMAT_AIFF, { 16, 24, 32 }, 32, false },
    { { "flac" }, "FLAC", SF_FORMAT_FLAC, { 16, 24 }, 24, false },
    { { "ogg", "oga" }, "Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, {}, std::nullopt, false },
};

int subformatFor (int bits)
{
    switch (bits)
    {
        case 16:
            return SF_FORMAT_PCM_16;
        case 24:
            return SF_FORMAT_PCM_24;
        default:
            return SF_FORMAT_FLOAT;
    }
}

// Words the depths for a message: 16 and 24 give "16 or 24", all three give "16, 24 or 32". It
// needs at least one depth, so outputFormatFor turns Ogg Vorbis away before calling it.
juce::String depthsOf (const Container& container)
{
    juce::StringArray depths;
    for (auto bits : container.bits)
        if (bits != 0)
            depths.add (juce::String (bits));
    return depths.joinIntoString (", ", 0, depths.size() - 1) + " or " + depths[depths.size() - 1];
}

// libsndfile plays a WAV or AIFF whose samples end before its header says
// as far as they go, and only notes the difference in its log, on the line of
// the chunk that holds them; such a file was cut off or is not what it claims.
bool dataShorterThanHeaderSays (SNDFILE* file)
{
    std::array<char, 8192> log{};
    sf_command (file, SFC_GET_LOG_INFO, log.data(), static_cast<int> (log.size()));

    for (const auto& line : juce::StringArray::fromLines (log.data()))
    {
        // WAV keeps its samples in the "data" chunk, AIFF in "SSND". Both tests must hold on the
        // same line, so a size corrected in another chunk does not count.
        const auto chunk = line.trimStart();
        if ((chunk.startsWith ("data") || chunk.startsWith ("SSND")) && chunk.contains ("(should be"))
            return true;
    }

    return false;
}

// Floats to the 32-bit integers whose top bits an integer file keeps, rounded
// and clipped as kv7-render's files always were.
int toInt32 (float sample)
{
    // Worked in double because a float cannot hold INT_MAX exactly. 0.25 becomes 536870911.75,
    // rounded to 536870912, whose top 16 bits are 8192.
    const double value = sample;
    // Values at or beyond full scale are settled before rounding, as a larger product would not
    // fit an int. -1.0 gives INT_MIN, one below what scaling by INT_MAX would give.
    if (value <= -1.0)
        return INT_MIN;
    if (value >= 1.0)
        return INT_MAX;
    return juce::roundToInt (static_cast<double> (INT_MAX) * value);
}
} // namespace

SoundFileReader::SoundFileReader (
    const juce::File& path, SoundFileHandle file, int numChannels, double sampleRate, juce::int64 frames) :
    source (path), handle (std::move (file)), channels (numChannels), rate (sampleRate), length (frames)
{
}

// Sets reader only after every check has passed and leaves it as it was on failure. A file refused
// after opening is closed by its handle on return.
juce::String SoundFileReader::open (const juce::File& path, std::unique_ptr<SoundFileReader>& reader)
{
    if (! path.existsAsFile())
        return "no such file: " + path.getFullPathName();

    if (! path.hasReadAccess())
        return "cannot read " + path.getFullPathName();

    // libsndfile expects the format field to be 0 when it opens a file for reading.
    SF_INFO info{};
    SoundFileHandle file (sf_open (path.getFullPathName().toRawUTF8(), SFM_READ, &info));

    if (file == nullptr)
        return "not an audio file kv7-render reads (WAV, AIFF, FLAC, Ogg Vorbis...): " + path.getFullPathName();

    const auto name = path.getFullPathName();

    if (info.channels != 1 && info.channels != 2)
        return name + " has " + juce::String (info.channels)
               + " channels; the pedal takes mono or stereo files only (at most 2 channels)";

    if (info.samplerate < lowestSampleRate || info.samplerate > highestSampleRate)
        return name + " is at " + juce::String (info.samplerate) + " Hz; the pedal takes "
               + juce::String (lowestSampleRate) + " to " + juce::String (highestSampleRate) + " Hz";

    if (info.frames < 0 || dataShorterThanHeaderSays (file.get()))
        return name + " is shorter than its header says (cut off?)";

    reader.reset (new SoundFileReader (path, std::move (file), info.channels, info.samplerate, info.frames));
    return {};
}

// Keeps the ReadBlock contract: 1000 frames in blocks of 512 give 512, then 488, then 0. Samples
// past the returned count are left alone. The block needs at least as many channels as the file.
int SoundFileReader::read (juce::AudioBuffer<float>& block)
{
    // The minimum is taken in 64 bits, since what is left of a long file may not fit an int; the
    // result is no larger than the block and can be narrowed.
    const auto wanted =
        static_cast<int> (juce::jmin (static_cast<juce::int64> (block.getNumSamples()), length - position));
    if (wanted <= 0)
        return 0;

    interleaved.resize (static_cast<size_t> (wanted * channels));
    // The length was fixed on opening, so fewer frames than that are a failure, not the end of the
    // stream.
    if (sf_readf_float (handle.get(), interleaved.data(), wanted) != wanted)
        return -1;

    for (int channel = 0; channel < channels; ++channel)
    {
        auto* samples = block.getWritePointer (channel);
        for (int i = 0; i < wanted; ++i)
            samples[i] = interleaved[static_cast<size_t> (i * channels + channel)];
    }

    position += wanted;
    return wanted;
}

// The first row with the extension decides, whatever its case. "take.wav" with 24 gives RF64 with
// 24-bit PCM, integer samples and the step down to WAV; without a depth it gives 32-bit float.
// error is written only when nothing is returned.
std::optional<OutputFormat> outputFormatFor (const juce::File& file, std::optional<int> bits, juce::String& error)
{
    const auto extension = file.getFileExtension().trimCharactersAtStart (".").toLowerCase();

    for (const auto& container : containers)
    {
        const auto named = std::any_of (container.extensions.begin(),
                                        container.extensions.end(),
                                        [&] (const char* e) { return e != nullptr && extension == e; });
        if (! named)
            continue;

        if (bits && ! container.defaultBits)
        {
            error = juce::String (container.name) + " files have no bit depth: leave out --bits";
            return std::nullopt;
        }

        // Ogg Vorbis arrives at 0 here, and the lines below do not use it.
        const auto depth = bits.value_or (container.defaultBits.value_or (0));
        if (bits && std::find (container.bits.begin(), container.bits.end(), depth) == container.bits.end())
        {
            error = juce::String (container.name) + " files take --bits " + depthsOf (container);
            return std::nullopt;
        }

        const auto isOgg = ! container.defaultBits;
        return OutputFormat{ container.format | (isOgg ? 0 : subformatFor (depth)),
                             ! isOgg && depth != 32,
                             container.wavUnder4GB };
    }

    error = "cannot tell what to write from the name " + file.getFileName() + ": end it in " + writableExtensions();
    return std::nullopt;
}

juce::String writableExtensions()
{
    juce::StringArray names;
    for (const auto& container : containers)
        names.add ("." + juce::String (container.extensions[0]));
    return names.joinIntoString (", ");
}

// Goes by the name alone, without touching the disk. No depth is passed, so only an unknown
// extension can fail.
bool isWritableAudioFile (const juce::File& file)
{
    juce::String unused;
    return outputFormatFor (file, std::nullopt, unused).has_value();
}

SoundFileWriter::SoundFileWriter (SoundFileHandle file, const OutputFormat& outputFormat, int numChannels) :
    handle (std::move (file)), format (outputFormat), channels (numChannels)
{
}

juce::String SoundFileWriter::create (const juce::File& path,
                                      const OutputFormat& format,
                                      int numChannels,
                                      double sampleRate,
                                      std::unique_ptr<SoundFileWriter>& writer)
{
    SF_INFO info{};
    info.samplerate = juce::roundToInt (sampleRate);
    info.channels = numChannels;
    info.format = format.libsndfileFormat;

    // Tested before opening, so a refused combination does not create or empty a file.
    if (! sf_format_check (&info))
        return "cannot write " + path.getFileName() + " in that format at " + juce::String (info.samplerate) + " Hz";

    SoundFileHandle file (sf_open (path.getFullPathName().toRawUTF8(), SFM_WRITE, &info));
    // A failed open leaves no handle to ask; with null, sf_strerror describes that failure.
    if (file == nullptr)
        return sf_strerror (nullptr);

    // Has to come before the first samples, after which libsndfile no longer changes this setting.
    if (format.wavUnder4GB)
        sf_command (file.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

    writer.reset (new SoundFileWriter (std::move (file), format, numChannels));
    return {};
}

// Integer files get values clipped by toInt32; other formats get the floats as they are, so peaks
// above 1.0 reach libsndfile intact. Success means that all frames were taken.
bool SoundFileWriter::write (const juce::AudioBuffer<float>& block)
{
    const auto frames = block.getNumSamples();
    const auto count = static_cast<size_t> (frames * channels);

    if (format.integerSamples)
    {
        interleavedInts.resize (count);
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < frames; ++i)
                interleavedInts[static_cast<size_t> (i * channels + channel)] = toInt32 (block.getSample (channel, i));

        return written (sf_writef_int (handle.get(), interleavedInts.data(), frames) == frames);
    }

    interleavedFloats.resize (count);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < frames; ++i)
            interleavedFloats[static_cast<size_t> (i * channels + channel)] = block.getSample (channel, i);

    return written (sf_writef_float (handle.get(), interleavedFloats.data(), frames) == frames);
}

// Copies the reason while the handle is open, so that error can still give it after close.
bool SoundFileWriter::written (bool allWritten)
{
    if (! allWritten)
        lastError = sf_strerror (handle.get());
    return allWritten;
}

// Closing completes the header, so a failure can first show here. release keeps the handle from
// being closed a second time, and the text comes from the status because no handle is left. Call
// it once, after the last write.
bool SoundFileWriter::close()
{
    const auto status = sf_close (handle.release());
    if (status != 0)
        lastError = sf_error_number (status);
    return status == 0;
}

juce::String SoundFileWriter::error() const { return lastError; }

} // namespace kv7render
