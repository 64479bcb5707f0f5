// What a configuration page gets from the container that holds it, and how
// containers find the pages of their tree.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "device_link.h"
#include "page_ids.h"
#include "request_runner.h"
#include "ui/ui_window.h"
#include "user_rights.h"

struct _SERVER_INFO__;
struct _CHANNEL_INFO__;
class CDeviceObjMgr;
class CDevDataAgent;

namespace config {

// The container as its pages see it. GUI thread only.
class ParamOwner {
public:
    virtual ~ParamOwner() = default;
    virtual const _SERVER_INFO__& device() const = 0;
    // The channel of the channel container; null in the device container
    // (its pages start at channel 0).
    virtual const _CHANNEL_INFO__* channel() const = 0;
    // The device as it is now (its current log-in).
    virtual Target target() const = 0;
    virtual DeviceLink& link() = 0;
    virtual RequestRunner& runner() = 0;
    virtual UserRights rights() const = 0;
    // The save-result popup over the container.
    virtual void ShowSaveResult(const Answer& answer) = 0;
    // One live preview of a channel into a page's picture window; false when
    // no stream could be started (not logged in, no such channel, refused).
    virtual bool StartPreview(uint32_t channel, HWND window) = 0;
    virtual void StopPreview() = 0;
    // The drawing object of a page's picture window (null: it is deleted).
    // The preview running into that window draws it, from now on or from its
    // start; stopping the preview takes it back first.
    virtual void SetPreviewDrawObj(HWND, CDrawVideoDCBase*) {}
    // The program's own records of the device (the port page changes them).
    virtual CDeviceObjMgr& manager() = 0;
    virtual CDevDataAgent* database() = 0;
    // Parent of the message boxes the pages ask.
    virtual ui::Window* window() = 0;
};

// A page the container opens when it is shown the first time (it reads its
// records then, not when it is made).
class OpenablePage {
public:
    virtual ~OpenablePage() = default;
    virtual void Open() = 0;
};

// Makes a page of the container as a child of `parent` (the container).
using PageFactory =
    std::function<std::unique_ptr<ui::Window>(ParamOwner& owner, ui::Window* parent)>;
using PageRegistry = std::map<PageId, PageFactory>;

// The factory of a page class constructed as Page(owner, parent).
template <class Page>
PageFactory PageMaker() {
    return [](ParamOwner& owner, ui::Window* parent) -> std::unique_ptr<ui::Window> {
        return std::make_unique<Page>(owner, parent);
    };
}

// What the program gives every container.
struct ConfigEnv {
    CDeviceObjMgr& mgr;
    CDevDataAgent* db;  // null: stored device rows are not changed
    DeviceLink& link;
    RequestRunner& runner;
    UserRights rights;
    const PageRegistry& pages;
    bool use_udp = false;  // the previews' transport
};

}  // namespace config
