/*
 * Effects call back through a plain function, so requests reach the recorder through one file-wide
 * pointer, set by the constructor and cleared by the destructor. A request is logged first and
 * answered second, so a handler that reads the log finds its own request there. Claimed
 * capabilities are looked up before the handlers, which are keyed by request code and hold one
 * answer each, the latest set.
 */
#include "tests/support/RecordingHost.h"

#include <algorithm>
#include <cassert>

namespace {
RecordingHost* activeHost = nullptr;
}

RecordingHost::RecordingHost()
{
    assert(!activeHost && "one RecordingHost at a time");
    activeHost = this;
    answer(hostVersion, 2400);
}

RecordingHost::~RecordingHost()
{
    activeHost = nullptr;
}

HostCallback RecordingHost::callback()
{
    return &RecordingHost::hostEntry;
}

void RecordingHost::answer(int32_t code, OrvWord result)
{
    handlers[code] = [result](const HostRequestLog&) { return result; };
}

void RecordingHost::answerWith(int32_t code, std::function<OrvWord(const HostRequestLog&)> handler)
{
    handlers[code] = std::move(handler);
}

void RecordingHost::claimCapability(const std::string& text)
{
    capabilities.push_back(text);
}

std::vector<HostRequestLog> RecordingHost::requestsWithCode(int32_t code) const
{
    std::vector<HostRequestLog> found;
    std::copy_if(log.begin(), log.end(), std::back_inserter(found),
                 [code](const HostRequestLog& entry) { return entry.code == code; });
    return found;
}

OrvWord ORV_CALLBACK RecordingHost::hostEntry(EffectRecord* record, int32_t opcode, int32_t index, OrvWord value,
                                              void* pointer, float opt)
{
    RecordingHost* self = activeHost;
    // A call that comes when no recorder is alive is answered 0 and not logged.
    if (!self)
        return 0;
    HostRequestLog entry{record, opcode, index, value, pointer, opt, {}};
    if (opcode == hostCapability && pointer)
        entry.text = static_cast<const char*>(pointer);
    self->log.push_back(entry);
    if (opcode == hostCapability) {
        const bool claimed = std::find(self->capabilities.begin(), self->capabilities.end(), entry.text) !=
                             self->capabilities.end();
        if (claimed)
            return 1;
    }
    // A capability that was not claimed still reaches a handler set for hostCapability.
    const auto handler = self->handlers.find(opcode);
    return handler == self->handlers.end() ? 0 : handler->second(entry);
}
