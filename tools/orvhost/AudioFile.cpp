#include "tools/orvhost/AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

// Frames converted between interleaved and planar at a time.
constexpr std::size_t kSliceFrames = 16384;

// The largest sample an integer subtype takes without wrapping around. libsndfile scales full
// scale to the largest integer, and for 32 bits that product rounds up past it, so the last
// float below 1 is the limit there. Float subtypes take every value (0: no limit).
float clipLimitFor(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return 0.0f;
    case SF_FORMAT_PCM_32:
        return std::nextafter(1.0f, 0.0f);
    default:
        return 1.0f;
    }
}

} // namespace

AudioFileReader::~AudioFileReader()
{
    if (file)
        sf_close(static_cast<SNDFILE*>(file));
}

bool AudioFileReader::open(const std::string& path, std::string& error)
{
    SF_INFO info{};
    SNDFILE* handle = sf_open(path.c_str(), SFM_READ, &info);
    if (!handle) {
        error = "cannot read audio file " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(handle);
        error = "audio file " + path + " has no channels";
        return false;
    }
    // Keep float samples unclipped and integers scaled to -1..1.
    sf_command(handle, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    file = handle;
    rate = info.samplerate;
    formatWord = info.format;
    channelCount = info.channels;
    frameCount = info.frames > 0 ? static_cast<std::size_t>(info.frames) : 0;
    return true;
}

int AudioFileReader::read(float* const* channels, int frames)
{
    if (!file || frames < 1)
        return 0;
    int done = 0;
    while (done < frames) {
        if (slicePosition == sliceFrames) {
            interleaved.resize(kSliceFrames * static_cast<std::size_t>(channelCount));
            const sf_count_t got =
                sf_readf_float(static_cast<SNDFILE*>(file), interleaved.data(), static_cast<sf_count_t>(kSliceFrames));
            sliceFrames = got > 0 ? static_cast<int>(got) : 0;
            slicePosition = 0;
            if (sliceFrames == 0)
                break;
        }
        const int take = std::min(frames - done, sliceFrames - slicePosition);
        for (int c = 0; c < channelCount; ++c) {
            const float* from = interleaved.data() + static_cast<std::size_t>(slicePosition) * channelCount + c;
            for (int f = 0; f < take; ++f)
                channels[c][done + f] = from[static_cast<std::size_t>(f) * channelCount];
        }
        slicePosition += take;
        done += take;
    }
    return done;
}

AudioFileWriter::~AudioFileWriter()
{
    discard();
}

bool AudioFileWriter::open(const std::string& outputPath, int sampleRate, int channels, int format, std::string& error)
{
    discard();
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format ? format : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    if (!sf_format_check(&info)) {
        // Keep the container, fall back to a subtype every container takes.
        info.format = (info.format & SF_FORMAT_TYPEMASK) | SF_FORMAT_PCM_24;
        if (!sf_format_check(&info))
            info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    }
    const int fd = output.open(outputPath, error);
    if (fd < 0)
        return false;
    SNDFILE* handle = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!handle) {
        error = "cannot write audio file " + outputPath + ": " + sf_strerror(nullptr);
        output.discard();
        return false;
    }
    file = handle;
    channelCount = channels;
    path = outputPath;
    failed = false;
    interleaved.resize(kSliceFrames * static_cast<std::size_t>(channelCount));
    pendingFrames = 0;
    clipLimit = clipLimitFor(info.format);
    clipped = 0;
    loudest = 0.0f;
    return true;
}

