/*
 * Carries the configuration pages' requests to the NET_CU library and turns each result into an
 * Answer. Requests that change the device check the operator's right first and then the log-in, so
 * a user without the right gets kNoRight even for a device that is offline. Parameter writes go
 * through the device manager, the other requests straight to the library with the target's log-in
 * handle. Format and upgrade progress arrives in callbacks, which post window messages to the
 * handle that travelled along as the user value.
 */
#include "device_link.h"

#include <algorithm>
#include <cstring>

#include "device_obj_mgr.h"

namespace config {
namespace {

static_assert(kNotGiven == NET_CU_NOT_GIVEN && kGiven == NET_CU_GIVEN &&
                  kGivenCut == NET_CU_GIVEN_CUT && kGivenWhole == NET_CU_GIVEN_WHOLE,
              "the pages read the library's given maps as they are");

// For these ids arg is an index and not a channel; an indexed id left out here would have its
// index sent as a channel number.
constexpr uint32_t kIndexed[] = {20, 21, 23, 30, 34};
// The alarm linkage names its alarm in its record: its write goes to channel 0.
constexpr uint32_t kParamLinkage = 23;
// The NVR records the library hands over, whole.
constexpr size_t kNvrChannelSize = 568, kNvrDevListSize = 31748;
constexpr uint32_t kParamNvrChannel = 11;

// The callbacks of the library get the page's window handle as their user
// value: a handle that went stale swallows the post.
void OnFormatProgress(void* answer, void* user) {
    // The answer starts with two 32-bit values, copied out because a void pointer promises no
    // alignment. The disk number goes through uint32_t so that it is not sign-extended in a 64-bit
    // wParam.
    if (!answer || !user) return;
    int32_t body[2];
    memcpy(body, answer, sizeof body);
    window::post(static_cast<HWND>(user), WM_FORMAT_PROGRESS, uintptr_t(uint32_t(body[0])),
                 intptr_t(body[1]));
}

// A nonzero kind is a failure whatever the value; with kind 0, 100 means done and any other value
// is progress. A failure code of -3 reaches the page as 0xFFFFFFFD, so the receiver must narrow it
// to 32 bits to get the sign back.
void OnUpgrade(int kind, int value, void* user) {
    if (!user) return;
    const uint32_t msg = kind != 0      ? WM_UPGRADE_FAILED
                         : value == 100 ? WM_UPGRADE_DONE
                                        : WM_UPGRADE_PROGRESS;
    window::post(static_cast<HWND>(user), msg, uintptr_t(uint32_t(value)), 0);
}

}  // namespace

bool IsIndexedParam(uint32_t param_id) {
    return std::find(std::begin(kIndexed), std::end(kIndexed), param_id) != std::end(kIndexed);
}

// For example, {20, 3} becomes channel 0, id 20, id 20 again, index 3, while {11, 3} becomes
// channel 3, id 11 and two zeros.
_NET_CU_PARAM_QUERY MakeQuery(ParamRequest r, void* buffer, uint32_t size) {
    const bool indexed = IsIndexedParam(r.param_id);
    return _NET_CU_PARAM_QUERY{indexed ? 0 : r.arg,
                               r.param_id,
                               indexed ? r.param_id : 0,
                               indexed ? r.arg : 0,
                               buffer,
                               size,
                               0,
                               5};
}

uint32_t SetChannel(ParamRequest r) { return r.param_id == kParamLinkage ? 0 : r.arg; }

// Only a result of 1 is success. An error outside the named cases is passed on as the device's own
// number in Answer::error.
Answer NetCuLink::AnswerOf(int result, int last_error) {
    if (result == 1) return {};
    switch (last_error) {
        case NET_CU_ERR_NOT_CONNECTED:
            return {Outcome::kNotConnected, 0};
        case NET_CU_ERR_NO_ANSWER:
            return {Outcome::kNoAnswer, 0};
        case NET_CU_ERR_BAD_ANSWER:
            return {Outcome::kBadAnswer, 0};
        case NET_CU_ERR_NOT_SERVED:
            return {Outcome::kNotServed, 0};
        case NET_CU_ERR_REFUSED:  // a refusal that names no Err
            return {Outcome::kRefused, 0};
        case NET_CU_ERR_BAD_RECORD:
            return {Outcome::kBadRecord, 0};
        default:
            return {Outcome::kRefused, last_error};
    }
}

Answer NetCuLink::Query(const Target& t, ParamRequest r, void* buffer, uint32_t size,
                        GivenMap* given) {
    // Cleared before the first return, so a map from an earlier request cannot be taken for this
    // one's.
    if (given) given->clear();
    if (!t.login) return {Outcome::kNotConnected, 0};
    _NET_CU_PARAM_QUERY q = MakeQuery(r, buffer, size);
    if (!given) {
        // Kept in a variable because C++ does not fix the order in which arguments are evaluated:
        // inside the AnswerOf call, the error could be read before the query ran.
        const int result = NET_CU_QUERY_PARAM(t.login, &q);  // before the error it leaves
        return AnswerOf(result, NET_CU_GET_LAST_ERROR());
    }
    // Bytes the library leaves unmarked count as given.
    given->assign(size, kGiven);
    const int result = NET_CU_QUERY_PARAM_GIVEN(t.login, &q, given->data());
    const Answer a = AnswerOf(result, NET_CU_GET_LAST_ERROR());
    // An empty map means that everything was given, so a map of nothing but kGiven is dropped;
    // after a failure its marks mean nothing.
    if (!a.ok() || std::all_of(given->begin(), given->end(), [](uint8_t g) { return g == kGiven; }))
        given->clear();
    return a;
}

Answer NetCuLink::Set(const Target& t, ParamRequest r, const void* record, uint32_t size,
                      const uint8_t* given) {
    if (!rights_.Has(kRightConfigure)) return {Outcome::kNoRight, 0};
    if (!t.login) return {Outcome::kNotConnected, 0};
    // The manager finds the device's current log-in itself and checks the
    // right again; the library leaves the answer as this thread's last error.
    const bool ok = mgr_.SetDeviceParam(t.dev_id, SetChannel(r), r.param_id, record, size, given);
    return AnswerOf(ok ? 1 : 0, ok ? 0 : NET_CU_GET_LAST_ERROR());
}

Answer NetCuLink::Control(const Target& t, int32_t command) {
    if (!rights_.Has(kRightConfigure)) return {Outcome::kNoRight, 0};
    if (!t.login) return {Outcome::kNotConnected, 0};
    _NET_CU_DEV_CONTROL c{uint32_t(command), 0};
    // With 0 passed as the error, a failure here comes back with Answer::error 0 and does not tell
    // a time-out from a refusal.
    return AnswerOf(NET_CU_DEVICE_CONTROL(t.login, &c), 0);
}

Answer NetCuLink::State(const Target& t, uint32_t type, void* buffer896) {
    if (!t.login) return {Outcome::kNotConnected, 0};
    _NET_CU_DEV_STATE_QUERY q{0, type, buffer896, 896};
    return AnswerOf(NET_CU_DEVICE_STATES(t.login, &q), 0);
}

Answer NetCuLink::FormatDisk(const Target& t, int32_t disk) {
    if (!rights_.Has(kRightFormat)) return {Outcome::kNoRight, 0};
    if (!t.login) return {Outcome::kNotConnected, 0};
    _NET_CU_FORMAT_DISK f{uint32_t(disk), nullptr, nullptr};
    return AnswerOf(NET_CU_FORMAT_DISK(t.login, &f), 0);
}

Answer NetCuLink::QueryFormatProgress(const Target& t, int32_t disk, HWND notify) {
    if (!t.login) return {Outcome::kNotConnected, 0};
    _NET_CU_FORMAT_DISK f{uint32_t(disk), notify, &OnFormatProgress};
    return AnswerOf(NET_CU_QUERY_FORMAT_PROGRESS(t.login, &f), 0);
}

Answer NetCuLink::StartUpgrade(const Target& t, const std::string& path, HWND notify,
                               NET_CU_HANDLE* upgrade) {
    *upgrade = 0;
    if (!rights_.Has(kRightUpgrade)) return {Outcome::kNoRight, 0};
    if (!t.login) return {Outcome::kNotConnected, 0};
    _NET_CU_UPGRADE_INFO info{};
    // The longest path accepted is one byte shorter than FilePath: the zeroed structure then
    // supplies the terminator that memcpy leaves out.
    if (path.size() >= sizeof info.FilePath) return {Outcome::kRefused, 0};
    memcpy(info.FilePath, path.data(), path.size());
    info.User = notify;
    info.Callback = &OnUpgrade;
    return AnswerOf(NET_CU_START_REMOTE_UPGRADE(t.login, &info, upgrade), 0);
}

void NetCuLink::StopUpgrade(NET_CU_HANDLE upgrade) {
    if (upgrade) NET_CU_STOP_REMOTE_UPGRADE(upgrade);
}

NET_CU_HANDLE NetCuLink::StartPreview(const Target& t, const _NET_CU_PREVIEW_INFO& info) {
    if (!t.login) return 0;
    _NET_CU_PREVIEW_INFO copy = info;
    NET_CU_HANDLE stream = 0;
    return NET_CU_START_PREVIEW(t.login, &copy, &stream) == 1 ? stream : 0;
}

void NetCuLink::StopPreview(NET_CU_HANDLE stream) {
    if (stream) NET_CU_STOP_PREVIEW(stream);
}

Answer NetCuLink::NvrChannels(const Target& t, int channels, std::stop_token stop,
                              std::vector<std::vector<uint8_t>>& records) {
    records.clear();
    if (!t.login) return {Outcome::kNotConnected, 0};
    // One request per channel, as the NVR keeps them. A channel that is not
    // answered ends the list: a silent NVR would otherwise hold it for every
    // channel's time-out in turn. A channel refused is skipped.
    for (int ch = 0; ch < channels; ++ch) {
        // A stop has to wait for the query in progress, since it is looked at only here.
        if (stop.stop_requested()) return {Outcome::kNoAnswer, 0};
        std::vector<uint8_t> record(kNvrChannelSize);
        const Answer a =
            Query(t, {kParamNvrChannel, uint32_t(ch)}, record.data(), uint32_t(record.size()));
        // A refused channel leaves no gap: with channel 1 of 0, 1 and 2 refused, records holds two
        // entries, so a position in it is not a channel number.
        if (a.ok())
            records.push_back(std::move(record));
        else if (a.outcome != Outcome::kRefused)
            return a;
    }
    return {};
}

Answer NetCuLink::SetNvrChannel(const Target& t, const void* record568) {
    if (!rights_.Has(kRightConfigure)) return {Outcome::kNoRight, 0};
    if (!t.login) return {Outcome::kNotConnected, 0};
    uint8_t copy[kNvrChannelSize];
    memcpy(copy, record568, sizeof copy);
    const int result = NET_CU_SET_NVR_CHNL(t.login, copy);
    // A plain memset on an array about to go out of scope may be optimised away; explicit_bzero is
    // not. The caller's record keeps its contents.
    explicit_bzero(copy, sizeof copy);  // it carries the camera's password
    return AnswerOf(result, 0);
}

Answer NetCuLink::NvrSearch(const Target& t, uint32_t protocol, std::vector<uint8_t>& list) {
    list.clear();
    if (!t.login) return {Outcome::kNotConnected, 0};
    // A lambda without captures converts to a plain function pointer, so the list travels as the
    // user value. The check after the call counts on the callback having run by then.
    _NET_CU_NVR_DEVLIST_QUERY q{protocol, &list, [](void* record, void* user) {
                                    if (!record || !user) return;
                                    const auto* b = static_cast<const uint8_t*>(record);
                                    static_cast<std::vector<uint8_t>*>(user)->assign(
                                        b, b + kNvrDevListSize);
                                }};
    const int result = NET_CU_GET_NVR_SEARCH_DEV_LIST(t.login, &q);
    // Sent and answered without an error, yet no list: the NVR said nothing usable.
    if (result == 1 && list.empty()) return {Outcome::kNoAnswer, 0};
    return AnswerOf(result, 0);
}

// Drawing is enabled only after the object is set and disabled before it is taken away, so it is
// not left enabled without an object.
void NetCuLink::SetDrawObject(NET_CU_HANDLE stream, HWND window, CDrawVideoDCBase* draw) {
    if (!stream) return;
    if (draw) {
        NET_CU_SET_DRAW_DC_OBJ(stream, draw);
        NET_CU_ENABLE_DRAW_DC(stream, 1, window);
    } else {
        NET_CU_ENABLE_DRAW_DC(stream, 0, window);
        NET_CU_SET_DRAW_DC_OBJ(stream, nullptr);
    }
}

}  // namespace config
