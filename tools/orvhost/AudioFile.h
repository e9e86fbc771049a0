#pragma once
// Audio files through libsndfile: read into planar float channels, write in a given format.
// The name "-" is the standard input or output: read whole into memory, or written to memory and
// copied out once complete, so that every format libsndfile knows goes through a pipe.

#include "tools/orvhost/OutputFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A file's text fields (libsndfile's string kinds: title, artist and the rest) and their texts.
using AudioStrings = std::vector<std::pair<int, std::string>>;

// The bytes of a file held in memory, with a position, for libsndfile's virtual input and output.
struct MemoryFile {
    std::vector<char> bytes;
    int64_t position = 0;
};

struct AudioData {
    int sampleRate = 44100;
    int format = 0; // libsndfile's format word (major format | subtype)
    std::vector<std::vector<float>> channels;

    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// A file read a block at a time into planar float channels; the file itself is read in
// slices of many blocks, so that a render does not make a system call per block.
class AudioFileReader {
public:
    AudioFileReader() = default;
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;
    ~AudioFileReader();

    bool open(const std::string& path, std::string& error);
    int sampleRate() const { return rate; }
    int format() const { return formatWord; }
    int channels() const { return channelCount; }
    std::size_t frames() const { return frameCount; }
    // Up to `frames` frames into one array per channel; the number read, 0 at the end.
    int read(float* const* channels, int frames);
    // The line of libsndfile's log that reports a header promising more than the file holds
    // ("data : 2116800 (should be 29988)"), or empty.
    const std::string& truncation() const { return truncationLine; }
    const AudioStrings& strings() const { return texts; }

private:
    void* file = nullptr;
    std::unique_ptr<MemoryFile> memory; // the standard input, read whole
    std::string truncationLine;
    AudioStrings texts;
    int rate = 0;
    int formatWord = 0;
    int channelCount = 0;
    std::size_t frameCount = 0;
    std::vector<float> interleaved;
    int sliceFrames = 0;
    int slicePosition = 0;
};

// A file written a block at a time from planar float channels, in slices of many blocks, to a
// temporary file that replaces the target only when close succeeds. Integer formats cannot hold
// more than full scale, so samples beyond it are clipped there (libsndfile would wrap them
// around) and counted.
class AudioFileWriter {
public:
    AudioFileWriter() = default;
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;
    // A writer not closed is discarded: the target stays as it was.
    ~AudioFileWriter();

    // format as in AudioData (a 16-bit WAV when it is 0); a subtype the container does not
    // take falls back to one it does.
    // Four channels in a WAV go as an extensible WAV with the quad channel mask; strings are
    // kept where the format holds them.
    bool open(const std::string& path, int sampleRate, int channels, int format, std::string& error,
              const AudioStrings& strings = {});
    bool write(const float* const* channels, int frames);
    // Writes what is left and puts the file in place; false when anything could not be
    // written, and then the target is as it was.
    bool close(std::string& error);
    // Drops what was written; the target stays as it was.
    void discard();

    int64_t clippedSamples() const { return clipped; }
    // The largest magnitude handed to an integer format, before clipping.
    float peak() const { return loudest; }
    // "N samples clipped in PATH (peak +X.X dBFS)", or empty when nothing was clipped.
    std::string clipReport() const;

private:
    void flush();

    void* file = nullptr;
    OutputFile output;
    std::unique_ptr<MemoryFile> memory; // for the standard output
    int channelCount = 0;
    bool failed = false;
    std::string path;
    std::vector<float> interleaved;
    int pendingFrames = 0;
    float clipLimit = 0.0f; // 0 for float formats, which take any value
    int64_t clipped = 0;
    float loudest = 0.0f;
};

// Reads the whole file; on failure returns false and sets error.
bool readAudioFile(const std::string& path, AudioData& audio, std::string& error);
// Writes the channels in audio.format (a 16-bit WAV when it is 0), and reports clipping on the
// standard error.
bool writeAudioFile(const std::string& path, const AudioData& audio, std::string& error);
// The format word for a file name's extension (.wav float, .flac 24-bit, .aiff 24-bit).
int formatForExtension(const std::string& path);

// The format an output is written in: the container from --format or else the name's extension
// (a WAV for "-"), the sample format from --bits or else the input's where the container takes
// it. 0 with a usage message in error when libsndfile cannot write it; note says what was
// changed on the way (float samples to a container that holds none).
struct OutputFormatChoice {
    int format = 0;
    std::string error;
    std::string note;
};
OutputFormatChoice chooseOutputFormat(const std::string& path, const std::optional<std::string>& formatName,
                                      const std::optional<std::string>& bits, int inputFormat, int channels);
// The names --format takes, for messages: "wav, w64, ...".
std::string outputFormatNames();
