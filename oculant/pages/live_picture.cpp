#include "live_picture.h"

#include <QEvent>
#include <QWidget>

#include "preview_grid.h"
#include "video_mng_dlg.h"

namespace pages {

LivePicture::LivePicture(config::ParamOwner& owner, ui::Window* parent, QWidget* page)
    : owner_(owner), video_(std::make_unique<liveview::CVideoWnd>(parent)) {
    video_->widget()->setMinimumSize(320, 240);
    // The page hears nothing of its stream: the window's own wait says when no picture comes.
    video_->SayWhenNoPictureComes(CPreviewGrid::kNoVideoMs);
    watch_ = new VisibilityWatch(page, [this](bool shown) {
        shown_ = shown;
        Run(shown);
    });
}

LivePicture::~LivePicture() {
    delete watch_.data();  // no more calls from the page's widget
    Run(false);
}

void LivePicture::SetChannel(uint32_t channel) {
    if (channel == channel_ && (running_ || !shown_)) return;
    channel_ = channel;
    if (shown_) Run(true);
}

bool LivePicture::unavailable() const { return video_->GetState() == kVideoFailed; }

void LivePicture::Run(bool on) {
    if (on) {
        // Starting one stops the container's preview that ran before.
        running_ = owner_.StartPreview(channel_, video_->handle());
        video_->SetState(running_ ? kVideoStarted : kVideoFailed);
        return;
    }
    if (running_) owner_.StopPreview();
    running_ = false;
    video_->SetState(kVideoIdle);
}

}  // namespace pages
