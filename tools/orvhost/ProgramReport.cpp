#include "tools/orvhost/ProgramReport.h"

#include "tools/orvhost/CommandOptions.h"
#include "tools/orvhost/DecayPlot.h"
#include "tools/orvhost/FactoryProgramCharacter.h"
#include "tools/orvhost/PluginHost.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: orvhost analyze LIB [--program NAME|INDEX ...] [--out DIR] "
                               "[--plots all|category|none] [--quick]\n";

int fail(const std::string& message)
{
    std::fprintf(stderr, "orvhost: %s\n", message.c_str());
    return 1;
}

std::string slug(const std::string& name)
{
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c))
            out.push_back(static_cast<char>(std::tolower(c)));
        else if (!out.empty() && out.back() != '-')
            out.push_back('-');
    }
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    return out;
}

std::string format(const char* pattern, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string seconds(double value)
{
    return value > 0.0 ? format("%.2f", value) : "–";
}

std::string bandLabel(double hz)
{
    return hz >= 1000.0 ? format("%.0fk", hz / 1000.0) : format("%.0f", hz);
}

const char* const kCategoryOrder[] = {"Default", "Drums", "Room", "Hall", "Plate", "FX", "Surr."};

std::string categoryTitle(const std::string& category)
{
    if (category == "Default")
        return "Default Program";
    if (category == "Surr.")
        return "Surround";
    if (category == "FX")
        return "Effects";
    return category == "Room" || category == "Hall" || category == "Plate" ? category + "s" : category;
}

bool writeProgramPlot(const ProgramFigures& p, const std::string& path, std::string& error)
{
    std::vector<PlotCurve> curves;
    for (int b = 0; b < kOctaveBandCount; ++b) {
        const double hz = kOctaveBandCentresHz[static_cast<std::size_t>(b)];
        const DecayFigures& band = p.bands[static_cast<std::size_t>(b)];
        curves.push_back({bandLabel(hz) + " Hz  " + seconds(band.rt60Seconds) + " s", band.curveDb});
    }
    curves.push_back({"broadband  " + seconds(p.broadband.rt60Seconds) + " s", p.broadband.curveDb, 2.5});
    PlotFrame frame;
    frame.title = p.name + ": energy decay per octave band";
    return writeDecayPlot(path, frame, curves, error);
}

bool writeCategoryPlot(const std::string& title, const std::vector<const ProgramFigures*>& programs,
                       const std::string& path, std::string& error)
{
    std::vector<PlotCurve> curves;
    for (const ProgramFigures* p : programs)
        curves.push_back({p->name, p->broadband.curveDb});
    PlotFrame frame;
    frame.title = title + ": broadband energy decay";
    return writeDecayPlot(path, frame, curves, error);
}

std::string pair(const char* pattern, double played, double exported)
{
    return format(pattern, played) + " / " + format(pattern, exported);
}

std::string denseText(double ms)
{
    return ms >= 0.0 ? format("%.0f", ms) : "–";
}

std::string loudnessText(double lu)
{
    return std::isinf(lu) ? "no dry" : format("%+.1f", lu);
}

void writeTable(std::ofstream& md, const std::vector<const ProgramComparison*>& programs, bool surround, bool links)
{
    md << "| # | Program | Intent |";
    for (double hz : kOctaveBandCentresHz)
        md << " T" << bandLabel(hz) << " |";
    md << " EDT | Onset ms | Tilt dB/oct | IACC | Density | Dense ms | Kurtosis | Onset kurtosis | Onset dense ms | "
          "Colour dB | Resonance | Echo dB"
          " | Burst | Wet LU | Balance dB | ΔRT % | ΔWet dB | ΔOnset ms |";
    if (surround)
        md << " Front−rear dB | Front / rear onset ms | Left−right dB | Left / right onset ms |";
    md << "\n|--:|---|---|";
    for (int b = 0; b < kOctaveBandCount; ++b)
        md << "--:|";
    md << "--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|";
    if (surround)
        md << "--:|--:|--:|--:|";
    md << "\n";
    for (const ProgramComparison* c : programs) {
        const ProgramFigures* p = &c->played;
        const ProgramFigures& e = c->exported;
        md << "| " << p->index << " | ";
        if (links)
            md << "[" << p->name << "](programs/" << slug(p->name) << ".png)";
        else
            md << p->name;
        md << " | " << factoryProgramIntent(p->name.c_str()) << " |";
        for (int b = 0; b < kOctaveBandCount; ++b)
            md << " " << seconds(p->bands[static_cast<std::size_t>(b)].rt60Seconds) << " / "
               << seconds(e.bands[static_cast<std::size_t>(b)].rt60Seconds) << " |";
        md << " " << seconds(p->edtSeconds) << " | " << pair("%.0f", p->onsetMs, e.onsetMs) << " | "
           << format("%+.1f", p->tailTiltDbPerOctave) << " | " << format("%.2f", p->tailCorrelation) << " | "
           << format("%.2f", p->echoDensity) << " | " << denseText(p->denseAfterMs) << " / "
           << denseText(e.denseAfterMs) << " | " << pair("%.1f", p->earlyKurtosis, e.earlyKurtosis) << " | "
           << pair("%.1f", p->onsetKurtosis, e.onsetKurtosis) << " | " << denseText(p->onsetDenseMs) << " / "
           << denseText(e.onsetDenseMs) << " | " << pair("%+.1f", p->colourExcessDb, e.colourExcessDb) << " | "
           << (p->resonanceHz > 0.0 ? format("%.0f dB @ ", p->resonanceDb) + format("%.0f Hz", p->resonanceHz) : "–")
           << " | " << format("%.0f", p->echoDominanceDb) << " | " << seconds(p->burstDecaySeconds) << " | "
           << loudnessText(p->wetLoudnessLu) << " / " << loudnessText(e.wetLoudnessLu) << " | "
           << format("%+.1f", p->balanceDb) << " | " << format("%.0f", 100.0 * c->largestBandRt60Change()) << " | "
           << format("%+.1f", c->wetEnergyChangeDb()) << " | " << format("%+.1f", c->onsetChangeMs()) << " |";
        if (surround) {
            if (p->surround.measured) {
                for (const SpeakerPairs* pairs : {&p->surround.frontRear, &p->surround.leftRight})
                    md << " " << format("%+.1f", pairs->levelDifferenceDb()) << " | "
                       << format("%.0f", pairs->firstOnsetMs) << " / " << format("%.0f", pairs->secondOnsetMs) << " |";
            } else {
                md << " – | – | – | – |";
            }
        }
        md << "\n";
    }
    md << "\n";
}

} // namespace

