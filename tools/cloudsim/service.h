// The simulated cloud-account service: accounts, sessions, devices, shares,
// services, records, push messages, firmware notices and support issues kept
// in memory, answering the client's JSON requests from that state.
//
// A request that is no valid envelope (not JSON, unknown command, a request id
// that does not belong to the command, members missing or of the wrong kind)
// is refused as a whole; a valid envelope whose body lacks what the command
// needs gets the code kBadArgument. Answers are built from stored state only:
// nothing the client sent is copied back unless it was stored first.
#pragma once

#include <json/json.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace cloudsim {

// Service codes the simulator answers with.
enum Code : int {
    kOk = 0,
    kUserExists = 1001,
    kNoSuchUser = 1002,
    kWrongPassword = 1003,
    kWrongCode = 1004,
    kNotActivated = 1005,
    kSessionInvalid = 1006,
    kNoSuchDevice = 1007,
    kDeviceTaken = 1008,
    kBadArgument = 1009,
    kNoSuchIssue = 1010,
};

class Service {
public:
    struct Answer {
        bool valid = false;  // false: refuse the request (HTTP 400)
        std::string text;    // the JSON answer
    };
    struct Received {
        std::string cmd;
        std::string raw;    // the request text as it arrived
        Json::Value value;  // parsed
    };

    Service();

    // One request: `cmd` receives its command name ("" when it is no envelope).
    Answer answer(const std::string& request, std::string& cmd);

    // --- test side: state and inspection, never sent to a client ---
    void add_account(const std::string& user, const std::string& pass, bool active = true);
    std::string activation_code(const std::string& user) const;
    std::string reset_code(const std::string& user) const;
    std::string password(const std::string& user) const;
    bool session_valid(const std::string& key) const;
    // Ends every session: later requests with their keys get kSessionInvalid.
    void expire_sessions();
    // Registers a device owned by `owner` (fields of the device list item).
    void add_device(const std::string& owner, const Json::Value& device);
    // Stored list items a command answers with, per device id ("" for lists
    // that belong to no device: system pushes, service types).
    void set_items(const std::string& cmd, const std::string& device_id, const Json::Value& items);
    // From now on `cmd` is answered with this text (the client's parser tests); "" clears.
    void set_raw_answer(const std::string& cmd, const std::string& text);

    std::vector<Received> received() const;
    int count(const std::string& cmd) const;
    void clear_received();

private:
    struct Account {
        std::string pass, core_code, active_code, reset_code, user_id;
        std::string like_name, sign_text, photo;
        int type = 0;
        bool active = false;
    };
    struct Device {
        std::string owner;
        Json::Value item;  // the device-list item
        std::set<std::string> shares;
        int like = 0;
        int days = 0;
        Json::Value services{Json::arrayValue};
    };
    struct Issue {
        int id = 0;
        std::string owner;
        Json::Value item;
        Json::Value feedback{Json::arrayValue};
    };

    Json::Value handle(const std::string& cmd, const Json::Value& body, const Json::Value& req);
    std::string user_of(const Json::Value& body) const;  // "" when the session is unknown
    // {"code":0,"count":n,<member>:[...]} of the items stored for (cmd, key).
    Json::Value stored_list(const std::string& cmd, const std::string& key, const char* member);

    mutable std::mutex mutex_;
    std::map<std::string, Account> accounts_;      // guarded by mutex_
    std::map<std::string, std::string> sessions_;  // key -> user; guarded by mutex_
    std::map<std::string, Device> devices_;        // guarded by mutex_
    std::map<std::pair<std::string, std::string>, Json::Value> items_;  // guarded by mutex_
    std::map<std::string, std::string> raw_answers_;                    // guarded by mutex_
    std::vector<Issue> issues_;                                         // guarded by mutex_
    std::vector<Received> received_;                                    // guarded by mutex_
    int next_id_ = 1;                                                   // guarded by mutex_
};

}  // namespace cloudsim