bool AudioFileWriter::write(const float* const* channels, int frames)
{
    if (!file)
        return false;
    for (int done = 0; done < frames;) {
        const int take = std::min(frames - done, static_cast<int>(kSliceFrames) - pendingFrames);
        float* to = interleaved.data() + static_cast<std::size_t>(pendingFrames) * channelCount;
        for (int f = 0; f < take; ++f)
            for (int c = 0; c < channelCount; ++c)
                to[static_cast<std::size_t>(f) * channelCount + c] = channels[c][done + f];
        if (clipLimit > 0.0f) {
            for (std::size_t i = 0, n = static_cast<std::size_t>(take) * channelCount; i < n; ++i) {
                const float magnitude = std::fabs(to[i]);
                loudest = std::max(loudest, magnitude);
                if (magnitude > clipLimit) {
                    to[i] = std::copysign(clipLimit, to[i]);
                    ++clipped;
                }
            }
        }
        pendingFrames += take;
        done += take;
        if (pendingFrames == static_cast<int>(kSliceFrames))
            flush();
    }
    return !failed;
}

void AudioFileWriter::flush()
{
    if (file && pendingFrames > 0 &&
        sf_writef_float(static_cast<SNDFILE*>(file), interleaved.data(), pendingFrames) != pendingFrames)
        failed = true;
    pendingFrames = 0;
}

bool AudioFileWriter::close(std::string& error)
{
    if (!file) {
        error = "nothing was written to " + path;
        return false;
    }
    flush();
    // The header is written when the file closes; a full disk can refuse it too.
    if (sf_close(static_cast<SNDFILE*>(file)) != 0)
        failed = true;
    file = nullptr;
    if (failed) {
        output.discard();
        error = "could not write all of " + path + "; the old file is as it was";
        return false;
    }
    return output.commit(error);
}

void AudioFileWriter::discard()
{
    if (file) {
        sf_close(static_cast<SNDFILE*>(file));
        file = nullptr;
    }
    output.discard();
}

std::string AudioFileWriter::clipReport() const
{
    if (clipped == 0)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, " (peak %+.1f dBFS)", 20.0 * std::log10(static_cast<double>(loudest)));
    return std::to_string(clipped) + (clipped == 1 ? " sample" : " samples") + " clipped at full scale in " + path +
           text;
}

bool readAudioFile(const std::string& path, AudioData& audio, std::string& error)
{
    AudioFileReader reader;
    if (!reader.open(path, error))
        return false;
    audio.sampleRate = reader.sampleRate();
    audio.format = reader.format();
    audio.channels.assign(reader.channels(), {});
    for (auto& channel : audio.channels)
        channel.reserve(reader.frames());
    std::vector<std::vector<float>> slice(audio.channels.size(), std::vector<float>(kSliceFrames));
    std::vector<float*> pointers;
    for (auto& channel : slice)
        pointers.push_back(channel.data());
    while (const int got = reader.read(pointers.data(), static_cast<int>(kSliceFrames))) {
        for (std::size_t c = 0; c < audio.channels.size(); ++c)
            audio.channels[c].insert(audio.channels[c].end(), slice[c].begin(), slice[c].begin() + got);
    }
    return true;
}

bool writeAudioFile(const std::string& path, const AudioData& audio, std::string& error)
{
    AudioFileWriter writer;
    const int channels = static_cast<int>(audio.channels.size());
    if (!writer.open(path, audio.sampleRate, channels, audio.format, error))
        return false;
    const std::size_t frames = audio.frames();
    std::vector<const float*> pointers(audio.channels.size());
    for (std::size_t start = 0; start < frames; start += kSliceFrames) {
        const int slice = static_cast<int>(std::min(kSliceFrames, frames - start));
        for (std::size_t c = 0; c < audio.channels.size(); ++c)
            pointers[c] = audio.channels[c].data() + start;
        writer.write(pointers.data(), slice);
    }
    if (!writer.close(error))
        return false;
    if (const std::string report = writer.clipReport(); !report.empty())
        std::fprintf(stderr, "orvhost: %s\n", report.c_str());
    return true;
}

int formatForExtension(const std::string& path)
{
    std::string extension = path.substr(path.find_last_of('.') + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (extension == "flac")
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    if (extension == "aif" || extension == "aiff")
        return SF_FORMAT_AIFF | SF_FORMAT_PCM_24;
    return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}
