// drawScene onto a 32-bit surface of the test's own, with the pointer put in
// place through SDL on the dummy driver.
#include "reference.h"
#include "scene_frame.h"
#include "scene_probes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

class SceneTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(startDummyVideo(), "");
    }
    static void TearDownTestSuite() {
        SDL_Quit();
    }

    void SetUp() override {
        ASSERT_EQ(frame.made(), "");
    }

    // One frame as the program draws it: black, then the scene.
    void drawWithPointerAt(int x, int y) {
        ASSERT_EQ(frame.drawWithPointerAt(x, y), "");
    }

    std::string mismatchesOf(const std::vector<Probe>& probes) const {
        return mismatches(probes, frame.reader());
    }

    std::vector<Uint8> pixels() const {
        return frame.pixels();
    }

    SceneFrame frame;
};

TEST_F(SceneTest, DrawsTheFixedShapesWithTheirOverlaps) {
    drawWithPointerAt(1200, 650);
    EXPECT_EQ(mismatchesOf(sceneProbes()), "");
}

struct RingCase {
    const char* where;
    int x, y;
    // Black where a clipped ring would land if it wrapped around the surface.
    std::vector<Probe> noWrap;
};

TEST_F(SceneTest, RingFollowsThePointerAndIsClippedAtTheEdges) {
    const RingCase cases[] = {
        {"middle", 683, 384, {}},
        {"top left corner", 0, 0, regionProbes("no wrap", 1336, 0, 1365, 30, BLACK)},
        {"near the top", 900, 10, {}},
        {"near the right edge", 1350, 600, regionProbes("no wrap", 0, 570, 14, 631, BLACK)},
        {"bottom right corner", 1365, 767, regionProbes("no wrap", 0, 737, 29, 767, BLACK)},
    };
    for (const RingCase& c : cases) {
        drawWithPointerAt(c.x, c.y);
        EXPECT_EQ(mismatchesOf(ringProbes(c.x, c.y) + c.noWrap), "") << c.where;
    }
}

TEST_F(SceneTest, RingIsDrawnOverTheShapes) {
    drawWithPointerAt(600, 400);
    EXPECT_EQ(mismatchesOf({{"ring over the green ellipse", 618, 424, over(YELLOW, 200, GREEN)},
                            {"ring over the green ellipse", 582, 376, over(YELLOW, 200, GREEN)},
                            {"ring over black", 570, 400, over(YELLOW, 200, BLACK)},
                            {"green ellipse in the ring", 600, 400, GREEN}}),
              "");
}

// Each call draws the fixed shapes and one ring, at the pointer as it is now:
// nothing of an earlier call. (That the frame loop clears between its passes
// is the frame loop's test.)
TEST_F(SceneTest, EachCallDrawsTheSameShapesAndOneRingWhereThePointerIsNow) {
    drawWithPointerAt(683, 384);
    const std::vector<Uint8> first = pixels();
    drawWithPointerAt(900, 600);
    EXPECT_EQ(mismatchesOf(ringProbes(900, 600) + noRingProbes(683, 384) + sceneProbes()), "");
    drawWithPointerAt(683, 384);
    EXPECT_TRUE(pixels() == first) << "the same pointer position gave another frame";
}

// Every pixel of the frame, against the reference pictures: a shape moved,
// grown or recoloured anywhere shows here even where no probe looks. (The
// probes say what is wrong; tests/README.md says how the pictures are made.)
TEST_F(SceneTest, EveryPixelIsAsInTheReferencePictures) {
    for (const ReferenceFrame& reference : referenceFrames()) {
        drawWithPointerAt(reference.x, reference.y);
        EXPECT_EQ(
            differencesFromReference(frame.reader(), referencePath(reference),
                                     std::filesystem::absolute("differences-" + reference.file)),
            "");
    }
}

} // namespace
