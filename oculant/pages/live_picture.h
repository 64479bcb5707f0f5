// The live picture beside a page's controls: the channel's preview runs in a
// video window of the live view while the page is shown, follows the
// channel the page edits, and stops when the page is hidden or goes. A
// channel whose picture cannot start says so in the window; the page edits
// its record all the same.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

#include "param_owner.h"

namespace liveview {
class CVideoWnd;
}

#include "visibility_watch.h"

namespace pages {

class LivePicture {
public:
    // The video window is a child of `parent`; the preview runs while `page`
    // is shown.
    LivePicture(config::ParamOwner& owner, ui::Window* parent, QWidget* page);
    ~LivePicture();

    liveview::CVideoWnd& window() const { return *video_; }
    // The channel to show (restarts a running preview on another channel).
    void SetChannel(uint32_t channel);
    bool running() const { return running_; }
    // The last start gave no stream.
    bool unavailable() const;

private:
    void Run(bool on);
    config::ParamOwner& owner_;
    std::unique_ptr<liveview::CVideoWnd> video_;
    QPointer<VisibilityWatch> watch_;
    uint32_t channel_ = 0;
    bool shown_ = false;
    bool running_ = false;
};

}  // namespace pages
