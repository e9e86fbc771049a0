// The side-by-side benchmark: a small LV2 (lilv) and LADSPA host that times nothing but the
// plug-ins' run() calls, on one pinned core, the plug-ins interleaved, each figure the median of
// repeats. It also times creating an instance: instantiate + activate, and with the first ten
// run() calls, so that no cost deferred into the first callbacks goes unseen.
//
//   sonavilla_peer_bench [--full] [--seconds S] [--repeats N] [--cpu N] [--only NAME]
//
// The peers come from Debian (bench/setup-peers.sh installs them); one that is missing is
// reported and left out.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <random>
#include <sched.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// The LADSPA plug-in ABI, as its public C interface declares it.
using LadspaData = float;
using LadspaHandle = void*;
// The layout must match what a compiled LADSPA library fills in, field for field, because the host
// reads this memory directly. A changed type or order here would turn lowerBound into garbage
// without any compile error.
struct LadspaRangeHint {
    int hintDescriptor;
    LadspaData lowerBound;
    LadspaData upperBound;
};
// The plug-in library owns this record and the host only reads it through a pointer, so member
// order and widths are part of the binary contract. The unused members have to stay, since they
// hold the function pointers after them at the right offsets.
struct LadspaDescriptor {
    unsigned long uniqueId;
    const char* label;
    int properties;
    const char* name;
    const char* maker;
    const char* copyright;
    unsigned long portCount;
    const int* portDescriptors;
    const char* const* portNames;
    const LadspaRangeHint* portRangeHints;
    void* implementationData;
    LadspaHandle (*instantiate)(const LadspaDescriptor*, unsigned long sampleRate);
    void (*connectPort)(LadspaHandle, unsigned long port, LadspaData* data);
    void (*activate)(LadspaHandle);
    void (*run)(LadspaHandle, unsigned long frames);
    void (*runAdding)(LadspaHandle, unsigned long frames);
    void (*setRunAddingGain)(LadspaHandle, LadspaData gain);
    void (*deactivate)(LadspaHandle);
    void (*cleanup)(LadspaHandle);
};
using LadspaDescriptorFunction = const LadspaDescriptor* (*)(unsigned long index);
// These are bits of a port's descriptor, tested one by one: 0x9 is an audio input, 0x5 a control
// input, and 0x8 without 0x1 is treated as an audio output.
constexpr int kLadspaInput = 0x1;
constexpr int kLadspaControl = 0x4;
constexpr int kLadspaAudio = 0x8;

// Every audio and CV buffer is this long, and LV2 plug-ins are told it as their maximum block. No
// block size in runMatrix may exceed it, or run() would go past the end of the buffers; the full
// matrix already reaches exactly 4096.
constexpr uint32_t kLongestBlock = 4096;
// Bytes given to each atom port, header included.
constexpr uint32_t kAtomCapacity = 8192;
// The heading printed by runCreation spells out "first ten run(256)" by hand, so a change to this
// count or to kCreationBlock needs the text changed too.
constexpr int kFirstCallbacks = 10;
constexpr uint32_t kCreationBlock = 256;

