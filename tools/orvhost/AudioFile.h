#pragma once
// Audio files through libsndfile: read into planar float channels, write in a given format.

#include <string>
#include <vector>

struct AudioData {
    int sampleRate = 44100;
    int format = 0; // libsndfile's format word (major format | subtype)
    std::vector<std::vector<float>> channels;

    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Reads the whole file; on failure returns false and sets error.
bool readAudioFile(const std::string& path, AudioData& audio, std::string& error);
// Writes the channels in audio.format (a 16-bit WAV when it is 0).
bool writeAudioFile(const std::string& path, const AudioData& audio, std::string& error);
// The format word for a file name's extension (.wav float, .flac 24-bit, .aiff 24-bit).
int formatForExtension(const std::string& path);
