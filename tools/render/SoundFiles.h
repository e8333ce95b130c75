// Audio files in and out of kv7-render, through libsndfile: WAV (also
// WAVE_FORMAT_EXTENSIBLE, and RF64 once a file outgrows 4 GB), W64, AIFF,
// FLAC and Ogg Vorbis, read and written a block at a time.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>

struct sf_private_tag;

namespace kv7render
{

// The rates the pedal is made for; files outside them are refused.
constexpr double lowestSampleRate = 22050.0;
constexpr double highestSampleRate = 192000.0;

struct SoundFileCloser
{
    void operator() (sf_private_tag* file) const;
};

using SoundFileHandle = std::unique_ptr<sf_private_tag, SoundFileCloser>;

class SoundFileReader
{
public:
    // Opens a file the pedal can play (mono or stereo, at a rate it is made
    // for); on failure returns the reason, naming the file.
    static juce::String open (const juce::File& file, std::unique_ptr<SoundFileReader>& reader);

    const juce::File& file() const { return source; }
    int numChannels() const { return channels; }
    double sampleRate() const { return rate; }
    juce::int64 lengthInSamples() const { return length; }

    // Fills the start of `block` with the next samples and returns how many:
    // fewer than it holds only at the end of the file, -1 when the file ends
    // early or cannot be read.
    int read (juce::AudioBuffer<float>& block);

private:
    SoundFileReader (const juce::File& source, SoundFileHandle, int channels, double rate, juce::int64 length);

    juce::File source;
    SoundFileHandle handle;
    int channels;
    double rate;
    juce::int64 length;
    juce::int64 position = 0;
    std::vector<float> interleaved;
};

// What a file is written as: the format its name's extension names, at the
// depth `--bits` asks for where that format has a choice.
struct OutputFormat
{
    int libsndfileFormat = 0;
    bool integerSamples = false; // so samples beyond full scale clip
    bool wavUnder4GB = false;    // RF64 only once the file needs it
};

// The format for `file`, given the `--bits` asked for (none: the format's
// own default), or the reason there is none.
std::optional<OutputFormat> outputFormatFor (const juce::File& file, std::optional<int> bits, juce::String& error);

// The extensions that name the formats kv7-render writes, one for each:
// ".wav, .rf64, ...".
juce::String writableExtensions();

// Whether kv7-render writes the format the file's name says: the files of a
// folder it renders.
bool isWritableAudioFile (const juce::File& file);

class SoundFileWriter
{
public:
    // Creates `file` (any existing one is replaced); on failure returns the
    // reason, which leaves naming the file to the caller.
    static juce::String create (const juce::File& file,
                                const OutputFormat& format,
                                int numChannels,
                                double sampleRate,
                                std::unique_ptr<SoundFileWriter>& writer);

    // False when the samples could not all be written (a full disk).
    bool write (const juce::AudioBuffer<float>& block);

    // Finishes the file's header; false when that failed.
    bool close();

    // Why the last write failed, as the system said it.
    juce::String error() const;

private:
    SoundFileWriter (SoundFileHandle, const OutputFormat&, int numChannels);

    // Notes the system's reason when not all was written.
    bool written (bool allWritten);

    SoundFileHandle handle;
    juce::String lastError;
    OutputFormat format;
    int channels;
    std::vector<float> interleavedFloats;
    std::vector<int> interleavedInts;
};

} // namespace kv7render
