// Usage: remake_references
// Remakes the reference pictures in tests/reference, the frames that the
// scene tests compare every pixel with: draws each as the scene tests do,
// checks it against every probe of the scene and of the ring first, and
// writes it only when all of them match. Run through the build's target
// `references`, only on purpose: tests/README.md says when.
#include "reference.h"
#include "scene_frame.h"

#include <iostream>

int main() {
    const std::string started = startDummyVideo();
    if (!started.empty()) {
        std::cerr << "remake_references: " << started << "\n";
        return 1;
    }
    int status = 0;
    for (const ReferenceFrame& reference : referenceFrames()) {
        SceneFrame frame;
        std::string failed = frame.made();
        if (failed.empty()) {
            failed = frame.drawWithPointerAt(reference.x, reference.y);
        }
        if (failed.empty()) {
            failed =
                mismatches(sceneProbes() + ringProbes(reference.x, reference.y), frame.reader());
        }
        if (failed.empty()) {
            failed =
                writePng(referencePath(reference), SURFACE_WIDTH, SURFACE_HEIGHT, frame.reader());
        }
        if (failed.empty()) {
            std::cout << "wrote " << referencePath(reference) << "\n";
        } else {
            std::cerr << "remake_references: " << reference.file << " not written:\n" << failed;
            status = 1;
        }
    }
    SDL_Quit();
    return status;
}
