/*
 * Moves audio between files and planar float channels through libsndfile, which works on
 * interleaved frames, and picks the format word an output is written in. Reader and writer each
 * keep a slice of up to 16384 interleaved frames between calls, so small blocks are served from
 * memory. For the name "-" the bytes pass through a MemoryFile by way of the callbacks in
 * memoryIo. A writer is opened, written and closed in that order, and its output counts only once
 * close returns true. readAudioFile and writeAudioFile run the whole sequence over an AudioData.
 */
#include "tools/orvhost/AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Frames converted between interleaved and planar at a time.
constexpr std::size_t kSliceFrames = 16384;

// The largest sample an integer subtype takes without wrapping around. libsndfile scales full
// scale to the largest integer, and for 32 bits that product rounds up past it, so the last
// float below 1 is the limit there. Float subtypes take every value (0: no limit).
float clipLimitFor(int format)
{
    // The mask drops the container bits, so a 16-bit WAV and a 16-bit AIFF get the same limit. The
    // lossy subtypes land in the default branch and are limited to 1 as well.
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

// libsndfile's virtual file operations over a MemoryFile.
sf_count_t memoryLength(void* user)
{
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

// The position never goes below 0, but it may go past the end: memoryRead then returns 0, and
// memoryWrite grows the buffer up to there, with zero bytes in the gap.
sf_count_t memorySeek(sf_count_t offset, int whence, void* user)
{
    auto* m = static_cast<MemoryFile*>(user);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? m->position
                                              : static_cast<int64_t>(m->bytes.size());
    m->position = std::max<int64_t>(0, base + offset);
    return m->position;
}

sf_count_t memoryRead(void* to, sf_count_t count, void* user)
{
    auto* m = static_cast<MemoryFile*>(user);
    const int64_t size = static_cast<int64_t>(m->bytes.size());
    // Gives what is left when less than count remains: with 100 bytes held and the position at 90,
    // a request for 64 takes 10. At or past the end the difference is 0 or negative and the result
    // is 0, which libsndfile reads as the end of the file.
    const int64_t take = std::max<int64_t>(0, std::min<int64_t>(count, size - m->position));
    std::memcpy(to, m->bytes.data() + m->position, static_cast<std::size_t>(take));
    m->position += take;
    return take;
}

sf_count_t memoryWrite(const void* from, sf_count_t count, void* user)
{
    auto* m = static_cast<MemoryFile*>(user);
    const auto end = static_cast<std::size_t>(m->position + count);
    // The buffer only grows. When libsndfile seeks back to fill in the header, the write lands
    // inside the existing bytes and the samples behind it stay.
    if (end > m->bytes.size())
        m->bytes.resize(end);
    std::memcpy(m->bytes.data() + m->position, from, static_cast<std::size_t>(count));
    m->position += count;
    return count;
}

sf_count_t memoryTell(void* user)
{
    return static_cast<MemoryFile*>(user)->position;
}

SF_VIRTUAL_IO memoryIo = {memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};

// One write call may take only part of the bytes, as a pipe often does, so the loop goes on from
// where the last call stopped. An interrupted call is repeated; any other error, or a call that
// takes nothing, ends it with false.
bool writeAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t wrote = ::write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// A line of libsndfile's log such as "data : 2116800 (should be 29988)": the header's length
// above what the file holds.
std::string truncationIn(const std::string& log)
{
    std::size_t start = 0;
    while (start < log.size()) {
        // The last line may lack a newline: find then gives npos, min turns that into the log's
        // size, and start = size + 1 ends the loop.
        const std::size_t end = std::min(log.find('\n', start), log.size());
        const std::string line = log.substr(start, end - start);
        start = end + 1;
        const auto should = line.find("(should be ");
        const auto colon = line.find(':');
        if (should == std::string::npos || colon == std::string::npos || colon > should)
            continue;
        // For "data : 2116800 (should be 29988)" this reads 2116800 after the colon, and the next
        // line reads 29988, 11 characters past the opening bracket, which is the length of
        // "(should be ". As 2116800 is the larger, the line is returned.
        const double claimed = std::strtod(line.c_str() + colon + 1, nullptr);
        const double held = std::strtod(line.c_str() + should + 11, nullptr);
        // The chunk that holds the samples; the container's own length follows from it.
        const bool samples = line.rfind("data", 0) == 0 || line.rfind("SSND", 0) == 0;
        // A writer that streams to a pipe cannot know the length and puts the largest one there;
        // that promises nothing.
        constexpr double kStreamedLength = 2147483000.0;
        if (samples && claimed > held && claimed < kStreamedLength) {
            std::string trimmed = line;
            trimmed.erase(0, trimmed.find_first_not_of(' '));
            return trimmed;
        }
    }
    return {};
}

} // namespace

// The handle is closed in the destructor's body, before the members go: for the standard input
// libsndfile holds a raw pointer to the MemoryFile that memory owns.
AudioFileReader::~AudioFileReader()
{
    if (file)
        sf_close(static_cast<SNDFILE*>(file));
}

bool AudioFileReader::open(const std::string& path, std::string& error)
{
    SF_INFO info{};
    SNDFILE* handle = nullptr;
    if (path == "-") {
        memory = std::make_unique<MemoryFile>();
        char buffer[65536];
        // libsndfile needs to seek and to know the length, which a pipe allows neither of, so
        // everything up to the end of the input is collected first. Only a read of 0 bytes ends
        // the loop normally.
        for (ssize_t got; (got = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = std::string("cannot read the standard input: ") + std::strerror(errno);
                return false;
            }
            memory->bytes.insert(memory->bytes.end(), buffer, buffer + got);
        }
        handle = sf_open_virtual(&memoryIo, SFM_READ, &info, memory.get());
    } else {
        handle = sf_open(path.c_str(), SFM_READ, &info);
    }
    const std::string shown = path == "-" ? "the standard input" : path;
    if (!handle) {
        // With no handle to ask, libsndfile reports the error of the last failed open for a null
        // argument.
        error = "cannot read audio file " + shown + ": " + sf_strerror(nullptr);
        return false;
    }
    char log[16384] = {};
    // The log is written while the header is parsed, so it is complete as soon as the file is
    // open.
    sf_command(handle, SFC_GET_LOG_INFO, log, sizeof log);
    truncationLine = truncationIn(log);
    texts.clear();
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind)
        if (const char* text = sf_get_string(handle, kind); text != nullptr && text[0] != 0)
            texts.emplace_back(kind, text);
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

// Hands out frames from the current slice and reads a new one only when it is used up. With blocks
// of 512 frames one call to libsndfile serves 32 reads. A request may span two slices, so fewer
// frames than asked for come back only at the end of the file or on a read error.
int AudioFileReader::read(float* const* channels, int frames)
{
    if (!file || frames < 1)
        return 0;
    int done = 0;
    while (done < frames) {
        // Both counters start at 0, so the first call lands here and fills the slice. After the
        // end they are both 0 again, and a further call tries once more and returns 0.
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
            // Frame f of channel c sits at (slicePosition + f) * channelCount + c. In stereo with
            // slicePosition 100, the right channel starts at index 201 and goes on in steps of 2.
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

bool AudioFileWriter::open(const std::string& outputPath, int sampleRate, int channels, int format, std::string& error,
                           const AudioStrings& strings)
{
    // Lets a writer be used again: an output still open from an earlier open is dropped here, not
    // committed.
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
    // Four channels: the extensible WAV, which carries their speakers.
    const bool quad = channels == 4 && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
    // Only the container bits are exchanged, and the subtype chosen above stays. This comes after
    // the format checks, which therefore see the plain WAV.
    if (quad)
        info.format = (info.format & ~SF_FORMAT_TYPEMASK) | SF_FORMAT_WAVEX;
    SNDFILE* handle = nullptr;
    if (outputPath == "-") {
        memory = std::make_unique<MemoryFile>();
        handle = sf_open_virtual(&memoryIo, SFM_WRITE, &info, memory.get());
    } else {
        const int fd = output.open(outputPath, error);
        if (fd < 0)
            return false;
        // SF_FALSE leaves the descriptor open when libsndfile closes its handle, since it belongs
        // to output, which still has to commit or discard the file.
        handle = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    }
    if (!handle) {
        error = "cannot write audio file " + outputPath + ": " + sf_strerror(nullptr);
        output.discard();
        memory.reset();
        return false;
    }
    if (quad) {
        int map[4] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
        // The map has to be set before the first samples, because it goes into the header in front
        // of them.
        sf_command(handle, SFC_SET_CHANNEL_MAP_INFO, map, sizeof map);
    }
    // A string the format does not hold is refused by libsndfile and left out.
    for (const auto& [kind, text] : strings)
        sf_set_string(handle, kind, text.c_str());
    file = handle;
    channelCount = channels;
    path = outputPath;
    failed = false;
    interleaved.resize(kSliceFrames * static_cast<std::size_t>(channelCount));
    pendingFrames = 0;
    // Taken from info.format and not from the argument, since the fallback above may have turned
    // the requested subtype into another one.
    clipLimit = clipLimitFor(info.format);
    clipped = 0;
    loudest = 0.0f;
    return true;
}

// Interleaves the block behind the pending frames and sends the slice on when it is full, so one
// call may flush several times or not at all. A failed flush stays recorded in failed, and every
// later call returns false as well.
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
        // Clipping is done on the interleaved copy, so the caller's channels are not altered. The
        // peak is taken before the limit is applied; for float formats clipLimit is 0, and neither
        // peak nor count is kept.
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

// The pending count goes back to 0 even when the write fails. Without that, write would find no
// room in the slice and its loop would not advance.
void AudioFileWriter::flush()
{
    if (file && pendingFrames > 0 &&
        sf_writef_float(static_cast<SNDFILE*>(file), interleaved.data(), pendingFrames) != pendingFrames)
        failed = true;
    pendingFrames = 0;
}

// The order matters: the pending frames go first, then sf_close completes the header, and only
// then are the bytes copied to the standard output or the temporary file put in place. The path
// and the clipping figures are kept, so clipReport can be called afterwards.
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
    if (memory) {
        const bool copied = !failed && writeAll(STDOUT_FILENO, memory->bytes.data(), memory->bytes.size());
        memory.reset();
        if (!copied)
            error = "could not write all of the audio to the standard output";
        return copied;
    }
    if (failed) {
        output.discard();
        error = "could not write all of " + path + "; the old file is as it was";
        return false;
    }
    return output.commit(error);
}

void AudioFileWriter::discard()
{
    // The handle is closed before memory is released, because closing may still write the header
    // through the callbacks. With nothing open there is no handle to close, so open and the
    // destructor can call this at any time.
    if (file) {
        sf_close(static_cast<SNDFILE*>(file));
        file = nullptr;
    }
    memory.reset();
    output.discard();
}

std::string AudioFileWriter::clipReport() const
{
    if (clipped == 0)
        return {};
    char text[64];
    // A loudest magnitude of 1.5 gives 20 * log10(1.5), shown as +3.5 dBFS. The early return above
    // keeps the logarithm away from a peak of 0.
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
    // The header's frame count serves only to reserve room. The length of the channels comes from
    // what the loop below really reads, so a file that holds less gives shorter channels.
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

// The length is taken from the first channel, so every other channel must hold at least as many
// frames.
bool writeAudioFile(const std::string& path, const AudioData& audio, std::string& error)
{
    AudioFileWriter writer;
    const int channels = static_cast<int>(audio.channels.size());
    if (!writer.open(path, audio.sampleRate, channels, audio.format, error))
        return false;
    const std::size_t frames = audio.frames();
    std::vector<const float*> pointers(audio.channels.size());
    for (std::size_t start = 0; start < frames; start += kSliceFrames) {
        // The last slice takes the rest: 40000 frames go out as 16384, 16384 and 7232.
        const int slice = static_cast<int>(std::min(kSliceFrames, frames - start));
        for (std::size_t c = 0; c < audio.channels.size(); ++c)
            pointers[c] = audio.channels[c].data() + start;
        // The result is not needed here, because the writer remembers a failure and close reports
        // it.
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
    // Without a dot, find_last_of gives npos, adding 1 wraps it to 0, and the whole path is taken
    // as the extension. An unknown extension ends up as a float WAV.
    std::string extension = path.substr(path.find_last_of('.') + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (extension == "flac")
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    if (extension == "aif" || extension == "aiff")
        return SF_FORMAT_AIFF | SF_FORMAT_PCM_24;
    return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}

namespace {

struct ContainerName {
    const char* name;
    int format;  // container, with the subtype of a lossy coding
    bool lossy;  // takes no --bits
    bool floats; // holds float samples
};

// Names of the same format must stand next to each other, since outputFormatNames leaves out a
// repeat by comparing with the entry just before.
constexpr ContainerName kContainers[] = {
    {"wav", SF_FORMAT_WAV, false, true},
    {"w64", SF_FORMAT_W64, false, true},
    {"flac", SF_FORMAT_FLAC, false, false},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true, false},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, true, false},
    {"aiff", SF_FORMAT_AIFF, false, true},
    {"aif", SF_FORMAT_AIFF, false, true},
    {"caf", SF_FORMAT_CAF, false, true},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true, false},
};

// The name is taken by value so that it can be lowered in place: "WAV" and "wav" find the same
// entry. The pointer returned refers to the static table and stays valid.
const ContainerName* containerNamed(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const ContainerName& c : kContainers)
        if (name == c.name)
            return &c;
    return nullptr;
}

// Asks libsndfile about container, subtype and channel count together. The rate is a fixed 48000,
// so the answer says nothing about the rate of the file to come.
bool writable(int format, int channels)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = format;
    return sf_format_check(&info) != 0;
}

} // namespace

