/*
 * Reads reference PNG frames into pixel readers, writes pictures as PNG, and compares a frame
 * against a reference. readPng and writePng use libpng's simplified API with tightly packed RGB
 * rows. differencesFromReference counts pixels whose channels differ beyond a tolerance over the
 * whole surface, records their bounding box and the first five, and writes a picture marking them.
 */
#include "reference.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>

std::vector<ReferenceFrame> referenceFrames() {
    return {{683, 384, "scene-pointer-683-384.png"}, {0, 0, "scene-pointer-0-0.png"}};
}

std::string referencePath(const ReferenceFrame& frame) {
    return std::string(QUORVANE_REFERENCE_DIR) + "/" + frame.file;
}

PixelReader readPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Any failure returns an empty reader, which callers test with !reader.
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return {};
    }
    // Asking for RGB makes libpng convert grey, palette or alpha sources to three bytes a pixel,
    // which the indexing below assumes.
    image.format = PNG_FORMAT_RGB;
    auto pixels = std::make_shared<std::vector<png_byte>>(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr) == 0) {
        // After a successful begin, a failed finish leaves the image for the caller to free.
        png_image_free(&image);
        return {};
    }
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    // The shared pointer keeps the pixels alive in every copy of the reader.
    return [pixels, width, height](int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return BLACK;
        }
        const auto at =
            3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
        return Rgb{(*pixels)[at], (*pixels)[at + 1], (*pixels)[at + 2]};
    };
}

std::string writePng(const std::string& path, int width, int height, const PixelReader& pixel) {
    std::vector<png_byte> pixels;
    pixels.reserve(3 * static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = pixel(x, y);
            for (const int channel : {c.r, c.g, c.b}) {
                // Out-of-range channels are clamped, so 300 is written as 255 and -4 as 0.
                pixels.push_back(static_cast<png_byte>(std::clamp(channel, 0, 255)));
            }
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) == 0) {
        return "cannot write " + path + ": " + image.message;
    }
    return "";
}

std::string differencesFromReference(const PixelReader& frame, const std::string& reference,
                                     const std::string& differencesPath, int tolerance) {
    const PixelReader want = readPng(reference);
    if (!want) {
        return "no reference picture " + reference;
    }
    // Channels are compared one by one: with tolerance 2, want 10,10,10 against got 13,10,10
    // differs.
    const auto differ = [&](int x, int y) {
        const Rgb a = frame(x, y);
        const Rgb b = want(x, y);
        return std::abs(a.r - b.r) > tolerance || std::abs(a.g - b.g) > tolerance ||
               std::abs(a.b - b.b) > tolerance;
    };
    long count = 0;
    // The box starts inverted, so the first differing pixel sets all four sides.
    int left = SURFACE_WIDTH;
    int top = SURFACE_HEIGHT;
    int right = -1;
    int bottom = -1;
    std::ostringstream first;
    for (int y = 0; y < SURFACE_HEIGHT; ++y) {
        for (int x = 0; x < SURFACE_WIDTH; ++x) {
            if (!differ(x, y)) {
                continue;
            }
            if (++count <= 5) {
                const Rgb a = frame(x, y);
                const Rgb b = want(x, y);
                first << "  (" << x << ", " << y << "): want " << b.r << "," << b.g << "," << b.b
                      << " got " << a.r << "," << a.g << "," << a.b << "\n";
            }
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // An empty string means the frame matches the reference.
    if (count == 0) {
        return "";
    }
    const std::string wrote =
        writePng(differencesPath, SURFACE_WIDTH, SURFACE_HEIGHT, [&](int x, int y) {
            const Rgb b = want(x, y);
            // Differing pixels show white over the reference dimmed to a third, so 90,60,30
            // becomes 30,20,10.
            return differ(x, y) ? WHITE : Rgb{b.r / 3, b.g / 3, b.b / 3};
        });
    std::ostringstream out;
    out << count << " pixels differ from " << reference << ", between (" << left << ", " << top
        << ") and (" << right << ", " << bottom << "), first\n"
        << first.str()
        << (wrote.empty() ? "where they differ, in white: " + differencesPath : wrote) << "\n";
    return out.str();
}
