#pragma once
// What an effect's callbacks cost while a host automates it: per automation pattern, the
// distribution of one callback's time (thread CPU time and wall time) and the CPU time per second
// of audio, against the real-time bounds a host's audio thread needs.

#include "host/EffectRecord.h"
#include "tools/hostclient/PluginModule.h"

#include <string>
#include <vector>

struct TimingOptions {
    // Seconds of audio rendered per pattern.
    double seconds = 4.0;
    // Each pattern renders this many times; every figure is the median of the repeats.
    int repeats = 1;
    // Only the patterns whose names contain this (empty: all).
    std::string only;
};

struct TimingFigures {
    std::string pattern;
    // Frames per call, and frames per measured period: a call, or for 1-frame calls the 64
    // calls of one 64-frame period, so that the clock's own cost stays out of the figures.
    int callFrames = 0;
    int periodFrames = 0;
    // Per period, in microseconds. cpuKnown is false where the thread's CPU clock is too coarse
    // to time one period (Windows); the CPU figures are then zero.
    bool cpuKnown = false;
    double cpuMedianUs = 0.0, cpuP99Us = 0.0, cpuWorstUs = 0.0;
    double wallMedianUs = 0.0, wallP99Us = 0.0, wallWorstUs = 0.0;
    // Over the whole render, per second of audio.
    double cpuSecondsPerSecond = 0.0, wallSecondsPerSecond = 0.0;
    // The real-time budget of one period at the pattern's rate.
    double periodBudgetUs = 0.0;
    // The bounds this pattern is held to (0: none), and whether it keeps them.
    double p99LimitUs = 0.0, worstLimitUs = 0.0, cpuPerSecondLimit = 0.0;
    bool withinBounds = true;
    std::string broken;
};

// Renders every pattern through fresh effects from `entry` and answers their figures; empty when
// no effect could be created.
std::vector<TimingFigures> measureAutomationTiming(PluginMain entry, HostCallback host, const TimingOptions& options);

// Prints the figures as a table, with each broken bound named.
void printAutomationTiming(const std::vector<TimingFigures>& figures);

// Every pattern kept its bounds (and there was at least one).
bool automationTimingWithinBounds(const std::vector<TimingFigures>& figures);
