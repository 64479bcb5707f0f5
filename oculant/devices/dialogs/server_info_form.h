// The add and edit device dialog's logic: the field values of its three ways
// in (add, a found device, edit), the name that follows the address, and the
// checks of OK. The dialog window only shows these fields; what OK accepts has
// also passed CheckDevice, the checks every stored device passes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dev_data_agent.h"
#include "found_texts.h"

namespace devdlg {

// Control ids of the dialog's boxes (the refusal says at which box).
enum : int {
    kBoxName = 1076,
    kBoxAddress = 1079,
    kBoxPort = 1077,
    kBoxChannels = 1078,
    kBoxUser = 1051,
    kBoxPassword = 1052,
    kBoxArea = 1053,
    kBoxAutoLogin = 1032,
    kBoxProtocol = 1082,
    kNoteLine = 1084,  // the edit dialog's word on a refused log-in
};

// Protocol entries, in the order of the protocol box.
inline constexpr const char* kProtocolNames[] = {"ZEZO", "ONVIF", "VYR", "P2P(Glink)", "P2P(TUTK)"};
inline constexpr int kProtocolCount = 5;

struct ServerInfoFields {
    std::string name, address;
    int port = 0;
    int channels = 0;
    std::string user, password;
    bool auto_login = true;
    int protocol = 0;  // protocol type, index into kProtocolNames
};

// Texts of the refusals the form adds to the stored devices' checks, and of the edit
// dialog's word on a refused log-in.
enum : int {
    kTextLoginRefusedNote = 3129,
    kTextNameTooLong = 3000,   // longer than the record's name field takes
    kTextAddressTaken = 3001,  // another stored device has this address and port
};
// Longest device name in bytes (the run-time record's field less its end).
inline constexpr size_t kMaxDeviceNameBytes = 63;

// A refused OK: the language text and the box it points at.
struct Refusal {
    int text = 0;  // 0: accepted
    int box = 0;
    explicit operator bool() const { return text != 0; }
};

class ServerInfoForm {
public:
    enum Mode { kAdd = 0, kFound = 1, kEdit = 2, kP2P = 3 };

    // Add: the default log-in, port 8080, one channel, auto log-in, own protocol.
    // A batch add asks only for the log-in, protocol and auto log-in.
    static ServerInfoForm ForAdd(int area_id, bool batch, const std::string& user,
                                 const std::string& password);
    // A found device: its (already sanitised) address, "name(address)", port,
    // channel count (1 when it says 0), protocol from the reply's source.
    static ServerInfoForm ForFound(const FoundDevice& found, int area_id, const std::string& user,
                                   const std::string& password);
    // login_refused: the device refused its user name or password; the dialog says so
    // (note_text) above its boxes.
    static ServerInfoForm ForEdit(const DeviceData& device, bool login_refused = false);
    // A P2P device: its P2P id in the address box (the name follows it as it
    // is typed), the default log-in, port 8080, one channel, auto log-in, the
    // first P2P protocol entry. Its OK also needs the id (text 47) and a
    // password (text 11).
    static ServerInfoForm ForP2P(int area_id, const std::string& user, const std::string& password);

    Mode mode() const { return mode_; }
    bool batch() const { return batch_; }
    int area_id() const { return device_.AreaID; }
    bool p2p() const { return device_.IsP2PDevice != 0; }
    // Language text of the window title and of the address box's label.
    int TitleText() const;
    int AddressText() const { return p2p() ? 1309 : 538; }
    int ProtocolText() const { return p2p() ? 1330 : 455; }
    // The protocol entries the protocol box offers (indices into
    // kProtocolNames, the protocol types): a P2P device only the P2P log-in
    // the network library serves.
    std::vector<int> Protocols() const;

    // The address box changed: the name follows it when it was empty at
    // opening, until the operator edits the name.
    void AddressChanged(const std::string& address);
    // The operator edited the name box: the name is theirs from now on.
    void NameEdited(const std::string& name);
    bool name_follows() const { return name_follows_; }

    // OK: the checks in the order of the boxes; on success `out` is the edited
    // record (the caller's, or a new one of the area) ready for DeviceForm.
    Refusal Accept(DeviceData& out) const;

    ServerInfoFields fields;
    // A line the dialog shows above its boxes (language text; 0: none).
    int note_text = 0;
    // True when a stored device other than dev_id has this address and port
    // (the caller looks through its devices); none: not checked.
    std::function<bool(const std::string& address, int port, int dev_id)> address_taken;

private:
    Mode mode_ = kAdd;
    bool batch_ = false;
    bool name_follows_ = false;
    DeviceData device_;
};

}  // namespace devdlg
