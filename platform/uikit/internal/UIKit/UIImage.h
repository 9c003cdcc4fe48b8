// UIImage: a decoded bitmap with its scale. Only PNG files are read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objc/message.h"

struct UIImage : NSObject {
    std::uint32_t pixelWidth = 0;
    std::uint32_t pixelHeight = 0;
    double scale = 1;                // 2 for a "name@2x.png" file, 3 for "@3x"
    std::vector<std::uint8_t> rgba;  // pixelWidth * pixelHeight * 4, top row first
    std::string devicePath;          // where it was read from, for descriptions
};
