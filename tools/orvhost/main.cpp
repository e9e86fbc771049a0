// orvhost: a command-line host of the plug-in interface.

#include "tools/orvhost/Commands.h"
#include "tools/orvhost/HandoverMeasures.h"
#include "tools/orvhost/ProgramReport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The native product library built next to this executable.
std::string libraryNextTo(const char* argv0)
{
    // The error_code overload keeps a failed lookup of the link from throwing. The fallback
    // argv[0] can be a bare name found through PATH; its parent path is then empty and the result
    // is just "libsonavilla.so".
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        self = argv0;
    return (self.parent_path() / "libsonavilla.so").string();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return printUsage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help")
        return printHelp(args.empty() ? "" : args[0]);
    if (command == "--version")
        return printVersion();
    // COMMAND --help anywhere among its arguments, but not as the value of an option before it.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h")
            return printHelp(command);
        if (args[i] == "--set" || args[i] == "--program" || args[i] == "--chunk")
            ++i;
    }
    if (command == "info")
        return runInfo(args);
    if (command == "parameters")
        return runParameters(args);
    if (command == "render")
        return runRender(args);
    if (command == "save-chunk")
        return runSaveChunk(args);
    if (command == "validate")
        return runValidate(args);
    if (command == "analyze")
        return runAnalyze(args, argv[0]);
    if (command == "handover")
        return runHandover(args);
    if (command == "demo")
        return runDemo(args, libraryNextTo(argv[0]));
    return printUsage();
}
