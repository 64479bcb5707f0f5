// New network settings for found devices (Modify IP): the set-information
// record made from a reply and a log-in, and the batch change that hands out
// consecutive addresses. The log-in travels to an unauthenticated LAN
// responder, so this runs only on the operator's click, never by itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "NET_CU_API.h"
#include "found_texts.h"
#include "server_info_form.h"

namespace devdlg {

// The record that tells the device named by the reply its new settings: the
// reply's id, protocol, interfaces and ports; the user name and password cut
// to their fields with their terminating zero; every other byte zero.
_NET_CU_SET_DEV_INFO SetInfoOf(const _NET_CU_SEARCH_RESULT& found, const std::string& user,
                               const std::string& password);

// Control ids of the batch address dialog.
enum : int { kBoxStartAddress = 1887 };

// Language texts of the devices' answers.
enum : int {
    kTextSetInfoTaken = 2430,
    kTextSetInfoRefused = 2431,  // "... (answer %1)."
    kTextSetInfoSilent = 2432,
    kTextSetInfoNotSent = 2433,
    kTextSetInfoAnswers = 2434,  // the headline of the batch's answers
    kTextSetInfoSending = 2435,
    kTextNoAddressLeft = 2436,
};

// The batch address dialog's OK: a user name (text 10), a start address that
// is a whole dotted quad other than 0.0.0.0 (what a blank box reads as) and
// 255.255.255.255 (text 1119), a password that fits the record (text 2100).
Refusal CheckAddressChange(const std::string& start, const std::string& user,
                           const std::string& password);
// The address after `address` ("0.0.0.1" after none), as the dialog offers it.
std::string NextAddress(uint32_t address);

// What a device answered its new settings.
struct SetInfoAnswer {
    enum Kind : uint8_t {
        kAccepted,  // the device took them
        kRefused,   // the device answered with a refusal (`result`: its code)
        kNoAnswer,  // no answer before the request expired
        kNotSent,   // nothing went out (no search ran, no address, bad record)
    };
    Kind kind = kNotSent;
    uint32_t result = 0;
    bool ok() const { return kind == kAccepted; }
};

// The program's send: the library's NET_CU_SET_DEV_INFO, waiting for the
// device (at most the request's 5 s); blocks, so it runs on a worker.
SetInfoAnswer SendSetInfo(_NET_CU_SET_DEV_INFO& info);
// The answer as a sentence in the current language.
std::string SetInfoAnswerText(const SetInfoAnswer& answer);

using SetInfoSender = std::function<SetInfoAnswer(_NET_CU_SET_DEV_INFO&)>;

struct AddressChangeReport {
    std::vector<std::string> addresses;  // per device in order, "" when none was given
    std::vector<SetInfoAnswer> answers;  // per device in order (kNotSent for none given)
    size_t unassigned = 0;               // no address left in the range, or no reply record
    size_t failed = 0;                   // sent to but not taken (refused, no answer, not sent)
};

// Sends each device the next address from `start` (skipping .0 and .255,
// stopping at the end of the unicast range) with the given log-in through
// `send`, one after another, each waiting for its device's answer.
AddressChangeReport ChangeAddresses(const std::vector<FoundDevice>& devices,
                                    const std::string& start, const std::string& user,
                                    const std::string& password, const SetInfoSender& send);
// Each device's answer, one line per device ("name (address): answer").
std::string AnswerLines(const std::vector<FoundDevice>& devices, const AddressChangeReport& report);

}  // namespace devdlg
