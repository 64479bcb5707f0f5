// What the operator reads about a request: the page's status line and the
// container's save-result popup, both from what the device answered (a save
// is "saved" only when the device took it).
#pragma once

#include <string>

#include "page_controller.h"

namespace config {

// Language texts.
enum : int {
    kTextLoading = 2304,
    kTextSaving = 2305,
    kTextSaved = 2306,
    kTextNotLoaded = 2307,  // "Not loaded: %1"
    kTextNotSaved = 2308,   // "Not saved: %1"
    kTextNotConnected = 2309,
    kTextNoAnswer = 2310,
    kTextRefusedCode = 2311,  // "the device refused (error %1)."
    kTextRefused = 2312,
    kTextNotServed = 2313,
    kTextNoRightReason = 2314,
    kTextSaveOk = 2315,  // the popup's two headlines
    kTextSaveFailed = 2316,
    kTextBadRecord = 3120,
    kTextBadAnswer = 3162,  // "the device's answer could not be read."
};

// Why a request did not succeed, as the end of a sentence.
std::string AnswerReason(const Answer& answer);
// The page's status line ("" for a loaded page and for one never asked).
std::string StatusLine(const PageStatus& status);
// The popup's headline and its second line (empty for a success).
std::string SaveHeadline(const Answer& answer);
std::string SaveDetail(const Answer& answer);

}  // namespace config
