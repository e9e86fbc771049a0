#pragma once
// A host for tests: records every request an effect makes and answers per request code as the
// test sets. One instance is active at a time, since the callback is a plain function.

#include "host/EffectRecord.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct HostRequestLog {
    EffectRecord* record;
    int32_t code;
    int32_t index;
    OrvWord value;
    void* pointer;
    float opt;
    std::string text; // the pointer read as text, for requests that pass one (capabilities)
};

class RecordingHost {
public:
    RecordingHost();
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    static HostCallback callback();

    // Fixed answer for a request code; requests without one answer 0 (version answers 2400).
    void answer(int32_t code, OrvWord result);
    void answerWith(int32_t code, std::function<OrvWord(const HostRequestLog&)> handler);
    // Capability texts the host claims; hostCapability answers 1 for them, 0 otherwise.
    void claimCapability(const std::string& text);

    const std::vector<HostRequestLog>& requests() const { return log; }
    std::vector<HostRequestLog> requestsWithCode(int32_t code) const;
    void clear() { log.clear(); }

private:
    static OrvWord ORV_CALLBACK hostEntry(EffectRecord* record, int32_t opcode, int32_t index, OrvWord value,
                                          void* pointer, float opt);

    std::vector<HostRequestLog> log;
    std::map<int32_t, std::function<OrvWord(const HostRequestLog&)>> handlers;
    std::vector<std::string> capabilities;
};
