#include "tools/orvhost/AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>

namespace {

// Frames converted between interleaved and planar at a time.
constexpr std::size_t kSliceFrames = 16384;

} // namespace

bool readAudioFile(const std::string& path, AudioData& audio, std::string& error)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = "cannot read audio file " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        error = "audio file " + path + " has no channels";
        return false;
    }
    // Keep float samples unclipped and integers scaled to -1..1.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    audio.channels.assign(info.channels, {});
    if (info.frames > 0 && info.frames < (sf_count_t{1} << 31)) {
        for (auto& channel : audio.channels)
            channel.reserve(static_cast<std::size_t>(info.frames));
    }
    // A slice at a time: the interleaved frames never exist in full next to the channels.
    std::vector<float> interleaved(kSliceFrames * static_cast<std::size_t>(info.channels));
    for (;;) {
        const sf_count_t read = sf_readf_float(file, interleaved.data(), static_cast<sf_count_t>(kSliceFrames));
        if (read <= 0)
            break;
        for (int c = 0; c < info.channels; ++c) {
            auto& channel = audio.channels[c];
            for (sf_count_t f = 0; f < read; ++f)
                channel.push_back(interleaved[static_cast<std::size_t>(f) * info.channels + c]);
        }
    }
    sf_close(file);
    return true;
}

bool writeAudioFile(const std::string& path, const AudioData& audio, std::string& error)
{
    SF_INFO info{};
    info.samplerate = audio.sampleRate;
    info.channels = static_cast<int>(audio.channels.size());
    info.format = audio.format ? audio.format : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    if (!sf_format_check(&info)) {
        // Keep the container, fall back to a subtype every container takes.
        info.format = (info.format & SF_FORMAT_TYPEMASK) | SF_FORMAT_PCM_24;
        if (!sf_format_check(&info))
            info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    }
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = "cannot write audio file " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    const std::size_t frames = audio.frames();
    std::vector<float> interleaved(kSliceFrames * static_cast<std::size_t>(info.channels));
    sf_count_t written = 0;
    for (std::size_t start = 0; start < frames; start += kSliceFrames) {
        const std::size_t slice = std::min(kSliceFrames, frames - start);
        for (std::size_t f = 0; f < slice; ++f)
            for (int c = 0; c < info.channels; ++c)
                interleaved[f * info.channels + c] = audio.channels[c][start + f];
        written += sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(slice));
    }
    sf_close(file);
    if (written != static_cast<sf_count_t>(frames)) {
        error = "could not write all of " + path;
        return false;
    }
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
