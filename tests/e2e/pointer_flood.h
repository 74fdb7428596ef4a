#ifndef QUORVANE_TESTS_E2E_POINTER_FLOOD_H
#define QUORVANE_TESTS_E2E_POINTER_FLOOD_H

// The pointer flood, the same on every display: as fast as a mouse flung
// about and a wheel spun hard. Each millisecond brings MOTIONS_PER_TICK
// motion events along a diagonal stroke and, every NOTCH_EVERY-th
// millisecond, one wheel notch, up and down in turn.
namespace flood {

constexpr int MOTIONS_PER_TICK = 4;
constexpr long NOTCH_EVERY = 5;

struct Point {
    int x, y;
};

// Where the n-th motion event puts the pointer.
inline Point motion(long n) {
    const int along = static_cast<int>(n % 400);
    return {300 + 2 * along, 600 - along};
}

// Whether the tick brings a wheel notch, and whether it turns the wheel up.
inline bool notch(long tick) {
    return tick % NOTCH_EVERY == 0;
}
inline bool up(long tick) {
    return tick % (2 * NOTCH_EVERY) == 0;
}

} // namespace flood

#endif
