// PNG files read back as a person would look at them: decoded with libpng
// into RGBA pixels, and asked about places given in points.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
    // How far from white, 0 (white) to 765 (black): ink on a white ground.
    int ink() const { return 765 - r - g - b; }
};

struct Pixels {
    int width = 0, height = 0;
    double scale = 1;  // pixels a point, for the point-based questions
    std::vector<std::uint8_t> rgba;

    bool empty() const { return width == 0; }
    Rgba pixel(int x, int y) const;
    // The pixel under a point (points from the top-left corner).
    Rgba at(double x, double y) const { return pixel(int(x * scale), int(y * scale)); }
    // The average colour of a rectangle in points.
    Rgba average(double x, double y, double w, double h) const;
    // Pixels of a rectangle (points) whose ink is above `threshold`.
    int inkCount(double x, double y, double w, double h, int threshold = 200) const;
    // The darkest pixel's ink in a rectangle (points).
    int darkest(double x, double y, double w, double h) const;
    // The horizontal middle (in points) of the ink in a rectangle, or -1 without ink.
    double inkCentreX(double x, double y, double w, double h, int threshold = 200) const;
};

// Decodes PNG bytes or a PNG file; an empty Pixels (with the reason) when it is not one.
Pixels decodePNG(const std::vector<std::uint8_t>& bytes, double scale = 1, std::string* problem = nullptr);
Pixels readPNG(const std::filesystem::path& file, double scale = 1, std::string* problem = nullptr);

// A private folder of this user for one test, as a client gives an app host; removed afterwards.
using testing_support::TempFolder;

// Colours that are about the same, channel by channel.
bool near(Rgba seen, Rgba wanted, int tolerance = 12);
std::string describe(Rgba colour);
