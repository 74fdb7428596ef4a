#ifndef QUORVANE_TESTS_E2E_X11_H
#define QUORVANE_TESTS_E2E_X11_H

// An X server of the test's own (Xvfb), driven with xdotool and XTest and
// read back with xprop, xwininfo and the screen's pixels.
#include "session.h"

typedef struct _XDisplay Display;
class XPointerFlood;

class OnX : public Session {
  public:
    static constexpr const char* NAME = "OnX";
    OnX();
    ~OnX() override;

  protected:
    void SetUp() override;
    void TearDown() override;

    // An X server of the given size ("1366x768x24") on a display number that
    // nobody uses.
    void startXvfb(const std::string& screen);

    Env displayEnv() const override;
    // Runs an X client to its end and returns what it printed.
    std::string x(const Lines& argv);

    void movePointer(int px, int py) override;
    void pressKeys(const std::string& keys) override;
    void click(int button) override;
    void askToClose() override;
    std::string findWindow() override;
    void expectCaptionedFullScreenWindow() override;
    // The window covers the whole screen, of that size.
    void expectCovers(int width, int height);
    // The whole screen as it is now; black outside it.
    PixelReader screen() override;
    void startPointerFlood() override;
    long stopPointerFlood() override;
    bool pointerKnownAtStart() const override;

    std::string display;
    Display* connection = nullptr;
    std::unique_ptr<Process> xvfb;
    std::unique_ptr<XPointerFlood> flood;
};

#endif
