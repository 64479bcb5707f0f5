/*
 * Carries a page's record through load, edit and save. Load fills a buffer on the runner, and its
 * completion moves that buffer into loaded_ and has the view show it. Save copies loaded_, lets
 * the view write its edits into the copy, checks the copy against what the device never sent, and
 * only after an accepted write makes the copy the new loaded_. status_ decides which calls are let
 * through, and change_pending_ folds changes made during a write into one later write. The work on
 * the runner touches shared buffers and the link, never the controller.
 */
#include "page_controller.h"

#include <algorithm>
#include <cstring>

#include "base/secret_wipe.h"
#include "log/log_tool.h"

namespace config {

RecordBytes& RecordBytes::operator=(const RecordBytes& other) {
    if (this != &other) {
        // The old bytes are wiped first because a vector assignment may free or shorten its
        // storage with them still in it. Without the self check this would destroy the source as
        // well.
        Wipe();
        bytes_ = other.bytes_;
        given_ = other.given_;
    }
    return *this;
}

RecordBytes& RecordBytes::operator=(RecordBytes&& other) noexcept {
    if (this != &other) {
        Wipe();
        bytes_ = std::move(other.bytes_);
        given_ = std::move(other.given_);
        // Leaves the source plainly empty, whatever the vector move left in it.
        other.bytes_.clear();
        other.given_.clear();
    }
    return *this;
}

void RecordBytes::Wipe() {
    // Wiping has to precede clear(), which only sets the size to zero and leaves the bytes in
    // memory.
    base::wipe(bytes_.data(), bytes_.size());
    bytes_.clear();
    given_.clear();
}

// After this a null given() means the whole record counts as given. A map of another length than
// the record is dropped too, so users of the map can index it by byte offset.
void RecordBytes::Settle() {
    if (given_.size() != bytes_.size() ||
        std::all_of(given_.begin(), given_.end(), [](uint8_t g) { return g == kGiven; }))
        given_.clear();
}

// Refuses a byte that was not given at load, is still not marked given in the record and has a new
// value. If byte 5 was not given and loaded as 0, writing 7 there returns a refusal with offset 5,
// while writing 7 and marking it given passes.
Refusal CheckNotGiven(const RecordBytes& loaded, const RecordBytes& record) {
    const uint8_t* before = loaded.given();
    const uint8_t* now = record.given();
    if (!before || loaded.size() != record.size()) return {};
    for (size_t i = 0; i < record.size(); ++i)
        if (!IsGiven(before[i]) && (!now || !IsGiven(now[i])) &&
            record.data()[i] != loaded.data()[i])
            return Refusal{kTextNotGiven, 0, int64_t(i), int64_t(i)};
    return {};
}

PageController::PageController(const PageSpec& spec, DeviceLink& link, RequestRunner& runner,
                               std::function<Target()> target)
    : spec_(spec), link_(link), runner_(runner), target_(std::move(target)) {}

PageController::~PageController() = default;

bool PageController::Busy() const {
    return status_.state == PageState::kLoading || status_.state == PageState::kSaving;
}

bool PageController::CanSave() const {
    return !loaded_.empty() &&
           (status_.state == PageState::kLoaded || status_.state == PageState::kSaved ||
            status_.state == PageState::kFailed);
}

void PageController::SetStatus(PageState state, Answer answer, int unshown) {
    status_ = PageStatus{state, answer, unshown};
    if (view_) view_->ShowStatus(status_);
}

void PageController::Load(uint32_t arg) {
    if (Busy()) return;
    // on_saved can start a load before a merged write has gone out; that write is dropped here, as
    // the record it would build on is being replaced.
    change_pending_ = false;
    const Target target = target_();
    arg_ = arg;
    if (!target.login) {
        // Without a loaded record CanSave is false, so a page that lost its device cannot save old
        // values.
        loaded_.Wipe();
        SetStatus(PageState::kNotLoaded, Answer{Outcome::kNotConnected, 0});
        return;
    }
    SetStatus(PageState::kLoading, {});
    // Both lambdas share the job, so the buffer stays valid even when the controller is destroyed
    // during the request.
    struct Job {
        RecordBytes buffer;
        Answer answer;
    };
    auto job = std::make_shared<Job>();
    job->buffer = RecordBytes(spec_.record_size);
    const ParamRequest request{spec_.param_id, arg};
    // The worker takes the link by reference instead of this, so the link has to outlive every
    // running request.
    DeviceLink& link = link_;
    runner_.Run(
        [job, request, target, &link] {
            job->answer = link.Query(target, request, job->buffer.data(),
                                     uint32_t(job->buffer.size()), &job->buffer.given_map());
            job->buffer.Settle();
        },
        // Not called for a page closed meanwhile.
        alive_.guard([job, param = spec_.param_id](PageController& c) {
            if (!job->answer.ok()) {
                LogTool::WriteLogEx(0, 3, "PageController::Load", __LINE__,
                                    "parameter %u not loaded: outcome %d, error %d",
                                    unsigned(param), int(job->answer.outcome),
                                    int(job->answer.error));
                c.loaded_.Wipe();
                c.SetStatus(PageState::kNotLoaded, job->answer);
                return;
            }
            if (const int why = c.spec_.unshowable ? c.spec_.unshowable(job->buffer) : 0) {
                LogTool::WriteLogEx(0, 3, "PageController::Load", __LINE__,
                                    "parameter %u not shown: the record holds nothing to show",
                                    unsigned(param));
                c.loaded_.Wipe();
                // The answer is a success here, so the text id in `why` is what tells this case
                // from a failed load.
                c.SetStatus(PageState::kNotLoaded, job->answer, why);
                return;
            }
            c.loaded_ = std::move(job->buffer);
            // Set directly rather than through SetStatus, so that the view gets the record before
            // the status and already finds kLoaded while it shows the record.
            c.status_ = PageStatus{PageState::kLoaded, job->answer};
            if (c.view_) {
                c.view_->ShowRecord(c.loaded_);
                c.view_->ShowStatus(c.status_);
            }
        }));
}

// If a slider passes 10, 20 and 30 while the write of 10 runs, 20 and 30 only set the flag, and
// the completion sends 30 once.
Refusal PageController::SaveOnChange() {
    if (status_.state == PageState::kSaving) {
        change_pending_ = true;
        return {};
    }
    return Save();
}

Refusal PageController::Save() {
    if (!CanSave() || !view_) return {};
    // The view edits a copy, so a refusal leaves loaded_ as it was and the next attempt starts
    // from it again.
    auto record = std::make_shared<RecordBytes>(loaded_);
    if (Refusal r = view_->CollectRecord(*record)) return r;
    // Nothing the device did not send goes back over what it holds.
    if (Refusal r = CheckNotGiven(loaded_, *record)) return r;
    // Comes after both checks, so a refused save keeps the typed passwords for another try.
    view_->ForgetSecrets();
    const Target target = target_();
    if (!target.login) {
        // loaded_ is kept, and kFailed still allows Save, so the operator can try again once the
        // device is back.
        SetStatus(PageState::kFailed, Answer{Outcome::kNotConnected, 0});
        if (on_saved) on_saved(status_.answer);
        return {};
    }
    SetStatus(PageState::kSaving, {});
    auto answer = std::make_shared<Answer>();
    const ParamRequest request{spec_.param_id, arg_};
    DeviceLink& link = link_;
    runner_.Run(
        [record, answer, request, target, &link] {
            *answer = link.Set(target, request, record->data(), uint32_t(record->size()),
                               record->given());
        },
        alive_.guard([record, answer, param = spec_.param_id](PageController& c) {
            if (answer->ok()) {
                // The device holds what was sent: the next save starts there.
                c.loaded_ = std::move(*record);
                c.SetStatus(PageState::kSaved, *answer);
            } else {
                LogTool::WriteLogEx(0, 3, "PageController::Save", __LINE__,
                                    "parameter %u not saved: outcome %d, error %d", unsigned(param),
                                    int(answer->outcome), int(answer->error));
                c.SetStatus(PageState::kFailed, *answer);
            }
            // on_saved may close the page: it is called from a copy, and the page is looked
            // for again.
            const auto told = c.on_saved;
            // Taken before the callback, since `c` may be gone when it returns and must not be
            // touched until self.get() has confirmed it.
            const base::Alive<PageController>::Weak self = c.alive_.weak();
            if (told) told(*answer);
            if (!self.get()) return;
            // Changes made meanwhile go out now, read from the controls as
            // they stand.
            if (c.change_pending_) {
                // Cleared before Save, so one pending change causes one write. This also runs
                // after a failed write, as kFailed permits saving.
                c.change_pending_ = false;
                if (Refusal r = c.Save(); r && c.on_refused) c.on_refused(r);
            }
        }));
    return {};
}

}  // namespace config
