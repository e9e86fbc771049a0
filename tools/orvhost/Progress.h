#pragma once
// Progress of a render on stderr: a bar on a terminal, plain lines otherwise.

#include <cstddef>
#include <string>

class Progress {
public:
    explicit Progress(std::string label);
    void update(std::size_t done, std::size_t total);
    void finish();

private:
    std::string label;
    bool terminal;
    int lastShown = -1;
};
