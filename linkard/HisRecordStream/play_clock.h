// The recording time of a playback's video frames, from what the device sends: the time a
// frame carries (an own device's second in its header extension, a Vyr device's frame header
// time), where the device says a PLAY plays from (its answer's clock range), and, where
// neither tells a jump over a gap, the recordings a search of the span returned. Between what
// the device tells, each frame's step of time stamp counts at the speed last asked for: at
// another speed than the normal the devices' time stamps run at the pace of the sending.
//
// Plain data, no lock of its own: the playback's queue lock guards it.
#pragma once

#include <cstdint>
#include <vector>

namespace netcu {

// The recordings of a span, [begin, end) in milliseconds since 1970.
class RecordSpans {
public:
    struct Span {
        int64_t begin, end;
    };
    // Sorted, overlapping and touching spans joined, empty ones left out.
    void Set(std::vector<Span> spans);
    bool empty() const { return spans_.empty(); }
    // The first instant at or after `ms` that a recording holds; `ms` when none does.
    int64_t Place(int64_t ms) const;
    // `ms` moved on by `d` milliseconds of recording: from inside a recording, a step past its
    // end goes on at the next recording's begin; a step back, or from a place no recording
    // holds, is `ms + d`.
    int64_t Advance(int64_t ms, int64_t d) const;

private:
    std::vector<Span> spans_;
};

// A frame's own time: `ms` (-1: none), exact to `granule` ms (an own device's whole second).
// `stamped`: the frame's time stamp counts this time (a Vyr device's), not the sending.
struct OwnTime {
    int64_t ms = -1;
    int64_t granule = 1;
    bool stamped = false;
    bool known() const { return ms >= 0; }
};

class PlayClock {
public:
    // How far after where a PLAY lands its first frame may lie (frames still on their way
    // from the place before lie elsewhere).
    static constexpr int64_t kLandingWindowMs = 5000;
    // A change of speed shows in the steps within this many frames, or is taken as shown.
    static constexpr int kChangeSteps = 50;

    void SetRecordings(RecordSpans spans) { spans_ = std::move(spans); }
    const RecordSpans& recordings() const { return spans_; }
    // Recording milliseconds per time-stamp millisecond (the speed asked for). The frames on
    // their way still come at the pace before, and devices differ in which step of time stamp
    // is the first at the new pace (the one into the first frame sent after the change, or the
    // one after it): the first step that, at the new rate, is nearer to the recording's last
    // step than at the old one is the first at the new rate.
    void SetRate(double rate);
    double rate() const { return next_rate_; }

    // A PLAY from a place (the start, a seek, a resume) at `asked_ms`: the next frame is timed
    // anew, from where the PLAY lands.
    void Restart(int64_t asked_ms);
    // The device's answer to that PLAY: it plays from `ms`. The shift of the frames timed
    // since the restart, which were placed by a guess (they carried no time): 0 for none.
    int64_t Landed(int64_t ms);
    // Where the PLAY lands: what the answer said, else the first recorded instant at or after
    // the asked one.
    int64_t Landing() const;
    // True when a frame of this own time lies where the PLAY lands, within kLandingWindowMs
    // after it (without recordings: anywhere after it); a frame without one is taken as the
    // first of the new place.
    bool Admits(OwnTime own) const;
    // The recording time of the next video frame (ms since 1970).
    int64_t Frame(uint32_t time_stamp, OwnTime own);
    // Frames were timed since the last restart.
    bool started() const { return have_; }

private:
    RecordSpans spans_;
    double rate_ = 1, next_rate_ = 1;  // of the steps now, of those once the change shows
    bool changing_ = false;            // next_rate_ is not yet seen in the steps
    int changing_steps_ = 0;           // steps since the change was asked for
    int64_t last_step_ = 0;            // the recording ms of the last forward step (0: none)
    int64_t asked_ = 0;
    int64_t landed_ = -1;  // the answer's place, -1 before it
    bool have_ = false;    // the last frame's time and stamp below
    int64_t ms_ = 0;
    uint32_t ts_ = 0;
    bool guessed_ = false;  // the first frame since the restart was placed without the answer
};

// The time stamps at the pace of the sending of frames whose stamps count their recording time
// (OwnTime::stamped): the recording's steps at the speed asked for.
class SendingPace {
public:
    uint32_t Stamp(uint32_t recording_stamp, double rate);

private:
    bool have_ = false;
    uint32_t recording_ = 0, sending_ = 0;  // the last stamp and the one made of it
};

}  // namespace netcu
