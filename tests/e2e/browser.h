#ifndef QUORVANE_TESTS_E2E_BROWSER_H
#define QUORVANE_TESTS_E2E_BROWSER_H

// A web page in a browser of the test's own, in a window on a 1366x768
// screen: the program is the page of an unpacked web archive, started
// through the browser driver (browser/driver.py), which serves it on
// 127.0.0.1, passes on what the page says, takes the commands that drive it
// and read it back on its standard input, and ends with the program's
// status. One display for each engine that the driver knows, named after
// its module (browser/chromium.py, browser/firefox.py,
// browser/webkit.py).
#include "session.h"

#include <nlohmann/json.hpp>

class OnBrowser : public Session {
  protected:
    // Where the engine has Keyboard Lock, the page has Escape in full
    // screen; elsewhere the browser takes it to leave full screen. Where its
    // driver runs a script before the page's own, the driver can take
    // things from the browser (--without-webassembly, --refuse-full-screen).
    OnBrowser(const char* engine, bool keyboardLock, bool scriptsFirst)
        : engine_(engine), keyboardLock_(keyboardLock), scriptsFirst_(scriptsFirst) {
        programInput = Process::Input::Pipe;
    }
    bool runsScriptsFirst() const {
        return scriptsFirst_;
    }

    void TearDown() override;
    Env displayEnv() const override;

    // Has the driver carry out a command; what it said about it.
    std::string command(const std::string& line);
    // The page as a person sees it (browser/driver.py's state).
    nlohmann::json state();
    // Whether the page is full screen, as the state says.
    bool fullScreen();

    void movePointer(int px, int py) override;
    void pressKeys(const std::string& keys) override;
    void click(int button) override;
    void escapeToEnd(const std::string& keys) override;
    void askToClose() override;
    std::string findWindow() override;
    void expectCaptionedFullScreenWindow() override;
    PixelReader screen() override;
    void startPointerFlood() override;
    long stopPointerFlood() override;
    bool pointerKnownAtStart() const override;

  private:
    const char* engine_;
    bool keyboardLock_;
    bool scriptsFirst_;
};

class OnChromium : public OnBrowser {
  public:
    static constexpr const char* NAME = "OnChromium";

  protected:
    OnChromium() : OnBrowser("chromium", true, true) {}
};

class OnFirefox : public OnBrowser {
  public:
    static constexpr const char* NAME = "OnFirefox";

  protected:
    OnFirefox() : OnBrowser("firefox", false, true) {}
};

class OnWebKit : public OnBrowser {
  public:
    static constexpr const char* NAME = "OnWebKit";

  protected:
    OnWebKit() : OnBrowser("webkit", false, false) {}
};

#endif
