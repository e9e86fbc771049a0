/*
 * Runs shell commands and captures what they print, turns Turtle files into ports and presets, and
 * reads, writes, generates and compares audio. A description starts as the N-Triples text sordi
 * prints; triplesOf splits it into triples, and readDescription gathers these in one map by
 * subject and predicate before it picks out the plug-ins and presets. Commands started here go
 * through run, which leaves a command's failure in exitCode for the caller to judge. A failed
 * sordi run, an unknown preset label or an audio file that does not open throws std::runtime_error
 * instead.
 */
#include "tests/lv2/Lv2TestSupport.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace lv2test {

namespace {

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Cuts after the last # or /, so ".../lv2core#AudioPort" gives "AudioPort"; text with neither
// comes back whole.
std::string localName(const std::string& uri)
{
    const auto cut = uri.find_last_of("#/");
    return cut == std::string::npos ? uri : uri.substr(cut + 1);
}

struct Triple {
    std::string subject;
    std::string predicate;
    std::string object; // a URI or blank node as written, a literal's text unquoted
};

// N-Triples as sordi writes them: one statement a line, literals without escapes of ours.
std::vector<Triple> triplesOf(const fs::path& file)
{
    // The second argument is the base URI, against which sordi resolves the file's relative
    // references. Both are quoted because the line passes through a shell.
    const RunResult result =
        run("sordi -o ntriples " + quoted(file.string()) + " " + quoted("file://" + file.string()));
    if (result.exitCode != 0)
        throw std::runtime_error("sordi failed on " + file.string() + ": " + result.err);
    std::vector<Triple> triples;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        Triple t;
        // Only the first two spaces separate fields, so spaces inside a literal stay in the
        // object. In `<urn:a> <urn:p> "x" .` they stand at 7 and 15: the predicate is the 5
        // characters from 9, its brackets left out, and the object is the 3 from 16, with the
        // closing " ." dropped.
        std::size_t a = line.find(' ');
        std::size_t b = line.find(' ', a + 1);
        t.subject = line.substr(0, a);
        t.predicate = line.substr(a + 2, b - a - 3);
        std::string object = line.substr(b + 1, line.size() - b - 3);
        if (!object.empty() && object[0] == '"') {
            std::string literal;
            // Stops at the first quote that is not escaped, which drops a datatype or language
            // tag: "0.5"^^<...> leaves 0.5, ready for std::stof.
            for (std::size_t i = 1; i < object.size() && object[i] != '"'; ++i) {
                if (object[i] == '\\' && i + 1 < object.size()) {
                    const char escaped = object[++i];
                    literal += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
                } else {
                    literal += object[i];
                }
            }
            object = literal;
        } else if (!object.empty() && object[0] == '<')
            object = object.substr(1, object.size() - 2);
        t.object = object;
        // A blank node has no brackets and keeps its "_:" prefix, by which readDescription
        // recognises it.
        if (t.subject[0] == '<')
            t.subject = t.subject.substr(1, t.subject.size() - 2);
        triples.push_back(t);
    }
    return triples;
}

} // namespace

fs::path bundleDir()
{
    return SONAVILLA_LV2_BUNDLE;
}
fs::path lv2PathDir()
{
    return bundleDir().parent_path();
}
fs::path orvhostPath()
{
    return ORVHOST_PATH;
}
fs::path nativeLibrary()
{
    return SONAVILLA_LIBRARY;
}