std::string outputFormatNames()
{
    std::string names;
    int previous = 0;
    for (const ContainerName& c : kContainers) {
        // Another name of the same format (aif) is taken but not listed.
        if (c.format != previous && writable(c.lossy ? c.format : c.format | SF_FORMAT_PCM_16, 2))
            names += (names.empty() ? "" : ", ") + std::string(c.name);
        previous = c.format;
    }
    return names;
}

OutputFormatChoice chooseOutputFormat(const std::string& path, const std::optional<std::string>& formatName,
                                      const std::optional<std::string>& bits, int inputFormat, int channels)
{
    OutputFormatChoice choice;
    const ContainerName* container = nullptr;
    if (formatName) {
        container = containerNamed(*formatName);
        if (!container) {
            choice.error = "--format takes one of " + outputFormatNames() + ", not " + *formatName;
            return choice;
        }
    } else if (path == "-") {
        container = containerNamed("wav");
    } else {
        // The directories are cut off first, so that a dot in one of them is not taken for an
        // extension: "takes.v2/mix" has none and gives the error below.
        const std::string file = path.substr(path.find_last_of('/') + 1);
        const auto dot = file.find_last_of('.');
        container = dot == std::string::npos ? nullptr : containerNamed(file.substr(dot + 1));
        if (!container) {
            choice.error = "cannot tell the format of " + path + " from its name: end it in one of " +
                           outputFormatNames() + " or give --format";
            return choice;
        }
    }
    const std::string name = container->name;
    // Stays 0 for a lossy container, whose format word already holds the subtype, so that
    // combining the two below changes nothing.
    int subtype = 0;
    if (container->lossy) {
        if (bits) {
            choice.error = "--bits does not apply to " + name + ", which is coded lossily";
            return choice;
        }
    } else if (bits) {
        const struct {
            const char* text;
            int subtype;
        } sizes[] = {{"16", SF_FORMAT_PCM_16},
                     {"24", SF_FORMAT_PCM_24},
                     {"32", SF_FORMAT_PCM_32},
                     {"float", SF_FORMAT_FLOAT}};
        for (const auto& size : sizes)
            if (*bits == size.text)
                subtype = size.subtype;
        // None of the four subtypes is 0, so 0 here means that no text matched. The comparison is
        // exact: "Float" is refused.
        if (subtype == 0) {
            choice.error = "--bits takes 16, 24, 32 or float, not " + *bits;
            return choice;
        }
        if (subtype == SF_FORMAT_FLOAT && !container->floats) {
            choice.error = "--bits float does not suit " + name + ", which holds no float samples";
            return choice;
        }
    } else {
        // Without --bits the input's subtype is kept if it can be: a 16-bit FLAC becomes a 16-bit
        // WAV. A Vorbis subtype does not fit a WAV, so that input is written as float there and at
        // 24 bits in a FLAC.
        subtype = inputFormat & SF_FORMAT_SUBMASK;
        const bool floats = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
        if (floats && !container->floats) {
            choice.note = name + " holds no float samples: written at 24 bits";
            subtype = SF_FORMAT_PCM_24;
        } else if (!writable(container->format | subtype, channels)) {
            // A lossy or packed input: float where the container takes it, else 24 bits.
            subtype = container->floats ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24;
        }
    }
    const int format = container->format | subtype;
    // The last word for every path above: a combination asked for by --bits, or one with too many
    // channels for the container, is refused here, and choice.format stays 0.
    if (!writable(format, channels)) {
        choice.error = "libsndfile cannot write " + name + (bits ? " at " + *bits + " bits" : std::string()) +
                       " with " + std::to_string(channels) + " channels";
        return choice;
    }
    choice.format = format;
    return choice;
}
