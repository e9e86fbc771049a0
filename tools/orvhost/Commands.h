#pragma once
// The sub-commands of orvhost. Each returns the process exit code; errors are one line on stderr.

#include <string>
#include <vector>

int runInfo(const std::vector<std::string>& args);
int runParameters(const std::vector<std::string>& args);
int runRender(const std::vector<std::string>& args);
int runSaveChunk(const std::vector<std::string>& args);
int runValidate(const std::vector<std::string>& args);
int runDemo(const std::vector<std::string>& args, const std::string& defaultLibrary);
// Every command's usage on the standard error; the usage-error status.
int printUsage();
// COMMAND's usage (every command's for an unknown one) on the standard output; status 0.
int printHelp(const std::string& command);
int printVersion();
