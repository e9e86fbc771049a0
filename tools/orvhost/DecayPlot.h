#pragma once
// Energy decay curves drawn into a PNG file with cairo: level in dB against time.

#include <string>
#include <vector>

struct PlotCurve {
    std::string label;
    std::vector<float> levelDb; // one point per step
    double lineWidth = 1.5;
};

struct PlotFrame {
    std::string title;
    double stepSeconds = 0.005;
    double floorDb = -80.0;
    double maxSeconds = 0.0; // 0: up to where every curve has fallen below the floor
    int width = 900;
    int height = 480;
};

// False with a message when the file cannot be written.
bool writeDecayPlot(const std::string& path, const PlotFrame& frame, const std::vector<PlotCurve>& curves,
                    std::string& error);
