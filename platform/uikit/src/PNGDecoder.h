// Decoding PNG files for UIImage: bytes in, 8-bit RGBA pixels out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace uikit::detail {

struct DecodedImage {
    std::uint32_t width = 0;   // pixels
    std::uint32_t height = 0;  // pixels
    std::vector<std::uint8_t> rgba;  // width * height * 4, rows top to bottom
};

// The image in `bytes`, or nothing when they are not a complete, valid PNG.
// libpng's complaints are swallowed: a broken file is an ordinary outcome.
std::optional<DecodedImage> decodePNG(const std::vector<std::uint8_t>& bytes);

}  // namespace uikit::detail
