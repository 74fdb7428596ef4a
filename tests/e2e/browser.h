#ifndef QUORVANE_TESTS_E2E_BROWSER_H
#define QUORVANE_TESTS_E2E_BROWSER_H

// A web page in a headless Chromium of the test's own, on a 1366x768 screen:
// the program is the page of an unpacked web archive, started through the
// browser driver (browser_driver.cpp), which serves it on 127.0.0.1, passes
// on what the page says, takes the commands that drive it and read it back
// on its standard input, and ends with the program's status.
#include "session.h"

#include <nlohmann/json.hpp>

class OnBrowser : public Session {
  public:
    static constexpr const char* NAME = "OnBrowser";

  protected:
    OnBrowser() {
        programInput = Process::Input::Pipe;
    }

    void TearDown() override;
    Env displayEnv() const override;

    // Has the driver carry out a command; what it said about it.
    std::string command(const std::string& line);
    // The page as a person sees it (browser_driver.cpp's state).
    nlohmann::json state();

    void movePointer(int px, int py) override;
    void pressKeys(const std::string& keys) override;
    void click(int button) override;
    void askToClose() override;
    std::string findWindow() override;
    void expectCaptionedFullScreenWindow() override;
    PixelReader screen() override;
    void startPointerFlood() override;
    long stopPointerFlood() override;
    bool pointerKnownAtStart() const override;
};

#endif