bool writeProgramReport(const std::vector<ProgramComparison>& programs, const ReportOptions& options,
                        std::string& error)
{
    const fs::path dir = options.outDir;
    const fs::path plotDir = dir / "programs";
    std::error_code created;
    fs::create_directories(plotDir, created);
    if (created) {
        error = "cannot create " + plotDir.string() + ": " + created.message();
        return false;
    }
    std::map<std::string, std::vector<const ProgramComparison*>> byCategory;
    for (const ProgramComparison& c : programs)
        byCategory[programCategory(c.played.name)].push_back(&c);

    const fs::path page = dir / "programs.md";
    std::ofstream md(page);
    md << "# Factory programs, measured\n\n"
       << "Generated by `orvhost analyze`; regenerate it from the project root, do not edit it:\n\n"
       << "```sh\n"
       << options.command << "\n```\n\n"
       << "The intents come from `tools/orvhost/FactoryProgramCharacter.h`, which also holds the ranges and the "
          "per-program bounds that `tests/tools/FactoryProgramCharacterTest.cpp` keeps every program's "
          "figures in, played and exported, natively and through the Windows DLL.\n\n"
       << "Every program is measured twice: once with the host answering that it is playing (each "
          "program keeps its own tap count) and once that it renders an export (process level 4: a "
          "program with Full Quality In Export on runs the full 128 taps). Where a column shows two "
          "figures, they are played / exported. Each time the program is rendered fully wet (Mix typed as "
          "\"100\" after the program is selected, so the dry signal cannot mask the tail) at 44.1 kHz, with "
          "the same signal in both inputs (a centred source). A unit impulse gives the decay and character "
          "figures; a one-second noise burst at -12 dBFS gives the decay after the sound stops, which is "
          "what a gate shortens; eight snare hits give the loudness; the surround programs are rendered "
          "once more with four outputs.\n\n"
       << "| Column | Meaning |\n|---|---|\n"
       << "| T125 … T8k | RT60 in seconds per octave band: fourth-order Butterworth high- and low-pass at "
          "the band edges, run backwards in time; Schroeder's backward integration; a line fitted from -5 dB "
          "to -35 dB (T30), or to -25 or -15 dB when the render does not support the deeper range |\n"
       << "| EDT | early decay time: six times the time from the first arrival to -10 dB, broadband |\n"
       << "| Onset ms | first arrival within 20 dB of the loudest, after the impulse |\n"
       << "| Tilt dB/oct | slope of the tail's octave-band levels per hertz over the second after the "
          "first 20 ms (0 is white, negative is dark) |\n"
       << "| IACC | largest cross-correlation of left and right over that second, lags within 1 ms |\n"
       << "| Density | normalised echo density of the first 50 ms after the onset: the share of samples "
          "outside one standard deviation of their 20 ms window, divided by erfc(1/√2), the share of a "
          "Gaussian noise (1 is noise-like) |\n"
       << "| Dense ms | time from the onset to a dense tail: the start of the first 50 ms whose 20 ms windows "
          "(every 5 ms) average a normalised echo density of 0.8, the later of the two channels; – when "
          "none does within a second |\n"
       << "| Kurtosis | early grain: kurtosis of the samples 100 to 300 ms after the onset, each divided by "
          "the RMS of its 20 ms neighbourhood (3 for noise; tens for a sparse field of echoes) |\n"
       << "| Onset kurtosis | the grain of the first 100 ms: the same kurtosis on the left output alone, from "
          "its own first arrival |\n"
       << "| Onset dense ms | the left output alone, from its own first arrival, to the start of the first "
          "50 ms whose 20 ms windows average a normalised echo density of 0.9; – when none does within a "
          "second |\n"
       << "| Colour dB | colouration over a noise reference: the strongest spectral line between 200 Hz and "
          "8 kHz over the median of its third octave (averaged spectra of up to eight 8192-sample Hann "
          "frames of the second after the first 20 ms, each scaled to unit energy), less the same for "
          "Gaussian noise under the response's own 5 ms envelope; 0 is as smooth as noise |\n"
       << "| Resonance | the strongest spectral line over the median of its third octave, and its "
          "frequency, from the onset on |\n"
       << "| Echo dB | the loudest arrival over everything more than 2 ms away from it |\n"
       << "| Burst | broadband decay time after the noise burst ends |\n"
       << "| Wet LU | eight snare hits (noise crack and 190 Hz body) half a second apart, peaking at -10 dBFS: "
          "integrated loudness (K-weighting, 400 ms blocks, the absolute and relative gates) of the wet "
          "output while they play, less that of the dry hits, moved to the program's own Mix m by "
          "10·log10(m / (1 − m)); \"no dry\" for a program at Mix 100 |\n"
       << "| Balance dB | energy of the left output over the right one in the impulse response |\n"
       << "| ΔRT % | exported against played: the largest change of an octave band's RT60 |\n"
       << "| ΔWet dB, ΔOnset ms | exported against played: wet energy of the impulse response, first arrival |\n"
       << "| Front−rear dB, onsets | four-output render: energy of the two front outputs over the two rear "
          "ones, and each pair's first arrival within 20 dB of its own loudest |\n"
       << "| Left−right dB, onsets | the same for the two left outputs against the two right ones (Surround "
          "Rotate turns the field, so a front-to-rear split becomes a left-to-right one) |\n\n";
    md << "The long halls (";
    for (std::size_t i = 0; i < std::size(kSmoothOnsetHalls); ++i)
        md << (i == 0 ? "" : ", ") << "\"" << kSmoothOnsetHalls[i] << "\"";
    md << ") are smooth from their first arrival: their onset kurtosis is held to at most "
       << format("%.0f", kSmoothOnsetMaxKurtosis) << ", their onset dense time to at most "
       << format("%.0f", kSmoothOnsetDenseByMs) << " ms and their colour to at most "
       << format("%+.1f", kSmoothOnsetMaxColourDb) << " dB, played and exported.\n\n";

    for (const char* category : kCategoryOrder) {
        const auto found = byCategory.find(category);
        if (found == byCategory.end())
            continue;
        const std::string title = categoryTitle(category);
        md << "## " << title << "\n\n";
        if (options.plots != PlotSet::None) {
            const std::string file = "category-" + slug(title) + ".png";
            std::vector<const ProgramFigures*> played;
            for (const ProgramComparison* c : found->second)
                played.push_back(&c->played);
            if (!writeCategoryPlot(title, played, (plotDir / file).string(), error))
                return false;
            md << "![" << title << ": broadband energy decay](programs/" << file << ")\n\n";
        }
        writeTable(md, found->second, std::string(category) == "Surr.", options.plots == PlotSet::All);
    }
    if (options.plots == PlotSet::All) {
        for (const ProgramComparison& c : programs) {
            if (!writeProgramPlot(c.played, (plotDir / (slug(c.played.name) + ".png")).string(), error))
                return false;
        }
    }
    if (!md) {
        error = "cannot write " + page.string();
        return false;
    }
    return true;
}

