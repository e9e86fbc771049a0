// docs/lv2.md's port table against the built bundle: a reader finds each port at the index a
// host uses. On a mismatch the test prints the table the bundle gives, to paste into the guide.

#include "tests/lv2/Lv2TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace lv2test;

constexpr const char* kStereo = "urn:sonavilla:lv2:stereo";
constexpr const char* kSurround = "urn:sonavilla:lv2:surround";

std::string number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

std::string unitName(const std::string& unit)
{
    static const std::map<std::string, std::string> names = {{"pc", "%"},          {"s", "s"},   {"hz", "Hz"},
                                                             {"ms", "ms"},         {"db", "dB"}, {"coef", "linear"},
                                                             {"cubic-metre", "m³"}};
    const std::string local = unit.substr(unit.find_last_of("#:") + 1);
    const auto found = names.find(local);
    return unit.empty() ? "" : found != names.end() ? found->second : local;
}

// One row a port: | stereo | surround | symbol | name | unit | minimum | maximum | default |
std::string expectedTable(const Description& description)
{
    std::map<std::string, std::pair<std::string, std::string>> indices;
    std::vector<const Port*> order;
    for (const char* plugin : {kSurround, kStereo}) {
        for (const Port& port : description.ports.at(plugin)) {
            auto& [stereo, surround] = indices[port.symbol];
            (plugin == kStereo ? stereo : surround) = std::to_string(port.index);
            if (plugin == kSurround)
                order.push_back(&port);
        }
    }
    std::string table = "| Stereo | Surround | Symbol | Name | Unit | Minimum | Maximum | Default |\n"
                        "|---|---|---|---|---|---|---|---|\n";
    for (const Port* port : order) {
        const auto& [stereo, surround] = indices[port->symbol];
        const bool control = port->hasDefault || port->symbol.rfind("peak_", 0) == 0;
        table += "| " + (stereo.empty() ? std::string("–") : stereo) + " | " + surround + " | `" + port->symbol +
                 "` | " + port->name + " | " + unitName(port->unit) + " | " + (control ? number(port->minimum) : "") +
                 " | " + (control ? number(port->maximum) : "") + " | " +
                 (port->hasDefault ? number(port->defaultValue) : "") + " |\n";
    }
    return table;
}

// The guide's table: the lines from its header row to the first line that is not a row.
std::string guideTable()
{
    std::ifstream guide(SONAVILLA_LV2_GUIDE);
    std::string table;
    bool inTable = false;
    for (std::string line; std::getline(guide, line);) {
        if (line.rfind("| Stereo | Surround |", 0) == 0)
            inTable = true;
        else if (inTable && line.rfind("|", 0) != 0)
            break;
        if (inTable)
            table += line + "\n";
    }
    return table;
}

TEST(PortTableDoc, TheGuideListsEveryPortAtTheIndexTheBundleGivesIt)
{
    const std::string expected = expectedTable(readDescription());
    const std::string documented = guideTable();
    EXPECT_EQ(documented, expected) << "docs/lv2.md should hold:\n" << expected;
}

} // namespace
