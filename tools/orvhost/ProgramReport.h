#pragma once
// `orvhost analyze`: measures programs of a plug-in library and writes a Markdown page of their
// figures with decay plots per program and per category.

#include "tools/orvhost/ProgramAnalysis.h"

#include <string>
#include <vector>

enum class PlotSet { All, Category, None };

struct ReportOptions {
    std::string outDir = "analysis";
    PlotSet plots = PlotSet::All;
    std::string command; // the command line that made the report, quoted in it
};

// Writes outDir/programs.md and the plots under outDir/programs/; false with a message on failure.
bool writeProgramReport(const std::vector<ProgramComparison>& programs, const ReportOptions& options,
                        std::string& error);

// invokedAs is how orvhost was called (argv[0]); the page quotes the whole command with it.
int runAnalyze(const std::vector<std::string>& args, const std::string& invokedAs);
