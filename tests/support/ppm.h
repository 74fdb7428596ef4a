#ifndef QUORVANE_TESTS_PPM_H
#define QUORVANE_TESTS_PPM_H

#include "process.h"
#include "scene_probes.h"

#include <memory>
#include <sstream>
#include <string>

// The pixels of a binary PPM file ("P6 WIDTH HEIGHT 255", one white-space
// character, then RGB), as grim and the scripted SDL library write them;
// black outside the picture. An empty reader when the file is no such PPM.
inline PixelReader readPpm(const std::string& path) {
    auto image = std::make_shared<const std::string>(readFile(path));
    std::istringstream header(*image);
    std::string magic;
    int width = 0;
    int height = 0;
    int maximum = 0;
    header >> magic >> width >> height >> maximum;
    if (!header || magic != "P6" || maximum != 255 || width <= 0 || height <= 0) {
        return {};
    }
    const auto start = static_cast<size_t>(header.tellg()) + 1;
    if (image->size() < start + 3 * static_cast<size_t>(width) * static_cast<size_t>(height)) {
        return {};
    }
    return [image, start, width, height](int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return BLACK;
        }
        const size_t at = start + 3 * (static_cast<size_t>(y) * static_cast<size_t>(width) +
                                       static_cast<size_t>(x));
        const auto channel = [&](size_t i) {
            return static_cast<int>(static_cast<unsigned char>((*image)[at + i]));
        };
        return Rgb{channel(0), channel(1), channel(2)};
    };
}

#endif