// Makes the text one shell word. Nothing can be escaped inside single quotes, so each quote in the
// text closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The LV2_PATH assignment goes in front of the command and the stderr redirection behind it, so
// pass one simple command: in a pipeline or list they would apply to different parts.
RunResult run(const std::string& command)
{
    char errPath[] = "/tmp/lv2test-stderr-XXXXXX";
    // mkstemp creates the file under a unique name, so parallel runs don't share one. The
    // descriptor is closed at once because the shell opens the file again by name.
    const int errFile = ::mkstemp(errPath);
    ::close(errFile);
    const std::string full = "LV2_PATH=" + quoted(lv2PathDir().string()) + " " + command + " 2>" + errPath;
    RunResult result;
    if (FILE* pipe = ::popen(full.c_str(), "r")) {
        char buffer[4096];
        // Reads to the end of the output before pclose, so a command that prints more than the
        // pipe holds can still finish.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            result.out.append(buffer, n);
        const int status = ::pclose(pipe);
        // A shell ended by a signal gives -1, the same value exitCode keeps when popen fails.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Read only after pclose has waited for the shell, when the command's error text is complete.
    result.err = slurp(errPath);
    fs::remove(errPath);
    return result;
}

// Returns the first match in URI order. The reference points into this object's presets, so keep
// the Description alive while using it; calling this on a temporary would leave the reference
// dangling.
const Preset& Description::preset(const std::string& label) const
{
    for (const Preset& p : presets) {
        if (p.label == label)
            return p;
    }
    throw std::runtime_error("no preset " + label);
}

Description readDescription()
{
    return readDescription({bundleDir() / "manifest.ttl", bundleDir() / "sonavilla.ttl", bundleDir() / "presets.ttl"});
}

// Works in two passes: all files are merged first, then the nodes are searched, so a plug-in or
// preset may have its statements spread over several files.
Description readDescription(const std::vector<fs::path>& files)
{
    constexpr const char* lv2 = "http://lv2plug.in/ns/lv2core#";
    Description description;
    // Must stay a std::map. The loop below walks it while first() and the [] lookups may insert
    // empty entries, and insertion leaves a map's iterators and references valid. Its sorted keys
    // also put the presets in URI order.
    std::map<std::string, std::map<std::string, std::vector<std::string>>> nodes; // subject, predicate
    // Blank node labels are the file's own: sordi names them b1, b2 ... in every file, so they
    // are told apart by the file they come from.
    for (std::size_t f = 0; f < files.size(); ++f) {
        const std::string scope = "_:f" + std::to_string(f) + "-";
        // "_:b1" in the second file becomes "_:f1-b1", while URIs pass unchanged, so statements
        // about the same URI from different files meet in one node.
        auto scoped = [&](const std::string& node) { return node.rfind("_:", 0) == 0 ? scope + node.substr(2) : node; };
        for (const Triple& t : triplesOf(files[f]))
            nodes[scoped(t.subject)][t.predicate].push_back(scoped(t.object));
    }
    // Gives the first value, or an empty string when the statement is absent; the callers below
    // take empty to mean not stated.
    auto first = [&](const std::string& subject, const std::string& predicate) -> std::string {
        const auto& values = nodes[subject][predicate];
        return values.empty() ? std::string() : values.front();
    };
    for (auto& [subject, predicates] : nodes) {
        const auto& types = predicates["http://www.w3.org/1999/02/22-rdf-syntax-ns#type"];
        if (std::find(types.begin(), types.end(), std::string(lv2) + "Plugin") != types.end()) {
            std::vector<Port> ports;
            for (const std::string& node : predicates[std::string(lv2) + "port"]) {
                Port port;
                // An index is required: std::stoul throws on the empty string that a port without
                // one gives.
                port.index = static_cast<uint32_t>(std::stoul(first(node, std::string(lv2) + "index")));
                port.symbol = first(node, std::string(lv2) + "symbol");
                port.name = first(node, std::string(lv2) + "name");
                for (const auto& type : nodes[node]["http://www.w3.org/1999/02/22-rdf-syntax-ns#type"])
                    port.types.push_back(localName(type));
                port.unit = first(node, "http://lv2plug.in/ns/extensions/units#unit");
                for (const auto& property : nodes[node][std::string(lv2) + "portProperty"])
                    port.properties.push_back(localName(property));
                const std::string value = first(node, std::string(lv2) + "default");
                // Only the default records whether it was stated. A missing minimum or maximum
                // reads as 0, just like a stated 0.
                port.hasDefault = !value.empty();
                port.defaultValue = port.hasDefault ? std::stof(value) : 0.0f;
                const std::string low = first(node, std::string(lv2) + "minimum");
                const std::string high = first(node, std::string(lv2) + "maximum");
                port.minimum = low.empty() ? 0.0f : std::stof(low);
                port.maximum = high.empty() ? 0.0f : std::stof(high);
                ports.push_back(port);
            }
            // The triples' order says nothing about port order, so the ports are sorted by index
            // here.
            std::sort(ports.begin(), ports.end(), [](const Port& a, const Port& b) { return a.index < b.index; });
            description.ports[subject] = ports;
        }
        // A preset node counts only if one of the files gives it a label; one that is merely
        // announced is passed over.
        if (std::find(types.begin(), types.end(), "http://lv2plug.in/ns/ext/presets#Preset") != types.end() &&
            !predicates["http://www.w3.org/2000/01/rdf-schema#label"].empty()) {
            Preset preset;
            preset.uri = subject;
            preset.label = first(subject, "http://www.w3.org/2000/01/rdf-schema#label");
            preset.appliesTo = predicates[std::string(lv2) + "appliesTo"];
            for (const std::string& node : predicates[std::string(lv2) + "port"]) {
                // A value without a number throws from std::stof, so a broken preset fails the
                // read rather than passing as 0.
                preset.values[first(node, std::string(lv2) + "symbol")] =
                    std::stof(first(node, "http://lv2plug.in/ns/ext/presets#value"));
            }
            // The state is a node of its own, so the chunk is reached in two steps: preset to
            // state, then state to chunk. The bank's label below is found the same way.
            const std::string state = first(subject, "http://lv2plug.in/ns/ext/state#state");
            if (!state.empty())
                preset.programChunk = first(state, "urn:sonavilla:lv2:program-chunk");
            const std::string bank = first(subject, "http://lv2plug.in/ns/ext/presets#bank");
            if (!bank.empty())
                preset.bank = first(bank, "http://www.w3.org/2000/01/rdf-schema#label");
            description.presets.push_back(preset);
        }
    }
    return description;
}

Audio readAudio(const fs::path& path)
{
    // libsndfile expects a zeroed format field when opening for reading, and fills in the rest
    // from the file's header.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot read " + path.string());
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    Audio audio;
    audio.sampleRate = info.samplerate;
    audio.channels.assign(static_cast<std::size_t>(info.channels),
                          std::vector<float>(static_cast<std::size_t>(info.frames)));
    for (std::size_t i = 0; i < static_cast<std::size_t>(info.frames); ++i) {
        // Samples lie frame by frame: in stereo, the right channel's sample of frame 3 is at 3 x 2
        // + 1 = 7.
        for (std::size_t c = 0; c < audio.channels.size(); ++c)
            audio.channels[c][i] = interleaved[i * audio.channels.size() + c];
    }
    return audio;
}

// The length is taken from the first channel, so the others must be at least as long.
void writeAudio(const fs::path& path, const Audio& audio)
{
    SF_INFO info{};
    info.samplerate = audio.sampleRate;
    info.channels = static_cast<int>(audio.channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path.string());
    std::vector<float> interleaved(audio.frames() * audio.channels.size());
    for (std::size_t i = 0; i < audio.frames(); ++i) {
        for (std::size_t c = 0; c < audio.channels.size(); ++c)
            interleaved[i * audio.channels.size() + c] = audio.channels[c][i];
    }
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(audio.frames()));
    sf_close(file);
}

