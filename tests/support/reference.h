#ifndef QUORVANE_TESTS_REFERENCE_H
#define QUORVANE_TESTS_REFERENCE_H

// Whole frames against the reference pictures in tests/reference: 1366x768
// RGB PNG files, each a frame whose pixels the probes (scene_probes.h) have
// proven. Nothing here knows SDL: a frame is a PixelReader, whatever it was
// read from.
#include "scene_probes.h"

#include <string>
#include <vector>

// A reference frame: the scene with the pointer at (x, y), in the file of
// that name in tests/reference.
struct ReferenceFrame {
    int x, y;
    std::string file;
};
std::vector<ReferenceFrame> referenceFrames();

// The path of a reference picture in the source tree.
std::string referencePath(const ReferenceFrame& frame);

// The pixels of a PNG file, black outside the picture; an empty reader when
// the file cannot be read as a PNG.
PixelReader readPng(const std::string& path);

// Writes the width x height pixels of the reader to an RGB PNG file; an
// empty string, or what went wrong.
std::string writePng(const std::string& path, int width, int height, const PixelReader& pixel);

// Compares every pixel of a 1366x768 frame with the reference picture, each
// channel within the tolerance: an empty string when they all match;
// otherwise how many pixels differ, the box around them and the first few,
// and the path of a picture, written to differencesPath, that shows them
// white on the reference dimmed.
std::string differencesFromReference(const PixelReader& frame, const std::string& reference,
                                     const std::string& differencesPath, int tolerance = 0);

#endif
