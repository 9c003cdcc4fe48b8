/*
 * Decodes PNG files into RGBA bytes and measures areas of them, so that tests can judge a picture
 * by its colours. The area methods take points and multiply by the picture's scale, while pixel
 * takes whole pixels and is what they all read through. readPNG loads a file and hands it to
 * decodePNG; both report failure through an optional message and a picture without content.
 */
#include "Pixels.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

// A position outside the picture reads the nearest edge pixel. The picture must not be empty, as
// clamp needs an upper bound of at least 0.
Rgba Pixels::pixel(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    // Rows follow one another at 4 bytes a pixel: in a picture 10 wide, (3, 2) starts at byte (2 *
    // 10 + 3) * 4 = 92.
    const std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Unlike the methods below, this doesn't clip the area: parts outside the picture count as
// repeated edge pixels. At scale 2, x = 300 and w = 60 cover pixels 600 to 719.
Rgba Pixels::average(double x, double y, double w, double h) const {
    long sum[4] = {0, 0, 0, 0}, n = 0;
    for (int py = int(y * scale); py < int((y + h) * scale); ++py)
        for (int px = int(x * scale); px < int((x + w) * scale); ++px, ++n) {
            Rgba c = pixel(px, py);
            sum[0] += c.r, sum[1] += c.g, sum[2] += c.b, sum[3] += c.a;
        }
    // An area of less than a pixel may cover none, and would divide by zero.
    if (n == 0) return {};
    return {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n), int(sum[3] / n)};
}

int Pixels::inkCount(double x, double y, double w, double h, int threshold) const {
    int n = 0;
    for (int py = std::max(0, int(y * scale)); py < std::min(height, int((y + h) * scale)); ++py)
        for (int px = std::max(0, int(x * scale)); px < std::min(width, int((x + w) * scale)); ++px)
            n += pixel(px, py).ink() > threshold;
    return n;
}

// The highest ink() of any pixel in the area, or 0 if the area lies outside the picture.
int Pixels::darkest(double x, double y, double w, double h) const {
    int most = 0;
    for (int py = std::max(0, int(y * scale)); py < std::min(height, int((y + h) * scale)); ++py)
        for (int px = std::max(0, int(x * scale)); px < std::min(width, int((x + w) * scale)); ++px)
            most = std::max(most, pixel(px, py).ink());
    return most;
}

double Pixels::inkCentreX(double x, double y, double w, double h, int threshold) const {
    int lo = -1, hi = -1;
    for (int py = std::max(0, int(y * scale)); py < std::min(height, int((y + h) * scale)); ++py)
        for (int px = std::max(0, int(x * scale)); px < std::min(width, int((x + w) * scale)); ++px)
            if (pixel(px, py).ink() > threshold) {
                lo = lo < 0 ? px : std::min(lo, px);
                hi = std::max(hi, px);
            }
    // The middle between the outermost inked columns, not weighted by ink. The + 1 counts the last
    // pixel's full width: columns 10 to 13 at scale 2 give 24 / 2 / 2 = 6 points. Without ink it
    // is -1.
    return lo < 0 ? -1 : (lo + hi + 1) / 2.0 / scale;
}

Pixels decodePNG(const std::vector<std::uint8_t>& bytes, double scale, std::string* problem) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Pixels out;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        if (problem) *problem = image.message;
        return out;
    }
    // Must be set before PNG_IMAGE_SIZE, which works out the buffer's size from the format.
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        if (problem) *problem = image.message;
        // Returns a new picture because out already holds a buffer of full size that was not
        // properly filled.
        return Pixels{};
    }
    out.width = int(image.width);
    out.height = int(image.height);
    out.scale = scale;
    return out;
}

Pixels readPNG(const std::filesystem::path& file, double scale, std::string* problem) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing file and an empty one end up here alike.
    if (bytes.empty()) {
        if (problem) *problem = "cannot read " + file.string();
        return {};
    }
    return decodePNG(bytes, scale, problem);
}

// Each colour channel may differ by up to the tolerance, inclusive; alpha is not compared.
bool near(Rgba seen, Rgba wanted, int tolerance) {
    return std::abs(seen.r - wanted.r) <= tolerance && std::abs(seen.g - wanted.g) <= tolerance &&
           std::abs(seen.b - wanted.b) <= tolerance;
}

std::string describe(Rgba c) {
    return "rgba(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
           std::to_string(c.a) + ")";
}
