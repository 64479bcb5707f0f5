/*
 * Gives found devices new addresses and words the outcome. ChangeAddresses plans the addresses,
 * builds a record for each device with SetInfoOf, puts the new address in and passes it to the
 * sender; AnswerLines then turns the report into text. CheckAddressChange tests the operator's
 * input beforehand.
 */
#include "modify_address.h"

#include <arpa/inet.h>

#include <cstring>

#include "base/text_cut.h"
#include "batch_address.h"
#include "language.h"

namespace devdlg {

_NET_CU_SET_DEV_INFO SetInfoOf(const _NET_CU_SEARCH_RESULT& found, const std::string& user,
                               const std::string& password) {
    _NET_CU_SET_DEV_INFO info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.DeviceId, found.DeviceId, sizeof info.DeviceId);
    // The id comes from the reply and may fill its field without a zero, so the last byte is
    // forced to one.
    info.DeviceId[sizeof info.DeviceId - 1] = 0;
    base::copy_text(info.UserName, sizeof info.UserName, user.data(), user.size());
    base::copy_text(info.Password, sizeof info.Password, password.data(), password.size());
    info.Protocol = found.Source;
    info.EthCfg = found.EthCfg;
    info.EnableWifi = found.EnableWifi;
    info.Wifi = found.Wifi;
    info.MsgPort = found.MsgPort;
    info.RtspPort = found.RtspPort;
    info.HttpPort = found.HttpPort;
    info.RtmpPort = found.RtmpPort;
    return info;
}

// The first failing check decides the refusal, in the order user name, address, password; an empty
// Refusal means all passed.
Refusal CheckAddressChange(const std::string& start, const std::string& user,
                           const std::string& password) {
    if (user.empty()) return {10, kBoxUser};
    in_addr a{};
    if (start.size() > 15 || inet_pton(AF_INET, start.c_str(), &a) != 1 ||
        a.s_addr == 0xFFFFFFFFu || a.s_addr == 0)
        return {1119, kBoxStartAddress};
    // Uses >= because the field also needs a byte for the terminating zero.
    if (password.size() >= sizeof(_NET_CU_SET_DEV_INFO{}.Password)) return {2100, kBoxPassword};
    return {};
}

std::string NextAddress(uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address + 1);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

SetInfoAnswer SendSetInfo(_NET_CU_SET_DEV_INFO& info) {
    if (NET_CU_SET_DEV_INFO(&info, 1) == 1) return {SetInfoAnswer::kAccepted, 0};
    // Read straight after the failed call, before another library call could replace it.
    const int error = NET_CU_GET_LAST_ERROR();
    if (error == NET_CU_ERR_NO_ANSWER) return {SetInfoAnswer::kNoAnswer, 0};
    // The library's own codes (0xE101....) and anything else not negative: nothing went out.
    if (error >= 0 || (uint32_t(error) & 0xFFFF0000u) == 0xE1010000u)
        return {SetInfoAnswer::kNotSent, 0};
    // The device's result, negated by the library as a device Err.
    return {SetInfoAnswer::kRefused, uint32_t(-int64_t(error))};
}

// kNotSent leaves the switch for the last return, which also covers a value outside the enum.
std::string SetInfoAnswerText(const SetInfoAnswer& answer) {
    switch (answer.kind) {
        case SetInfoAnswer::kAccepted:
            return GetXmlString(kTextSetInfoTaken);
        case SetInfoAnswer::kRefused: {
            std::string text = GetXmlString(kTextSetInfoRefused);
            if (size_t at = text.find("%1"); at != std::string::npos)
                text.replace(at, 2, std::to_string(answer.result));
            return text;
        }
        case SetInfoAnswer::kNoAnswer:
            return GetXmlString(kTextSetInfoSilent);
        case SetInfoAnswer::kNotSent:
            break;
    }
    return GetXmlString(kTextSetInfoNotSent);
}

std::string AnswerLines(const std::vector<FoundDevice>& devices,
                        const AddressChangeReport& report) {
    std::string lines;
    // addresses is indexed by the same i, which relies on ChangeAddresses adding to both lists
    // once per device.
    for (size_t i = 0; i < devices.size() && i < report.answers.size(); ++i) {
        if (!lines.empty()) lines += "\n";
        lines += devices[i].name + " (" + devices[i].address + "): ";
        // An empty address marks a device that was passed over, so its default answer is not
        // worded.
        lines += report.addresses[i].empty() ? GetXmlString(kTextNoAddressLeft)
                                             : SetInfoAnswerText(report.answers[i]);
    }
    return lines;
}

// Both report lists get one entry per device, even for a skipped one, so index i means the same
// device throughout. A device counts as unassigned or failed, never both.
AddressChangeReport ChangeAddresses(const std::vector<FoundDevice>& devices,
                                    const std::string& start, const std::string& user,
                                    const std::string& password, const SetInfoSender& send) {
    AddressChangeReport report;
    const BatchAssignment plan = AssignAddresses(start, devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        // Addresses go by device position: if the second of three devices has no record, its
        // address stays unused and the third still gets the third one.
        const std::string address =
            plan.start_valid && i < plan.addresses.size() ? plan.addresses[i] : std::string();
        if (address.empty() || !devices[i].record) {
            report.addresses.emplace_back();
            report.answers.emplace_back();
            ++report.unassigned;
            continue;
        }
        _NET_CU_SET_DEV_INFO info = SetInfoOf(*devices[i].record, user, password);
        char* ip = info.EthCfg.NICs[0].IPAddr.IpV4;
        // Overwrites only the first interface's IPv4 address; the other settings stay as the reply
        // gave them.
        base::copy_text(ip, sizeof info.EthCfg.NICs[0].IPAddr.IpV4, address.data(), address.size());
        report.addresses.push_back(address);
        // Without a sender the answer is the default kNotSent, which counts as failed.
        report.answers.push_back(send ? send(info) : SetInfoAnswer{});
        if (!report.answers.back().ok()) ++report.failed;
        // The log-in went out in this record: it goes from memory too.
        explicit_bzero(&info, sizeof info);
    }
    return report;
}

}  // namespace devdlg
