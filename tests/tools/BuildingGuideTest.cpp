// docs/building.md's list of the tests ctest runs is the list of the build this runs in.

#include "tests/tools/OrvhostFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>

namespace {

class BuildingGuide : public OrvhostFixture {};

TEST_F(BuildingGuide, ListsTheTestsCtestRunsInThisBuild)
{
    // The guide comes from the source tree, while the test list below comes from the build tree.
    const std::string guide = slurp(std::filesystem::path(SONAVILLA_SOURCE_DIR) / "docs" / "building.md");
    const auto from = guide.find("<!-- ctest list -->");
    const auto to = guide.find("<!-- end ctest list -->");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string table = guide.substr(from, to - from);
    std::set<std::string> documented;
    // A row matches only with its name in backquotes, which leaves out a plain heading row. Group
    // 1 is the name, group 2 the comma-separated builds.
    const std::regex row(R"(\| `([a-z0-9_]+)` \| ([a-z0-9, ]+) \|)");
    for (std::sregex_iterator i(table.begin(), table.end(), row), end; i != end; ++i) {
        const std::string builds = (*i)[2].str();
        // The word boundaries keep a build kind from matching inside a longer word.
        if (std::regex_search(builds, std::regex(std::string("\\b") + SONAVILLA_BUILD_KIND + "\\b")))
            documented.insert((*i)[1].str());
    }

    const std::string listing = path("ctest.txt");
    // With -N ctest lists the tests without running them. Both output streams go to the file, so a
    // failure can show what ctest said.
    const std::string command = std::string(CTEST_COMMAND) + " --test-dir " + SONAVILLA_BUILD_DIR + " -N >" + listing +
                                " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << slurp(listing);
    std::set<std::string> listed;
    const std::string text = slurp(listing);
    // The run of spaces varies with the number's width: "Test  #3: abc" and "Test #12: abc" both
    // give abc.
    const std::regex test(R"(Test +#\d+: (\S+))");
    for (std::sregex_iterator i(text.begin(), text.end(), test), end; i != end; ++i)
        listed.insert((*i)[1].str());
    // Without this stop, output in another form would report each documented test as absent.
    ASSERT_FALSE(listed.empty()) << text;

    for (const std::string& name : listed)
        EXPECT_TRUE(documented.count(name)) << name << " runs in this " << SONAVILLA_BUILD_KIND
                                            << " build but docs/building.md's table does not list it there";
    for (const std::string& name : documented)
        EXPECT_TRUE(listed.count(name)) << "docs/building.md lists " << name << " for the " << SONAVILLA_BUILD_KIND
                                        << " build, which has no such test";
}

} // namespace