int runAnalyze(const std::vector<std::string>& args, const std::string& invokedAs)
{
    ReportOptions options;
    AnalysisSettings settings;
    std::vector<std::string> selections;
    options.command = invokedAs + " analyze";
    for (const std::string& arg : args)
        options.command += arg.find(' ') == std::string::npos ? " " + arg : " \"" + arg + "\"";
    bool quick = false;
    const OptionCheck plots = [&options](const std::string& which) {
        if (which == "all")
            options.plots = PlotSet::All;
        else if (which == "category")
            options.plots = PlotSet::Category;
        else if (which == "none")
            options.plots = PlotSet::None;
        else
            return false;
        return true;
    };
    const std::vector<OptionRow> table = {
        {"--program", OptionArgument::Texts, &selections, "a program name or number"},
        {"--out", OptionArgument::Text, &options.outDir, "a folder"},
        {"--plots", OptionArgument::Text, plots, "all, category or none"},
        {"--quick", OptionArgument::None, &quick, "nothing"},
    };
    std::string error;
    const auto positional = parseOptions(args, table, error);
    if (!positional) {
        fail(error);
        return 2; // a usage error
    }
    if (positional->size() != 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string& library = positional->front();
    if (quick) {
        settings.noiseBurst = false;
        settings.quietBelowDb = 60.0;
    }

    ProgramAnalyzer analyzer(library, settings);
    if (!analyzer.open())
        return fail(analyzer.error());
    std::vector<int> indices;
    for (const std::string& selection : selections) {
        const auto& names = analyzer.programNames();
        const int found = indexNamed(selection, static_cast<int>(names.size()),
                                     [&names](int n) { return names[static_cast<std::size_t>(n)]; });
        if (found < 0) {
            fail("unknown program: " + selection);
            return 2; // a usage error
        }
        indices.push_back(found);
    }
    if (indices.empty()) {
        for (int i = 0; i < static_cast<int>(analyzer.programNames().size()); ++i)
            indices.push_back(i);
    }

    std::vector<ProgramComparison> results;
    std::printf("%3s %-24s %6s %6s %6s %6s %7s %6s %6s %6s %5s %6s %6s %5s %5s\n", "#", "program", "T125", "Tmid",
                "T8k", "EDT", "onset", "dense", "kurt", "okurt", "col", "wetLU", "bal", "dRT%", "dWet");
    for (int index : indices) {
        auto comparison = analyzer.compareProgram(index);
        if (!comparison)
            return fail(analyzer.error());
        for (const ProgramFigures* p : {&comparison->played, &comparison->exported}) {
            std::printf("%3d %-24s %6.2f %6.2f %6.2f %6.2f %7.1f %6.0f %6.1f %6.1f %+5.1f %+6.1f %+6.1f", p->index,
                        (p == &comparison->played ? p->name : "  exported").c_str(), p->bandRt60(125.0),
                        p->midRt60Seconds, p->bandRt60(8000.0), p->edtSeconds, p->onsetMs, p->denseAfterMs,
                        p->earlyKurtosis, p->onsetKurtosis, p->colourExcessDb, p->wetLoudnessLu, p->balanceDb);
            if (p == &comparison->exported)
                std::printf(" %5.0f %+5.1f", 100.0 * comparison->largestBandRt60Change(),
                            comparison->wetEnergyChangeDb());
            std::printf("\n");
        }
        std::fflush(stdout);
        results.push_back(std::move(*comparison));
    }
    if (!writeProgramReport(results, options, error))
        return fail(error);
    return 0;
}
