// The records that cross between the P2P playback interface (lantra.h), its caller and the
// newp2p client calls (newp2p.h): the create record, the status record and its callback,
// the found-recording item and the record page table.
//
// The records keep the order and meaning of their fields as the 32-bit products laid them
// out, with native widths on 64-bit Linux: a window is a HWND (8 bytes), the callback and its
// context are pointers, and a text field that was a string object is a std::string (32 bytes
// here, 28 there). Records without a pointer or string keep their byte layout exactly,
// checked below; the others differ in size and offsets from the 32-bit ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The window handle of the window layer (platform/window), declared here alike so that the
// interface's public header stands alone.
struct NativeWindow;
using HWND = NativeWindow*;

// Kinds of play (p2p_status_t::kind).
enum {
    NEWP2P_PLAY_LIVE = 1,
    NEWP2P_PLAY_MIXED = 2,
    NEWP2P_PLAY_RECORD = 3,  // remote playback
    NEWP2P_PLAY_FILE = 4,    // local record file
};

// What a status reports about a play or a session.
struct p2p_status_t {
    HWND window;      // the play's window; null for the platform and device statuses
    int32_t kind;     // NEWP2P_PLAY_* of the play, 0 for the platform and device statuses
    int32_t pane;     // the pane key given at the start (live play), else 0
    int32_t stream;   // the stream shown, 0 to 2
    int32_t channel;  // counted from 0
};
static_assert(offsetof(p2p_status_t, kind) == sizeof(HWND));
static_assert(offsetof(p2p_status_t, stream) == sizeof(HWND) + 8);
static_assert(offsetof(p2p_status_t, channel) == sizeof(HWND) + 12);

// Called on the client's threads, never under one of its locks; it may call back into the
// interface, stopping the play or releasing the client that reports included. `window` is
// the play's window (null for the platform and device statuses); `record` lives for the call.
typedef void (*p2p_status_cb)(HWND window, int status, p2p_status_t* record, void* context);

// Status codes the client reports.
enum {
    NEWP2P_STATUS_PLAYING = 0,         // a play started in its window
    NEWP2P_STATUS_PLAY_FAILED = -1,    // a play could not start
    NEWP2P_STATUS_PLATFORM_LOST = -2,  // the platform session ended or refused the log-in
    NEWP2P_STATUS_DEVICE_LOST = -3,    // the device session ended or refused the log-in
    NEWP2P_STATUS_PLAY_ENDED = -10,    // a play ended in its window (the device went away)
    NEWP2P_STATUS_RECORD_ENDED = -12,  // remote playback reached the end of its recording
    NEWP2P_STATUS_PLATFORM_LOGGED_IN = 4096,
};

// The create record: platform user and address, the device's id, user, password and port,
// the client's version text, the status callback and its context. Constructed empty and
// zeroed. The password is the caller's: the interface and the client wipe every copy they
// make before the call that made it returns.
struct p2p_create_param_t {
    std::string platform_user;
    std::string platform_address;  // dotted IPv4 text, never a host name
    std::string device_id;
    std::string device_user;
    std::string device_password;
    int32_t device_port = 0;
    std::string client_version;
    p2p_status_cb callback = nullptr;
    void* context = nullptr;
};

// One recording found by a search.
struct p2p_record_item_t {
    uint64_t start_ms;  // milliseconds since 1970, UTC
    uint64_t end_ms;
    uint32_t client_values[5];  // the device's own values, carried unchanged
    uint32_t padding;           // to the record's 8-byte alignment
};
static_assert(sizeof(p2p_record_item_t) == 40);
static_assert(offsetof(p2p_record_item_t, end_ms) == 8);
static_assert(offsetof(p2p_record_item_t, client_values) == 16);
static_assert(offsetof(p2p_record_item_t, padding) == 36);

enum { P2P_RECORD_PAGE_ITEMS = 3072 };

// The record page table of a search: results, their count, and the criteria. Byte-exact
// (no pointer inside); the client fills at most `max_results` items (never more than
// P2P_RECORD_PAGE_ITEMS) and sets `count` to the number of recordings the device found,
// which may be larger.
struct p2p_record_page_t {
    p2p_record_item_t items[P2P_RECORD_PAGE_ITEMS];
    uint32_t count;
    uint32_t reserved0;
    int32_t channel;
    int32_t utc_offset_s;  // local offset from UTC, seconds (the negated zone bias x 60)
    uint64_t start_s;      // seconds since 1970
    uint64_t end_s;
    int32_t video_type;
    int32_t stream_id;
    uint32_t max_results;
    uint32_t reserved1;
};
static_assert(sizeof(p2p_record_page_t) == 122928);
static_assert(offsetof(p2p_record_page_t, count) == 122880);
static_assert(offsetof(p2p_record_page_t, channel) == 122888);
static_assert(offsetof(p2p_record_page_t, utc_offset_s) == 122892);
static_assert(offsetof(p2p_record_page_t, start_s) == 122896);
static_assert(offsetof(p2p_record_page_t, end_s) == 122904);
static_assert(offsetof(p2p_record_page_t, video_type) == 122912);
static_assert(offsetof(p2p_record_page_t, stream_id) == 122916);
static_assert(offsetof(p2p_record_page_t, max_results) == 122920);
