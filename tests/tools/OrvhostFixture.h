#pragma once
// What the tests that run orvhost as a process share: a folder of each test's own, gone after
// it, and orvhost run with its output and its errors caught in files there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct RunResult {
    int exitCode;
    std::string out;
    std::string err;
};

class OrvhostFixture : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() / ("orvhost-" + std::string(test->test_suite_name()) + "-" +
                                                        std::to_string(::getpid()) + "-" + test->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static std::string slurp(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // orvhost with these arguments and the file input (none by default) as its standard input; its output in
    // dir/stdout.txt, its errors in dir/stderr.txt.
    RunResult run(const std::string& arguments, const std::string& input = "/dev/null") const
    {
        const std::filesystem::path out = dir / "stdout.txt";
        const std::filesystem::path err = dir / "stderr.txt";
        const std::string command = std::string(ORVHOST_PATH) + " " + arguments + " >" + out.string() + " 2>" +
                                    err.string() + " <" + input;
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    }
};
