// The splash window over the main frame at its creation: the skin's splash
// picture for the language, centred on the screen. Half a second later, or at
// the first key or mouse-button press anywhere in the program (which it
// swallows), it goes and the frame is repainted. One at a time.
#pragma once

#include <memory>
#include <string>

class QWidget;

namespace app {

class CSplashWnd {
public:
    static constexpr int kShowMs = 500;

    // Set by the start-up; off by default.
    static void EnableSplashScreen(bool enable);
    // Nothing when not enabled or when a splash is up. Without a picture
    // nothing shows, but the timer still ends the splash.
    // show_ms: how long it stays without input.
    static void ShowSplashScreen(QWidget* frame, const std::string& skin_folder, int language,
                                 int show_ms = kShowMs);
    // The splash now up, or null.
    static QWidget* Current();
    static void HideSplashScreen();

    // "splash_ENU.jpg", or "splash_CHS.jpg" for language 0.
    static std::string PicturePath(const std::string& skin_folder, int language);

private:
    class Impl;
};

}  // namespace app