// The same seed repeats the same noise, so two renderings can be compared. Left and right take
// separate draws and therefore differ.
Audio noiseBursts(int sampleRate, double seconds, uint32_t seed)
{
    Audio audio;
    audio.sampleRate = sampleRate;
    const auto frames = static_cast<std::size_t>(seconds * sampleRate);
    audio.channels.assign(2, std::vector<float>(frames, 0.0f));
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    // At 48000 Hz a burst lasts 7200 frames of every 28800: 0.15 s of noise, then 0.45 s of
    // silence.
    const auto burst = static_cast<std::size_t>(0.15 * sampleRate);
    const auto period = static_cast<std::size_t>(0.6 * sampleRate);
    for (std::size_t i = 0; i < frames; ++i) {
        if (i % period < burst) {
            audio.channels[0][i] = sample(random);
            audio.channels[1][i] = sample(random);
        }
    }
    return audio;
}

double differenceDb(const Audio& reference, const Audio& other)
{
    float peak = 0.0f;
    float difference = 0.0f;
    for (std::size_t c = 0; c < reference.channels.size() && c < other.channels.size(); ++c) {
        for (std::size_t i = 0; i < reference.frames() && i < other.frames(); ++i) {
            peak = std::max(peak, std::fabs(reference.channels[c][i]));
            difference = std::max(difference, std::fabs(reference.channels[c][i] - other.channels[c][i]));
        }
    }
    // Equality is tested first, which also avoids 0 / 0 for two silent signals. A silent reference
    // against sound gives +inf.
    return difference == 0.0f ? -INFINITY : 20.0 * std::log10(difference / peak);
}

// The process id keeps parallel test processes apart. Within one process each live object needs
// its own name, since the constructor empties whatever folder is already there.
ScratchDir::ScratchDir(const std::string& name)
    : dir(fs::temp_directory_path() / ("sonavilla-lv2-" + name + "-" + std::to_string(::getpid())))
{
    fs::remove_all(dir);
    fs::create_directories(dir);
}

ScratchDir::~ScratchDir()
{
    // With an error_code remove_all reports a failed removal instead of throwing, which would end
    // the program from a destructor.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

} // namespace lv2test
