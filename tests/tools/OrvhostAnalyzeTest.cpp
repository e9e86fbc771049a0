// `orvhost analyze` run as a process against the built product library.

#include "tests/support/PluginLibrary.h"
#include "tests/tools/OrvhostFixture.h"
#include "tools/orvhost/FactoryProgramCharacter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the analyze command in a child process and checks what it leaves behind: the Markdown page,
// the PNG plots, the printed table and the exit status. Each test composes an argument string,
// sends it through the class's own run, then reads the results back from the test's temporary
// folder. That run hides the fixture's function of the same name and puts the command word in
// front, so the tests pass only what follows it. The error text comes back through an optional
// pointer, which lets a failed run explain itself in the assertion.
class OrvhostAnalyze : public OrvhostFixture {
protected:
    const std::string product = PluginLibrary::builtPath("sonavilla");

    // The result is -1 when the process did not exit normally, for instance when a signal ended
    // it, so no expected status of 0, 1 or 2 can match a crash.
    int run(const std::string& arguments, std::string* err = nullptr) const
    {
        const RunResult result = OrvhostFixture::run("analyze " + arguments);
        if (err)
            *err = result.err;
        return result.exitCode;
    }

    // Compares the eight signature bytes and asks for more than eight in total, so a file holding
    // only the signature fails. A missing file reads as an empty string and fails too.
    static bool isPng(const fs::path& path)
    {
        const std::string bytes = slurp(path);
        return bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
    }
};

TEST_F(OrvhostAnalyze, WritesTheFiguresIntentsAndPlotsOfTheChosenPrograms)
{
    const fs::path out = dir / "report";
    std::string err;
    ASSERT_EQ(run(product + " --program \"Hall Church\" --program 47 --quick --out " + out.string(), &err), 0) << err;
    const std::string page = slurp(out / "programs.md");
    EXPECT_NE(page.find("[Hall Church](programs/hall-church.png)"), std::string::npos);
    EXPECT_NE(page.find("[FX Single Delay](programs/fx-single-delay.png)"), std::string::npos);
    EXPECT_NE(page.find(factoryProgramIntent("Hall Church")), std::string::npos);
    EXPECT_EQ(page.find("Drums Short Snare"), std::string::npos) << "only the chosen programs";
    EXPECT_NE(page.find(std::string(ORVHOST_PATH) + " analyze " + product + " --program \"Hall Church\" --program 47"),
              std::string::npos)
        << "the page quotes the command that made it";
    for (const char* png : {"hall-church.png", "fx-single-delay.png", "category-halls.png", "category-effects.png"})
        EXPECT_TRUE(isPng(out / "programs" / png)) << png;
    const std::string printed = slurp(dir / "stdout.txt");
    // The expected count below is five lines: one heading, then two lines for each of the two
    // programs.
    EXPECT_NE(printed.find("Hall Church"), std::string::npos);
    // Each program is measured as played and as exported, and the page says how far apart they are.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1 + 2 * 2) << printed;
    EXPECT_NE(printed.find("exported"), std::string::npos);
    EXPECT_NE(page.find("| ΔRT % | ΔWet dB | ΔOnset ms |"), std::string::npos);
    EXPECT_NE(page.find("| Kurtosis | Onset kurtosis | Onset dense ms | Colour dB |"), std::string::npos);
    // Every row of a table has as many cells as its header, or the figures sit under the wrong names.
    std::istringstream lines(page);
    std::string line;
    // -1 means "outside a table". The first line that starts with a bar sets the count for its
    // table, and a line without one resets it, so tables of different widths can follow each
    // other. A three-column header has four bars, and its separator row must have four as well.
    long headerBars = -1;
    while (std::getline(lines, line)) {
        if (line.rfind("|", 0) != 0) {
            headerBars = -1;
            continue;
        }
        const long bars = std::count(line.begin(), line.end(), '|');
        if (headerBars < 0)
            headerBars = bars;
        EXPECT_EQ(bars, headerBars) << line;
    }
}

TEST_F(OrvhostAnalyze, CategoryPlotsOnlyOrNone)
{
    ASSERT_EQ(run(product + " --program 24 --quick --plots category --out " + (dir / "c").string()), 0);
    EXPECT_TRUE(isPng(dir / "c" / "programs" / "category-halls.png"));
    EXPECT_FALSE(fs::exists(dir / "c" / "programs" / "hall-church.png"));
    EXPECT_EQ(slurp(dir / "c" / "programs.md").find("(programs/hall-church.png)"), std::string::npos);

    // With no plots the programs folder is still expected, only empty: is_empty throws if the path
    // does not exist.
    ASSERT_EQ(run(product + " --program 24 --quick --plots none --out " + (dir / "n").string()), 0);
    EXPECT_TRUE(fs::exists(dir / "n" / "programs.md"));
    EXPECT_TRUE(fs::is_empty(dir / "n" / "programs"));
}

TEST_F(OrvhostAnalyze, BadArgumentsFailWithOneLine)
{
    // Status 2 goes with arguments that are wrong in themselves, and 1 with a well-formed command
    // whose library cannot be opened.
    const struct {
        std::string arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        {"", 2, "usage: orvhost analyze"},
        {product + " --program \"No Such Program\"", 2, "orvhost: unknown program: No Such Program"},
        {product + " --program 64", 2, "orvhost: unknown program: 64"},
        {product + " --plots some", 2, "orvhost: --plots takes all, category or none"},
        {product + " --out", 2, "orvhost: --out needs a value"},
        {product + " --fast", 2, "orvhost: unknown option --fast"},
        {(dir / "missing.so").string(), 1, "orvhost: cannot open plug-in library"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(run(c.arguments, &err), c.exitCode) << c.arguments;
        // rfind from position 0 can match only at the start, so the message must open the error
        // output rather than merely appear in it.
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << c.arguments << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

} // namespace
