// The one controller under every configuration page: it reads the page's
// parameter record from the device, has the page show it, builds the record
// to save from the record as loaded plus what the operator changed, writes it
// and reports what the device answered.
//
// States:
//   not loaded --Load--> loading --answer--> loaded        (or not loaded, with why:
//                                                           a failure, or a record
//                                                           the page cannot show)
//   loaded|saved|failed --Save--> saving --answer--> saved (or failed: edits stay)
// Save is possible only from loaded, saved and failed: a page whose record
// never arrived cannot write zeros over the device's settings. A failed load
// forgets the loaded record, so a refresh that fails disables Save again.
//
// Threads: GUI thread only; requests run on the RequestRunner. A controller
// destroyed while its request runs is never called back (its completions go
// through the controller's `base::Alive`).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/alive.h"
#include "device_link.h"
#include "param_fields.h"
#include "request_runner.h"

namespace config {

// A record's bytes, wiped when they go (records may carry passwords), and
// what of them the device sent (the given map, param_fields.h): empty while
// every byte came whole.
class RecordBytes {
public:
    RecordBytes() = default;
    explicit RecordBytes(size_t size) : bytes_(size, 0) {}
    RecordBytes(const RecordBytes& other) = default;
    RecordBytes& operator=(const RecordBytes& other);
    RecordBytes(RecordBytes&& other) noexcept = default;
    RecordBytes& operator=(RecordBytes&& other) noexcept;
    ~RecordBytes() { Wipe(); }

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    void Wipe();

    // The map, parallel to the bytes; null while everything is given.
    const uint8_t* given() const { return given_.empty() ? nullptr : given_.data(); }
    uint8_t* given() { return given_.empty() ? nullptr : given_.data(); }
    // The map to fill (as long as the record); emptied again by Settle when it
    // holds nothing but "given".
    GivenMap& given_map() { return given_; }
    void Settle();

    // The record as a plain struct (the sizes must agree).
    template <class T>
    T& as() {
        static_assert(std::is_trivially_copyable_v<T>);
        return *reinterpret_cast<T*>(bytes_.data());
    }
    template <class T>
    const T& as() const {
        return *reinterpret_cast<const T*>(bytes_.data());
    }

private:
    std::vector<uint8_t> bytes_;
    GivenMap given_;
};

enum class PageState : uint8_t { kNotLoaded, kLoading, kLoaded, kSaving, kSaved, kFailed };

struct PageStatus {
    PageState state = PageState::kNotLoaded;
    Answer answer;  // of the last request; a not-loaded page that never asked holds kOk
    // Not loaded although the device answered: the language text of why the
    // page cannot show its record (0: none).
    int unshown = 0;
};

// A record the page wrote over what the device did not send (its own
// controls, or a part it writes whole): the refusal names the first such byte
// (Refusal::low its offset, `control` 0). Nothing is sent.
Refusal CheckNotGiven(const RecordBytes& loaded, const RecordBytes& record);

// What a page declares.
struct PageSpec {
    uint32_t param_id;
    uint32_t record_size;
    FieldTable fields;  // the fields the generic page shows (may be empty)
    // A record the page cannot show (nothing in it to show): the language
    // text of why, else 0. Such a record leaves the page not loaded (no Save).
    int (*unshowable)(const RecordBytes& record) = nullptr;
};

// The page as the controller sees it: the window in the program, a form in
// the tests.
class PageView {
public:
    virtual ~PageView() = default;
    // The record as the device sent it; nothing edited afterwards.
    virtual void ShowRecord(const RecordBytes& record) = 0;
    // Writes what the operator changed into `record`, a copy of the loaded
    // record; a refusal (the control and the reason) sends nothing.
    virtual Refusal CollectRecord(RecordBytes& record) = 0;
    // Once the record to save is built: typed secrets are wiped from the page.
    virtual void ForgetSecrets() = 0;
    virtual void ShowStatus(const PageStatus& status) = 0;
};

class PageController {
public:
    // target: the device as it is now (GUI thread), asked at every request.
    PageController(const PageSpec& spec, DeviceLink& link, RequestRunner& runner,
                   std::function<Target()> target);
    ~PageController();
    PageController(const PageController&) = delete;
    PageController& operator=(const PageController&) = delete;

    void SetView(PageView* view) { view_ = view; }

    // Reads the record of `arg` (channel or index). Ignored while a request
    // runs.
    void Load(uint32_t arg = 0);
    // Saves the loaded record with the operator's changes to the same `arg`
    // it was loaded from. A refusal of the page sends nothing and is
    // returned; so is a save that is not possible now (no text then).
    Refusal Save();
    // Save for pages that write every change at once. While a write is under
    // way, changes are not queued: they are merged into one next write, made
    // from the controls when the first one is answered (the last value wins),
    // so a dragged slider costs at most two writes in flight and the device
    // ends at the value the operator left.
    Refusal SaveOnChange();
    // A write is waiting for the one under way.
    bool ChangePending() const { return change_pending_; }

    // Told when the merged write of SaveOnChange is refused by the page.
    std::function<void(const Refusal&)> on_refused;
    // Told after every save that reached the device or failed on the way
    // (the container shows it); not for refusals of the page.
    std::function<void(const Answer&)> on_saved;

    const PageStatus& status() const { return status_; }
    bool CanSave() const;
    bool Busy() const;
    uint32_t arg() const { return arg_; }
    // The record as loaded (after a save: as saved); empty when not loaded.
    const RecordBytes& loaded() const { return loaded_; }
    // Lets a page blank what it never needs of the kept record (passwords in
    // a list it only shows).
    void ScrubLoaded(const std::function<void(RecordBytes&)>& scrub) {
        if (!loaded_.empty()) scrub(loaded_);
    }
    const PageSpec& spec() const { return spec_; }

private:
    void SetStatus(PageState state, Answer answer, int unshown = 0);

    PageSpec spec_;
    DeviceLink& link_;
    RequestRunner& runner_;
    std::function<Target()> target_;
    PageView* view_ = nullptr;
    PageStatus status_;
    uint32_t arg_ = 0;
    bool change_pending_ = false;
    RecordBytes loaded_;
    base::Alive<PageController> alive_{this};  // what the completions reach
};

}  // namespace config