// CPU time of the calling thread alone. Time spent preempted does not count, and neither does work
// a plug-in does on threads of its own.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Elapsed time from a clock that does not jump when the system date is set. It is used for
// creation, where waiting, for instance on the disk, is part of the cost.
double wallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Takes a copy, so sorting leaves the caller's samples in order. An even count averages the middle
// two: 5, 1, 3, 2 sorts to 1, 2, 3, 5 and gives 2.5.
double median(std::vector<double> values)
{
    // NaN marks a subject with no samples; runMatrix prints it as "missing". The check also keeps
    // the index n / 2 - 1 below from wrapping round at n = 0.
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Gives each distinct URI a small number that stays the same for the life of the object. Both
// feature structs carry this object's address, so a copied or moved map would hand plug-ins a
// handle to the old one.
class UridMap {
public:
    LV2_URID_Map mapFeature{this, &UridMap::map};
    LV2_URID_Unmap unmapFeature{this, &UridMap::unmap};

    LV2_URID operator()(const char* uri) { return map(this, uri); }

private:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<UridMap*>(handle)->uris;
        // The number is the position plus one, because LV2 reserves 0 for "no URID". A repeated
        // URI gets its first number back: in the Host constructor the maximum block length becomes
        // 1 and the Int type 2, and the later uses of Int find 2 again.
        for (std::size_t i = 0; i < uris.size(); ++i) {
            if (uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        }
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
    static const char* unmap(LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        const auto& uris = static_cast<UridMap*>(handle)->uris;
        // Zero and numbers not yet handed out give null; the lower bound also protects the urid -
        // 1 index.
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }
    std::vector<std::string> uris;
};

// What every instance reads: the same block of steady noise, the same for every plug-in.
struct Noise {
    std::vector<float> channels[2];
    Noise()
    {
        // A fixed seed makes the noise repeatable from run to run. One generator fills both
        // channels in succession, so left and right carry different samples.
        std::mt19937 random(1);
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        for (auto& channel : channels) {
            channel.resize(kLongestBlock);
            for (float& s : channel)
                s = sample(random);
        }
    }
};

// The common face of the LV2 and LADSPA runners, so that measure can drive both alike. The
// constructors do all the set-up and may fail; the concrete classes' valid() tells, and create
// checks it before a runner is handed out as this base type.
class Runner {
public:
    virtual ~Runner() = default;
    virtual void run(uint32_t frames) = 0;
    // Wall seconds the plug-in's own instantiate and activate calls took; the host's port
    // queries around them are left out.
    double creationSeconds = 0.0;
};

// One row of the result tables. A non-empty label selects LADSPA in create, which makes uri a file
// path. The name is also the key of the results map, so two subjects must not share one.
struct Subject {
    std::string name;
    // Leaves the row out of the ratio table, which compares against the peers.
    bool ours;
    std::string uri;                       // LV2 plug-in URI, or the LADSPA file
    std::string label;                     // LADSPA label
    std::string preset;                    // an LV2 preset's label, restored through its state
    std::map<std::string, float> controls; // LV2: by symbol; LADSPA: "0", "1" ... by control index
};

// Holds what the LV2 runners share: the lilv world, the URI nodes used to classify ports, the
// option values and the input noise. Runners keep references and pointers into it, so it must
// outlive them, and it cannot be copied because its options point at its own members.
class Host {
public:
    Host()
    {
        world = lilv_world_new();
        // Discovery reads LV2_PATH at this moment, which is why main sets the variable before it
        // constructs the Host.
        lilv_world_load_all(world);
        audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        control = lilv_new_uri(world, LV2_CORE__ControlPort);
        atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
        cv = lilv_new_uri(world, LV2_CORE__CVPort);
        input = lilv_new_uri(world, LV2_CORE__InputPort);
        presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
        label = lilv_new_uri(world, LILV_NS_RDFS "label");
        maxBlock = static_cast<int32_t>(kLongestBlock);
        minBlock = 1;
        // The options hold pointers to maxBlock, minBlock and sampleRate, not values. A plug-in
        // reading them sees whatever those members contain at that time.
        options[0] = {LV2_OPTIONS_INSTANCE, 0,        urids(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                      urids(LV2_ATOM__Int), &maxBlock};
        options[1] = {LV2_OPTIONS_INSTANCE, 0,        urids(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
                      urids(LV2_ATOM__Int), &minBlock};
        options[2] = {LV2_OPTIONS_INSTANCE, 0,        urids(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t),
                      urids(LV2_ATOM__Int), &maxBlock};
        options[3] = {LV2_OPTIONS_INSTANCE,   0,          urids(LV2_PARAMETERS__sampleRate), sizeof(float),
                      urids(LV2_ATOM__Float), &sampleRate};
        // The all-zero entry ends the array; a plug-in walks the options until it meets it.
        options[4] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        sequenceType = urids(LV2_ATOM__Sequence);
        chunkType = urids(LV2_ATOM__Chunk);
    }
    ~Host()
    {
        // The nodes belong to the world, so they are freed before it.
        for (LilvNode* node : {audio, control, atom, cv, input, presetClass, label})
            lilv_node_free(node);
        lilv_world_free(world);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Returns null when no installed bundle offers the URI. The result is owned by the world and
    // must not be freed; only the temporary lookup node is.
    const LilvPlugin* plugin(const std::string& uri) const
    {
        LilvNode* node = lilv_new_uri(world, uri.c_str());
        const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
        lilv_node_free(node);
        return found;
    }

    LilvWorld* world = nullptr;
    UridMap urids;
    LilvNode* audio;
    LilvNode* control;
    LilvNode* atom;
    LilvNode* cv;
    LilvNode* input;
    LilvNode* presetClass;
    LilvNode* label;
    int32_t maxBlock;
    int32_t minBlock;
    float sampleRate = 44100.0f;
    LV2_Options_Option options[5];
    LV2_URID sequenceType;
    LV2_URID chunkType;
    Noise noise;
};

// Hosts one LV2 instance. The constructor instantiates, connects every port, restores a preset if
// one is named, and activates; run() then adds the atom and worker duties around the plug-in's own
// call. The schedule feature and the connected ports hold addresses inside this object, so it must
// stay where it was built, which the unique_ptr in create ensures.
class Lv2Runner final : public Runner {
public:
    Lv2Runner(Host& host, const LilvPlugin* plugin, const Subject& subject, double rate) : host(host)
    {
        // Written before instantiation because options[3] points at this shared member. Instances
        // that exist together should therefore use the same rate, as they do in runMatrix.
        host.sampleRate = static_cast<float>(rate);
        schedule = {this, &Lv2Runner::scheduleWork};
        features = {{LV2_URID__map, &host.urids.mapFeature},
                    {LV2_URID__unmap, &host.urids.unmapFeature},
                    {LV2_OPTIONS__options, host.options},
                    {LV2_BUF_SIZE__boundedBlockLength, nullptr},
                    {LV2_WORKER__schedule, &schedule}};
        // The list points into the features vector, so that vector must be complete before this
        // loop and must not grow afterwards. LV2 expects the list to end with a null pointer.
        for (const LV2_Feature& f : features)
            featureList.push_back(&f);
        featureList.push_back(nullptr);
        // Only the instantiate call lies between the clock readings here; the activate call is
        // added at the end of the constructor.
        const double start = wallSeconds();
        instance = lilv_plugin_instantiate(plugin, rate, featureList.data());
        creationSeconds = wallSeconds() - start;
        // Leaves valid() false. The destructor then has nothing to release.
        if (instance == nullptr)
            return;
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        // Sized once, before any port is connected: the plug-in keeps the addresses of these
        // elements, and a later resize would leave it with dangling pointers. The same holds for
        // the inner vectors of buffers.
        controls.assign(ports, 0.0f);
        buffers.resize(ports);
        std::vector<float> minimum(ports), maximum(ports), defaults(ports, NAN);
        lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool in = lilv_port_is_a(plugin, port, host.input);
            void* data = nullptr;
            // Audio inputs read the shared noise, taking the two channels by turns, so a mono
            // plug-in gets the first and a four-input one gets 0, 1, 0, 1. CV inputs get silence,
            // and outputs each get a buffer of their own.
            if (lilv_port_is_a(plugin, port, host.audio) || lilv_port_is_a(plugin, port, host.cv)) {
                if (in && lilv_port_is_a(plugin, port, host.audio)) {
                    data = host.noise.channels[audioInputs++ % 2].data();
                } else {
                    buffers[i].assign(kLongestBlock, 0.0f);
                    data = buffers[i].data();
                }
            } else if (lilv_port_is_a(plugin, port, host.control)) {
                const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
                // The plug-in's own default, or 0 where it states none, is replaced by the
                // subject's value if the symbol is listed. A listed symbol the plug-in does not
                // have is silently ignored.
                controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                const auto given = subject.controls.find(symbol);
                if (given != subject.controls.end())
                    controls[i] = given->second;
                // Remembered so that setPortValue can find the port when a preset is restored.
                symbols[symbol] = i;
                data = &controls[i];
            } else if (lilv_port_is_a(plugin, port, host.atom)) {
                // The capacity is in bytes and the vector holds floats, so 8192 bytes become 2048
                // elements.
                buffers[i].assign(kAtomCapacity / sizeof(float), 0.0f);
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(buffers[i].data());
                if (in) {
                    // A size of just the body header means a sequence without events, so the
                    // plug-in finds no MIDI or messages to handle.
                    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
                    sequence->atom.type = host.sequenceType;
                } else {
                    atomOutputs.push_back(sequence);
                }
                data = sequence;
            }
            // A port of a kind not handled above is connected to null.
            lilv_instance_connect_port(instance, i, data);
        }
        // Null when the plug-in has no worker; scheduleWork then refuses requests. It is also
        // still null during instantiate, so work asked for that early is refused as well.
        worker =
            static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance, LV2_WORKER__interface));
        // Has to follow the port loop, since restoring writes into controls through symbols.
        // Preset values therefore win over defaults and over the subject's own control values.
        // This time is not part of creationSeconds.
        if (!subject.preset.empty())
            restorePreset(plugin, subject.preset);
        resetAtomOutputs();
        const double activating = wallSeconds();
        lilv_instance_activate(instance);
        creationSeconds += wallSeconds() - activating;
    }
    ~Lv2Runner() override
    {
        if (instance != nullptr) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }

    // presetFound starts true and goes false only while a named preset has not been restored, so a
    // subject without a preset needs just an instance. A missing preset makes create return null
    // instead of measuring the wrong settings.
    bool valid() const { return instance != nullptr && presetFound; }

    // The worker's job runs inside the plug-in's call and its answers are delivered before this
    // returns, so the cost of both falls within the measured time of the same thread.
    void run(uint32_t frames) override
    {
        if (!atomOutputs.empty())
            resetAtomOutputs();
        lilv_instance_run(instance, frames);
        if (!responses.empty())
            deliverResponses();
    }

private:
    // A plug-in reads the size of an output sequence as the room it has, then overwrites it with
    // what it wrote. Without a reset before each run the room would shrink to the last output's
    // size. The room excludes the 8-byte atom header: 8192 - 8 = 8184.
    void resetAtomOutputs()
    {
        for (LV2_Atom_Sequence* sequence : atomOutputs) {
            sequence->atom.size = kAtomCapacity - sizeof(LV2_Atom);
            sequence->atom.type = host.chunkType;
        }
    }

    // Finds the preset whose first label equals the wanted text exactly, and applies its state to
    // the instance. Control values arrive through setPortValue; other state goes to the plug-in
    // itself.
    void restorePreset(const LilvPlugin* plugin, const std::string& wanted)
    {
        presetFound = false;
        LilvNodes* presets = lilv_plugin_get_related(plugin, host.presetClass);
        LILV_FOREACH(nodes, i, presets)
        {
            const LilvNode* preset = lilv_nodes_get(presets, i);
            // A preset's details, its label among them, are not in the world until its resource is
            // loaded.
            lilv_world_load_resource(host.world, preset);
            LilvNodes* labels = lilv_world_find_nodes(host.world, preset, host.label, nullptr);
            const bool match = labels != nullptr && lilv_nodes_size(labels) > 0 &&
                               wanted == lilv_node_as_string(lilv_nodes_get_first(labels));
            lilv_nodes_free(labels);
            // Once one preset has been restored, later ones with the same label are passed over.
            if (!match || presetFound)
                continue;
            LilvState* state = lilv_state_new_from_world(host.world, &host.urids.mapFeature, preset);
            if (state != nullptr) {
                lilv_state_restore(state, instance, &Lv2Runner::setPortValue, this, 0, featureList.data());
                lilv_state_free(state);
                presetFound = true;
            }
        }
        lilv_nodes_free(presets);
    }

    // Called by lilv for each port value in the state. Only 4-byte values of type Float are taken;
    // an unknown symbol or another type, such as Int, leaves the control as it was.
    static void setPortValue(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        auto* runner = static_cast<Lv2Runner*>(self);
        const auto found = runner->symbols.find(symbol);
        if (found == runner->symbols.end() || size != sizeof(float) || type != runner->host.urids(LV2_ATOM__Float))
            return;
        std::memcpy(&runner->controls[found->second], value, sizeof(float));
    }

    // A synchronous worker: the work is done at once, its answer given after the run.
    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
    {
        auto* self = static_cast<Lv2Runner*>(handle);
        if (self->worker == nullptr || self->worker->work == nullptr)
            return LV2_WORKER_ERR_UNKNOWN;
        return self->worker->work(lilv_instance_get_handle(self->instance), &Lv2Runner::respond, self, size, data);
    }

    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
    {
        auto* self = static_cast<Lv2Runner*>(handle);
        const auto* bytes = static_cast<const char*>(data);
        // Copied because the answer is handed on only after work() has returned, when the worker's
        // own data may be gone.
        self->responses.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    // The worker pointer needs no check here: run() calls this only when responses exist, and
    // those arise only through scheduleWork, which demands a worker.
    void deliverResponses()
    {
        for (const auto& response : responses) {
            if (worker->work_response != nullptr)
                worker->work_response(lilv_instance_get_handle(instance), static_cast<uint32_t>(response.size()),
                                      response.data());
        }
        responses.clear();
        if (worker->end_run != nullptr)
            worker->end_run(lilv_instance_get_handle(instance));
    }

    Host& host;
    LilvInstance* instance = nullptr;
    LV2_Worker_Schedule schedule{};
    const LV2_Worker_Interface* worker = nullptr;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    std::vector<float> controls;
    std::vector<std::vector<float>> buffers;
    std::vector<LV2_Atom_Sequence*> atomOutputs;
    std::map<std::string, uint32_t> symbols;
    std::vector<std::vector<char>> responses;
    int audioInputs = 0;
    bool presetFound = true;
};

// Hosts one LADSPA instance through the bare descriptor, with no discovery or features. Each
// failure in the constructor returns early with handle null, which valid() reports, and the
// destructor releases whatever was reached by then.
class LadspaRunner final : public Runner {
public:
    LadspaRunner(const Host& host, const Subject& subject, double rate)
    {
        library = dlopen(subject.uri.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        auto entry = reinterpret_cast<LadspaDescriptorFunction>(dlsym(library, "ladspa_descriptor"));
        // The library returns null past its last plug-in, so descriptor is either the match or
        // null after the loop. It also stays null if the entry symbol is absent.
        for (unsigned long i = 0; entry != nullptr && (descriptor = entry(i)) != nullptr; ++i) {
            if (subject.label == descriptor->label)
                break;
        }
        if (descriptor == nullptr)
            return;
        const double start = wallSeconds();
        handle = descriptor->instantiate(descriptor, static_cast<unsigned long>(rate));
        creationSeconds = wallSeconds() - start;
        if (handle == nullptr)
            return;
        // As with LV2, these are sized before connectPort hands out addresses into them, and must
        // not be resized later.
        controls.assign(descriptor->portCount, 0.0f);
        outputs.resize(descriptor->portCount);
        int audioInputs = 0;
        int controlIndex = 0;
        for (unsigned long p = 0; p < descriptor->portCount; ++p) {
            const int kind = descriptor->portDescriptors[p];
            LadspaData* data = nullptr;
            if ((kind & kLadspaAudio) != 0 && (kind & kLadspaInput) != 0) {
                data = const_cast<float*>(host.noise.channels[audioInputs++ % 2].data());
            } else if ((kind & kLadspaAudio) != 0) {
                outputs[p].assign(kLongestBlock, 0.0f);
                data = outputs[p].data();
            } else if ((kind & kLadspaControl) != 0) {
                // The index counts control inputs only, skipping audio ports and control outputs:
                // key "2" is the third control input whatever its port number. A control without a
                // given value falls back to its lower bound, not to a LADSPA default hint. Control
                // outputs write into their own cell of controls.
                if ((kind & kLadspaInput) != 0) {
                    const auto given = subject.controls.find(std::to_string(controlIndex++));
                    controls[p] = given != subject.controls.end() ? given->second
                                                                  : descriptor->portRangeHints[p].lowerBound;
                }
                data = &controls[p];
            }
            descriptor->connectPort(handle, p, data);
        }
        const double activating = wallSeconds();
        // LADSPA allows activate and deactivate to be null, so both are checked before the call.
        if (descriptor->activate != nullptr)
            descriptor->activate(handle);
        creationSeconds += wallSeconds() - activating;
    }
    ~LadspaRunner() override
    {
        if (handle != nullptr) {
            if (descriptor->deactivate != nullptr)
                descriptor->deactivate(handle);
            // The instance goes before the library is closed, since cleanup and the descriptor
            // itself live in that library.
            descriptor->cleanup(handle);
        }
        if (library != nullptr)
            dlclose(library);
    }
    bool valid() const { return handle != nullptr; }
    void run(uint32_t frames) override { descriptor->run(handle, frames); }

private:
    void* library = nullptr;
    const LadspaDescriptor* descriptor = nullptr;
    LadspaHandle handle = nullptr;
    std::vector<float> controls;
    std::vector<std::vector<float>> outputs;
};

// Returns null for a plug-in that is not installed, will not instantiate or lacks the named
// preset, so callers need a single test. A half-made runner is destroyed on the way out.
std::unique_ptr<Runner> create(Host& host, const Subject& subject, double rate)
{
    if (!subject.label.empty()) {
        auto runner = std::make_unique<LadspaRunner>(host, subject, rate);
        return runner->valid() ? std::move(runner) : nullptr;
    }
    const LilvPlugin* plugin = host.plugin(subject.uri);
    if (plugin == nullptr)
        return nullptr;
    auto runner = std::make_unique<Lv2Runner>(host, plugin, subject, rate);
    return runner->valid() ? std::move(runner) : nullptr;
}

// The first name is also looked up literally by runMatrix for the ratios and by main for its
// filter, so renaming it means changing those places too.
std::vector<Subject> subjects()
{
    const std::string hall = "https://github.com/michaelwillis/dragonfly-reverb";
    return {
        {"Sonavilla Default", true, "urn:sonavilla:lv2:stereo", "", "", {}},
        {"Sonavilla 128 taps", true, "urn:sonavilla:lv2:stereo", "", "", {{"efficiency", 0.0f}}},
        {"Sonavilla Hall Cathedral 1", true, "urn:sonavilla:lv2:stereo", "", "Hall Cathedral 1", {}},
        {"Sonavilla Surround", true, "urn:sonavilla:lv2:surround", "", "", {}},
        {"Dragonfly Hall", false, hall, "", "", {}},
        {"Dragonfly Room", false, "urn:dragonfly:room", "", "", {}},
        {"Dragonfly Plate", false, "urn:dragonfly:plate", "", "", {}},
        {"Calf Reverb", false, "http://calf.sourceforge.net/plugins/Reverb", "", "", {}},
        // The settings the command-line comparison uses.
        {"zita-reverb",
         false,
         "/usr/lib/ladspa/zita-reverbs.so",
         "zita-reverb",
         "",
         {{"0", 0.06f},
          {"1", 223.0f},
          {"2", 2.75f},
          {"3", 2.75f},
          {"4", 6000.0f},
          {"5", 159.0f},
          {"6", 0.0f},
          {"7", 2514.0f},
          {"8", 0.0f},
          {"9", 0.5f}}},
    };
}

// The zero and negative defaults mean "not given"; parse fills in seconds and repeats, and main
// chooses the CPU.
struct Options {
    bool full = false;
    double seconds = 0.0;
    int repeats = 0;
    int cpu = -1;
    std::string only;
};

// CPU milliseconds per second of audio and instance: every instance runs each block in turn,
// and nothing but the run() calls happens between the two readings of the thread's clock.
double measure(std::vector<std::unique_ptr<Runner>>& instances, uint32_t block, double rate, double seconds)
{
    // Rounded up to whole blocks, and the result is divided by the audio actually run, not by the
    // seconds asked for. At 3 s, 44100 Hz and 1024 frames, 129.2 becomes 130 calls, or about 3.019
    // s of audio.
    const auto calls = static_cast<long>(std::ceil(seconds * rate / block));
    const double start = threadSeconds();
    for (long c = 0; c < calls; ++c) {
        for (auto& instance : instances)
            instance->run(block);
    }
    const double cpu = threadSeconds() - start;
    const double audio = static_cast<double>(calls) * block / rate;
    return cpu / audio * 1000.0 / static_cast<double>(instances.size());
}

// Prints one table per rate and instance count, with a column per block size. Results are appended
// in the order of blocks, so index b of a row always belongs to blocks[b].
void runMatrix(Host& host, const std::vector<Subject>& list, const Options& options)
{
    const std::vector<double> rates = options.full ? std::vector<double>{44100, 48000, 96000, 192000}
                                                   : std::vector<double>{44100};
    const std::vector<uint32_t> blocks = options.full ? std::vector<uint32_t>{1, 4, 16, 41, 64, 256, 1000, 1024, 4096}
                                                      : std::vector<uint32_t>{64, 256, 1024};
    const std::vector<int> counts = options.full ? std::vector<int>{1, 8, 32} : std::vector<int>{1};
    for (const double rate : rates) {
        for (const int count : counts) {
            std::printf("\nrun() only: ms of CPU per second of %.0f Hz stereo noise and instance, %d instance%s, "
                        "median of %d repeats of %g s\n",
                        rate, count, count == 1 ? "" : "s", options.repeats, options.seconds);
            std::printf("%-28s", "block (frames)");
            for (uint32_t b : blocks)
                std::printf("%9u", b);
            std::printf("\n");
            std::map<std::string, std::vector<double>> results;
            for (const uint32_t block : blocks) {
                // Every subject's instances exist together, so each repeat visits them in turn.
                std::vector<std::vector<std::unique_ptr<Runner>>> instances(list.size());
                for (std::size_t s = 0; s < list.size(); ++s) {
                    for (int i = 0; i < count; ++i) {
                        auto runner = create(host, list[s], rate);
                        if (runner == nullptr)
                            break;
                        instances[s].push_back(std::move(runner));
                    }
                    // A subject with fewer instances than asked for is neither warmed nor
                    // measured. Its sample list stays empty, its median becomes NaN and its cell
                    // reads "missing".
                    if (static_cast<int>(instances[s].size()) == count)
                        measure(instances[s], block, rate, std::min(0.5, options.seconds)); // warm
                }
                std::vector<std::vector<double>> samples(list.size());
                for (int r = 0; r < options.repeats; ++r) {
                    for (std::size_t s = 0; s < list.size(); ++s) {
                        if (static_cast<int>(instances[s].size()) == count)
                            samples[s].push_back(measure(instances[s], block, rate, options.seconds));
                    }
                }
                for (std::size_t s = 0; s < list.size(); ++s)
                    results[list[s].name].push_back(median(samples[s]));
            }
            for (const Subject& subject : list) {
                std::printf("%-28s", subject.name.c_str());
                for (double v : results[subject.name])
                    std::isnan(v) ? std::printf("%9s", "missing") : std::printf("%9.3f", v);
                std::printf("\n");
            }
            // The reference survives the later results[...] lookups, since std::map does not move
            // its elements. The entry is empty if Sonavilla Default was left out of the list, and
            // then no ratio rows are printed.
            const auto& ours = results["Sonavilla Default"];
            std::printf("ratio Sonavilla Default / peer (below 1: Sonavilla costs less)\n");
            for (const Subject& subject : list) {
                if (subject.ours || ours.empty())
                    continue;
                std::printf("  %-26s", subject.name.c_str());
                // Our cost over the peer's: 6 ms against 12 ms prints 0.50.
                for (std::size_t b = 0; b < blocks.size(); ++b)
                    std::printf("%9.2f", ours[b] / results[subject.name][b]);
                std::printf("\n");
            }
        }
    }
}

// Times fresh instances one after another, each destroyed before the next is made. It takes three
// samples per repeat, so the default 5 repeats give 15.
void runCreation(Host& host, const std::vector<Subject>& list, const Options& options)
{
    std::printf("\ncreating an instance at 44100 Hz: wall ms of the plug-in's own calls, median of %d (the first, "
                "which loads the library, left out)\n",
                options.repeats * 3);
    std::printf("%-28s%22s%30s\n", "", "instantiate+activate", "with the first ten run(256)");
    for (const Subject& subject : list) {
        create(host, subject, 44100.0); // loads the library
        std::vector<double> made, ran;
        for (int r = 0; r < options.repeats * 3; ++r) {
            auto runner = create(host, subject, 44100.0);
            if (runner == nullptr)
                break;
            const double start = wallSeconds();
            for (int c = 0; c < kFirstCallbacks; ++c)
                runner->run(kCreationBlock);
            const double done = wallSeconds();
            made.push_back(runner->creationSeconds * 1000.0);
            // Adds the ten calls to the plug-in's own creation time, leaving out the host's port
            // set-up: 4 ms of creation and 3 ms of calls give 7. The two medians are taken
            // separately and may come from different instances.
            ran.push_back((runner->creationSeconds + done - start) * 1000.0);
        }
        if (made.empty())
            std::printf("%-28s%22s\n", subject.name.c_str(), "missing");
        else
            std::printf("%-28s%22.3f%30.3f\n", subject.name.c_str(), median(made), median(ran));
    }
}

// Returns false for an unknown option or one whose value is missing, which makes main print the
// usage.
bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--full")
            options.full = true;
        else if (arg == "--seconds" && hasValue)
            options.seconds = std::atof(argv[++i]);
        else if (arg == "--repeats" && hasValue)
            options.repeats = std::atoi(argv[++i]);
        else if (arg == "--cpu" && hasValue)
            options.cpu = std::atoi(argv[++i]);
        else if (arg == "--only" && hasValue)
            options.only = argv[++i];
        else
            return false;
    }
    // atof and atoi give 0 for text that is not a number, so such input takes the default as well,
    // just like a negative value.
    if (options.seconds <= 0.0)
        options.seconds = options.full ? 2.0 : 3.0;
    if (options.repeats <= 0)
        options.repeats = options.full ? 3 : 5;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: sonavilla_peer_bench [--full] [--seconds S] [--repeats N] [--cpu N] [--only NAME]\n");
        return 2;
    }
    // One core for every plug-in, the last unless told, so that none is favoured by where the
    // scheduler puts it.
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    // CPUs count from 0, so with 8 online the default is CPU 7. A negative --cpu also selects the
    // default.
    const int cpu = options.cpu >= 0 ? options.cpu : static_cast<int>(cpus - 1);
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        std::fprintf(stderr, "sonavilla_peer_bench: cannot pin to CPU %d; running unpinned\n", cpu);

    // The bundle this build made comes first on the plug-in path.
    const char* path = std::getenv("LV2_PATH");
    const std::string lv2Path = std::string(SONAVILLA_LV2_DIR) + ":" +
                                (path != nullptr ? path : "~/.lv2:/usr/local/lib/lv2:/usr/lib/lv2");
    setenv("LV2_PATH", lv2Path.c_str(), 1);

    Host host;
    std::vector<Subject> list;
    // --only matches any part of the name, with case respected. Sonavilla Default is kept
    // regardless, because the ratios are computed against it.
    for (const Subject& subject : subjects()) {
        if (!options.only.empty() && subject.name.find(options.only) == std::string::npos &&
            subject.name != "Sonavilla Default")
            continue;
        // A trial instance, dropped at once, so that a subject that cannot be made is reported a
        // single time here and not in every table.
        if (create(host, subject, 44100.0) == nullptr) {
            std::printf("%s: not found (bench/setup-peers.sh installs the peers); left out\n", subject.name.c_str());
            continue;
        }
        list.push_back(subject);
    }
    std::printf("pinned to CPU %d of %ld\n", cpu, cpus);
    runMatrix(host, list, options);
    runCreation(host, list, options);
    return 0;
}
