#ifndef QUORVANE_TESTS_E2E_WAYLAND_H
#define QUORVANE_TESTS_E2E_WAYLAND_H

// A headless wlroots compositor of the test's own (sway), its output
// 1366x768, with XWayland for X clients, where SDL chooses between a Wayland
// and an X window as in a desktop session: driven with a virtual keyboard
// and pointer that stay for the whole test (wl_input) and swaymsg, and read
// back with sway's window tree and grim. sway refuses to run as root: for
// root it runs as nobody, and its X server admits root.
#include "session.h"

#include <nlohmann/json.hpp>

#include <utility>

class OnWayland : public Session {
  public:
    static constexpr const char* NAME = "OnWayland";

  protected:
    explicit OnWayland(bool withXWayland = true) : xwayland(withXWayland) {}

    void SetUp() override;
    void TearDown() override;
    Env displayEnv() const override;

    // Has wl_input carry out a command; what it said about it.
    std::string command(const std::string& line);
    // The program's node in sway's tree of windows, or null.
    nlohmann::json node();

    void movePointer(int px, int py) override;
    void pressKeys(const std::string& keys) override;
    void click(int button) override;
    void askToClose() override;
    std::string findWindow() override;
    void expectCaptionedFullScreenWindow() override;
    PixelReader screen() override;
    bool covered(int x, int y) const override;
    void startPointerFlood() override;
    long stopPointerFlood() override;
    bool pointerKnownAtStart() const override;
    bool ringStartsAtTheCornerOrThePointer() const override;

    const bool xwayland;
    std::pair<int, int> pointer;
    std::string waylandDisplay;
    std::string xDisplay;
    std::string swaySocket;
    std::string shell;
    std::unique_ptr<Process> compositor;
    std::unique_ptr<Process> input;
};

// The same compositor without XWayland, as a Wayland-only session or kiosk
// has it: every SDL stack then makes a Wayland window.
class OnWaylandAlone : public OnWayland {
  public:
    static constexpr const char* NAME = "OnWaylandAlone";

  protected:
    OnWaylandAlone() : OnWayland(false) {}
};

#endif
