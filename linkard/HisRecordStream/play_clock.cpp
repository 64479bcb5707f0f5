#include "play_clock.h"

#include <algorithm>
#include <cmath>

namespace netcu {

void RecordSpans::Set(std::vector<Span> spans) {
    std::erase_if(spans, [](const Span& s) { return s.end <= s.begin; });
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });
    spans_.clear();
    for (const Span& s : spans) {
        if (!spans_.empty() && s.begin <= spans_.back().end)
            spans_.back().end = std::max(spans_.back().end, s.end);
        else
            spans_.push_back(s);
    }
}

int64_t RecordSpans::Place(int64_t ms) const {
    for (const Span& s : spans_)
        if (s.end > ms) return std::max(ms, s.begin);
    return ms;
}

int64_t RecordSpans::Advance(int64_t ms, int64_t d) const {
    if (d <= 0) return ms + d;
    // Only a place the list holds steps over what follows its recording; elsewhere the list
    // tells nothing.
    size_t i = 0;
    while (i < spans_.size() && !(spans_[i].begin <= ms && ms < spans_[i].end)) ++i;
    if (i == spans_.size()) return ms + d;
    for (int64_t at = ms;;) {
        if (at + d < spans_[i].end || i + 1 == spans_.size()) return at + d;
        d -= spans_[i].end - at;
        at = spans_[++i].begin;
    }
}

void PlayClock::SetRate(double rate) {
    if (rate == next_rate_ && !changing_) return;
    next_rate_ = rate;
    changing_ = have_ && rate != rate_;
    changing_steps_ = 0;
    if (!changing_) rate_ = rate;
}

void PlayClock::Restart(int64_t asked_ms) {
    asked_ = asked_ms;
    landed_ = -1;
    have_ = false;
    guessed_ = false;
    rate_ = next_rate_;
    changing_ = false;
}

int64_t PlayClock::Landed(int64_t ms) {
    // Frames placed before the answer came, by nothing they carried, lie where it says.
    const int64_t shift = have_ && guessed_ ? ms - Landing() : 0;
    ms_ += shift;
    landed_ = ms;
    guessed_ = false;
    return shift;
}

int64_t PlayClock::Landing() const { return landed_ >= 0 ? landed_ : spans_.Place(asked_); }

bool PlayClock::Admits(OwnTime own) const {
    if (!own.known()) return true;
    // Without the recordings the place found after a gap may lie anywhere after the one asked.
    const int64_t at = Landing();
    return own.ms + own.granule > at && (own.ms <= at + kLandingWindowMs || spans_.empty());
}

int64_t PlayClock::Frame(uint32_t time_stamp, OwnTime own) {
    int64_t ms;
    if (!have_) {
        // The first frame of a PLAY lies where it landed, within what the frame says.
        ms = Landing();
        guessed_ = landed_ < 0 && !own.known();
    } else {
        // The step is signed: a time stamp a little behind the last goes back a little.
        const double raw = double(int32_t(time_stamp - ts_));
        if (changing_) {
            const double at_old = raw * rate_, at_new = raw * next_rate_;
            if (last_step_ <= 0 || ++changing_steps_ > kChangeSteps ||
                std::abs(at_new - double(last_step_)) <= std::abs(at_old - double(last_step_))) {
                rate_ = next_rate_;
                changing_ = false;
            }
        }
        const int64_t step = std::llround(raw * rate_);
        if (step > 0) last_step_ = step;
        ms = own.known() ? ms_ + step : spans_.Advance(ms_, step);
    }
    if (own.known()) ms = std::clamp(ms, own.ms, own.ms + own.granule - 1);
    have_ = true;
    ms_ = ms;
    ts_ = time_stamp;
    return ms;
}

uint32_t SendingPace::Stamp(uint32_t recording_stamp, double rate) {
    const int32_t step = int32_t(recording_stamp - recording_);
    sending_ =
        have_ ? sending_ + uint32_t(int32_t(std::lround(double(step) / rate))) : recording_stamp;
    have_ = true;
    recording_ = recording_stamp;
    return sending_;
}

}  // namespace netcu
