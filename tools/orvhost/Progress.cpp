/*
 * Reports progress on stderr, redrawing one bar on a terminal and printing separate lines
 * otherwise; the last printed percentage decides whether a call prints again.
 */
#include "tools/orvhost/Progress.h"

#include <cstdio>
#include <unistd.h>

Progress::Progress(std::string text) : label(std::move(text)), terminal(isatty(STDERR_FILENO) != 0) {}

void Progress::update(std::size_t done, std::size_t total)
{
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    if (terminal) {
        if (percent == lastShown)
            return;
        constexpr int kWidth = 30;
        const int filled = percent * kWidth / 100;
        // At 50 percent this gives 15 hashes and 15 spaces; the carriage return overwrites the
        // previous bar.
        std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label.c_str(), filled, "##############################",
                     kWidth - filled, "", percent);
    } else {
        // Plain lines at every quarter, for logs.
        if (percent / 25 == lastShown / 25 && lastShown >= 0)
            return;
        std::fprintf(stderr, "%s: %d%%\n", label.c_str(), percent);
    }
    // Reached only after printing, so calls at 10, 20 and 30 print 10 and 30.
    lastShown = percent;
}

void Progress::finish()
{
    if (terminal)
        std::fprintf(stderr, "\r%s [##############################] 100%%\n", label.c_str());
    else if (lastShown < 100)
        std::fprintf(stderr, "%s: 100%%\n", label.c_str());
}
