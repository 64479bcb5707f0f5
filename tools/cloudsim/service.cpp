/*
 * Plays the account service in memory: it checks a JSON request, carries out its command on the
 * stored accounts, sessions, devices and issues, and returns the JSON text to send. answer() is
 * the way in; it validates the envelope, records the request, and then returns either a preset raw
 * text or the result of handle(). handle() goes from commands without a session, through those of
 * a session's user, to those that name a device. The other public methods let a test fill or
 * inspect the same state. They and answer() take mutex_, while handle(), user_of() and
 * stored_list() count on it being held.
 */
#include "service.h"

#include <openssl/rand.h>

#include <cstdio>
#include <memory>

namespace cloudsim {

namespace {

// Pairs each command name with the request_id that must come with it. The numbers are not unique
// (UserInfo and UserSetSign share 11, three commands share 141), so a command is chosen by its
// name and the number is only cross-checked.
const std::map<std::string, int>& command_ids() {
    static const std::map<std::string, int> ids = {
        {"UserReg", 1},
        {"UserRegCheck", 2},
        {"UserForgetPwd", 3},
        {"UserForgetPwdCheck", 4},
        {"UserEdit", 5},
        {"UserAuth", 6},
        {"UserLogout", 7},
        {"UserHb", 8},
        {"UserSetLikeName", 10},
        {"UserInfo", 11},
        {"UserSetSign", 11},
        {"UserSetPhoto", 12},
        {"ServicetypeList", 36},
        {"IssueAdd", 37},
        {"IssueAddAtt", 38},
        {"IssueList", 39},
        {"IssueFbList", 40},
        {"IssueFbAdd", 43},
        {"IssueFbAddAtt", 56},
        {"IssueSetStatus", 57},
        {"UserDeviceList", 100},
        {"UserDeviceAdd", 101},
        {"UserDeviceEdit", 102},
        {"UserDeviceDel", 103},
        {"UserDeviceShare", 104},
        {"UserDeviceShareList", 105},
        {"UserDeviceShareDel", 106},
        {"UserDeviceServicesGet", 107},
        {"UserDeviceServicesApply", 108},
        {"RecordSet", 109},
        {"RecordGet", 110},
        {"GetPushList", 111},
        {"PushSetRead", 112},
        {"UserSetLike", 113},
        {"UserGetLike", 114},
        {"DeviceRomConfirm", 114},
        {"SysPushSetRead", 124},
        {"RecordList", 130},
        {"DeviceRomCheck", 130},
        {"DeviceInfo", 131},
        {"GetSysPushList", 141},
        {"UserRecordList", 141},
        {"UserDeviceGetRecordInfo", 141},
        {"DeviceCheckIsAdded", 8131},
    };
    return ids;
}

// Gives two lower-case digits per byte: 3 bytes make a code of 6 characters, 16 bytes a session
// key of 32. The buffer limits a call to 32 bytes.
std::string random_hex(size_t bytes) {
    std::string out;
    unsigned char b[32];
    if (bytes > sizeof b || RAND_bytes(b, static_cast<int>(bytes)) != 1) return "0";
    // Room for two digits and the terminating null that snprintf writes.
    char hex[3];
    for (size_t i = 0; i < bytes; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", b[i]);
        out += hex;
    }
    return out;
}

// An empty indentation puts the whole answer on one line without extra blanks.
std::string write(const Json::Value& v) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
}

// The base of the answers handle() builds; commands that return data add their count, code_msg or
// body to it.
Json::Value code_only(int code) {
    Json::Value v(Json::objectValue);
    v["code"] = code;
    return v;
}

// Body members a command needs: all present and of their kind, or kBadArgument.
bool has_text(const Json::Value& b, const char* name) {
    // The value passed in must be an object (or null), because isMember fails on other kinds. That
    // is why callers test isObject() on nested members first.
    return b.isMember(name) && b[name].isString();
}
// A number such as 3.0 counts as an int here, but one outside the range of int does not, so the
// asInt() calls that follow cannot fail.
bool has_int(const Json::Value& b, const char* name) { return b.isMember(name) && b[name].isInt(); }

}  // namespace

Service::Service() = default;

// Adding a name that exists overwrites its password, state, activation code and id, but keeps its
// other fields, such as the like name.
void Service::add_account(const std::string& user, const std::string& pass, bool active) {
    std::lock_guard<std::mutex> lock(mutex_);
    Account& a = accounts_[user];
    a.pass = pass;
    a.active = active;
    a.active_code = random_hex(3);
    a.user_id = "u" + std::to_string(next_id_++);
}

std::string Service::activation_code(const std::string& user) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accounts_.find(user);
    return it == accounts_.end() ? "" : it->second.active_code;
}

// Empty for an unknown user and also once UserForgetPwdCheck has used up the code.
std::string Service::reset_code(const std::string& user) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accounts_.find(user);
    return it == accounts_.end() ? "" : it->second.reset_code;
}

std::string Service::password(const std::string& user) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accounts_.find(user);
    return it == accounts_.end() ? "" : it->second.pass;
}

bool Service::session_valid(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_.count(key) != 0;
}

// Accounts stay as they are: the next command that needs a session gets kSessionInvalid until
// UserAuth hands out a new key.
void Service::expire_sessions() {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.clear();
}

// The device is keyed by its own device_id member. For an id that exists, the owner and item are
// replaced, while its shares, services and days stay.
void Service::add_device(const std::string& owner, const Json::Value& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    Device& d = devices_[device["device_id"].asString()];
    d.owner = owner;
    d.item = device;
}

// Stores the list that handle() later returns for this command and device. Lists that belong to no
// device, ServicetypeList and GetSysPushList, are looked up with an empty device_id.
void Service::set_items(const std::string& cmd, const std::string& device_id,
                        const Json::Value& items) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_[{cmd, device_id}] = items;
}

// A preset text is returned as it stands and handle() does not run, so the command changes no
// accounts or devices. An empty text takes the preset away.
void Service::set_raw_answer(const std::string& cmd, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (text.empty())
        raw_answers_.erase(cmd);
    else
        raw_answers_[cmd] = text;
}

// Returns a copy made under the lock, so the caller can walk through it while further requests
// arrive.
std::vector<Service::Received> Service::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// Counts valid requests only, since answer() records nothing it rejects; requests answered with a
// preset text or an error code are included.
int Service::count(const std::string& cmd) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const Received& r : received_) n += r.cmd == cmd;
    return n;
}

void Service::clear_received() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

// For a request it rejects, it returns valid as false and leaves cmd empty; the server turns that
// into a 400. A command that fails for a reason of its own is still valid and carries the reason
// in its code.
Service::Answer Service::answer(const std::string& request, std::string& cmd) {
    cmd.clear();
    Json::CharReaderBuilder rb;
    rb["stackLimit"] = 20;
    rb["strictRoot"] = true;
    // A repeated member or text after the closing brace fails the parse, so an accepted request
    // can be read in one way only.
    rb["rejectDupKeys"] = true;
    rb["failIfExtra"] = true;
    std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
    Json::Value req;
    std::string errors;
    Answer out;
    // The five members are each tested by name, so a size of exactly 5 rules out any further one.
    // isObject() has to come before the member tests, which need an object.
    if (!reader->parse(request.data(), request.data() + request.size(), &req, &errors) ||
        !req.isObject() || req.size() != 5 || !has_text(req, "cmd") ||
        !has_int(req, "request_id") || !req.isMember("body") || !req["body"].isObject() ||
        !has_int(req, "page") || !has_int(req, "page_size"))
        return out;
    const std::string name = req["cmd"].asString();
    auto id = command_ids().find(name);
    // For example, UserAuth with request_id 6 goes on, and with 7 it is rejected like an unknown
    // command.
    if (id == command_ids().end() || id->second != req["request_id"].asInt()) return out;
    cmd = name;
    out.valid = true;
    // Parsing touched only local values; from here on shared state is used, and the lock is held
    // until handle() has finished, so commands run one at a time.
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the preset text is looked up, so those requests show in received() and
    // count() too.
    received_.push_back({name, request, req});
    auto raw = raw_answers_.find(name);
    if (raw != raw_answers_.end()) {
        out.text = raw->second;
        return out;
    }
    out.text = write(handle(name, req["body"], req));
    return out;
}

// Gives "" when the key is missing, is no text or belongs to no session; handle() takes that as no
// session.
std::string Service::user_of(const Json::Value& body) const {
    if (!has_text(body, "session_key")) return "";
    auto it = sessions_.find(body["session_key"].asString());
    return it == sessions_.end() ? "" : it->second;
}

// The order of the tests is part of the logic. Each group returns before the next begins, so code
// further down may rely on a session user and later on an existing device the user may reach.
// Paging values come from req, the other arguments from its body b.
Json::Value Service::handle(const std::string& cmd, const Json::Value& b, const Json::Value& req) {
    // Account commands that need no session.
    if (cmd == "UserReg") {
        // Kinds are checked before any value is read, and an empty user name is refused along with
        // missing members.
        if (!has_text(b, "user_name") || !has_int(b, "user_type") || !has_text(b, "core_code") ||
            !has_text(b, "user_pass") || b["user_name"].asString().empty())
            return code_only(kBadArgument);
        const std::string user = b["user_name"].asString();
        // A name is taken as soon as it is registered, whether or not the account has been
        // activated.
        if (accounts_.count(user)) return code_only(kUserExists);
        // The new account is not activated here; that takes a UserRegCheck with the code made
        // below, which a test reads through activation_code().
        Account& a = accounts_[user];
        a.pass = b["user_pass"].asString();
        a.type = b["user_type"].asInt();
        a.core_code = b["core_code"].asString();
        a.active_code = random_hex(3);
        a.user_id = "u" + std::to_string(next_id_++);
        return code_only(kOk);
    }
    if (cmd == "UserRegCheck" || cmd == "UserForgetPwd" || cmd == "UserForgetPwdCheck" ||
        cmd == "UserAuth" || cmd == "UserInfo") {
        // These five commands find their account by user_name instead of a session, so an unknown
        // name is reported before their other members are checked.
        if (!has_text(b, "user_name")) return code_only(kBadArgument);
        auto it = accounts_.find(b["user_name"].asString());
        if (it == accounts_.end()) return code_only(kNoSuchUser);
        Account& a = it->second;
        if (cmd == "UserRegCheck") {
            if (!has_text(b, "active_code")) return code_only(kBadArgument);
            if (b["active_code"].asString() != a.active_code) return code_only(kWrongCode);
            a.active = true;
            return code_only(kOk);
        }
        if (cmd == "UserForgetPwd") {
            // A new request replaces the code of an earlier one, which then no longer works.
            a.reset_code = random_hex(3);
            return code_only(kOk);
        }
        if (cmd == "UserForgetPwdCheck") {
            if (!has_text(b, "check_code") || !has_text(b, "new_pass"))
                return code_only(kBadArgument);
            // The test for an empty stored code comes first: with no reset pending, an empty
            // check_code would otherwise match it.
            if (a.reset_code.empty() || b["check_code"].asString() != a.reset_code)
                return code_only(kWrongCode);
            // Clearing the code makes it good for one password change.
            a.reset_code.clear();
            a.pass = b["new_pass"].asString();
            return code_only(kOk);
        }
        if (cmd == "UserInfo") {
            Json::Value v = code_only(kOk);
            v["code_msg"]["user_name"] = it->first;
            v["code_msg"]["sign_text"] = a.sign_text;
            v["code_msg"]["like_name"] = a.like_name;
            // The URL is built from the user id and given only when a photo is set, for example
            // /photo/u7.
            v["code_msg"]["photo_url"] = a.photo.empty() ? "" : "/photo/" + a.user_id;
            return v;
        }
        // UserAuth
        if (!has_text(b, "user_pass") || !has_text(b, "app_device_id") || !has_int(b, "app_type") ||
            !has_text(b, "app_lang") || !has_text(b, "location"))
            return code_only(kBadArgument);
        // The password is judged before activation, so a wrong password on an account that is not
        // activated gives kWrongPassword.
        if (b["user_pass"].asString() != a.pass) return code_only(kWrongPassword);
        if (!a.active) return code_only(kNotActivated);
        // Each login adds a key of its own; earlier ones stay valid until they are logged out or
        // expire_sessions() runs.
        const std::string key = random_hex(16);
        sessions_[key] = it->first;
        Json::Value v = code_only(kOk);
        v["code_msg"]["session_key"] = key;
        v["code_msg"]["user_id"] = a.user_id;
        return v;
    }
    if (cmd == "ServicetypeList") return stored_list(cmd, "", "body");

    // Everything else acts for the user of a session.
    const std::string user = user_of(b);
    if (user.empty()) return code_only(kSessionInvalid);
    Account& me = accounts_[user];
    if (cmd == "UserHb") return code_only(kOk);
    if (cmd == "UserLogout") {
        // user_of() has already found this key, so it is known to be text. Only this session ends,
        // not others of the same user.
        sessions_.erase(b["session_key"].asString());
        return code_only(kOk);
    }
    if (cmd == "UserEdit" || cmd == "UserSetLikeName" || cmd == "UserSetSign" ||
        cmd == "UserSetPhoto") {
        // This chain and the one for field below must treat each command alike: UserSetSign, for
        // instance, reads sign_text and writes me.sign_text. A command added to the condition
        // above but not to both chains would end up at the photo.
        const char* member = cmd == "UserEdit"          ? "new_pass"
                             : cmd == "UserSetLikeName" ? "like_name"
                             : cmd == "UserSetSign"     ? "sign_text"
                                                        : "photo_str";
        if (!has_text(b, member)) return code_only(kBadArgument);
        std::string& field = cmd == "UserEdit"          ? me.pass
                             : cmd == "UserSetLikeName" ? me.like_name
                             : cmd == "UserSetSign"     ? me.sign_text
                                                        : me.photo;
        field = b[member].asString();
        return code_only(kOk);
    }

    // Support issues.
    if (cmd == "IssueAdd") {
        if (!has_int(b, "servicetype_id") || !has_text(b, "name") || !has_text(b, "content") ||
            !b.isMember("device_ids") || !b["device_ids"].isArray())
            return code_only(kBadArgument);
        Issue is;
        // One counter serves users, issues, feedback and files, so an id is not repeated across
        // these kinds. Gaps are normal: a request refused below has already used its number.
        is.id = next_id_++;
        is.owner = user;
        Json::Value& it = is.item;
        it["issue_id"] = is.id;
        std::string ids;
        for (const Json::Value& d : b["device_ids"]) {
            // The issue joins issues_ only at the end, so returning here leaves no half-filled
            // entry behind.
            if (!d.isString()) return code_only(kBadArgument);
            // Joins the ids with semicolons: ["A","B"] becomes "A;B", and an empty array becomes
            // "".
            ids += (ids.empty() ? "" : ";") + d.asString();
        }
        it["device_ids"] = ids;
        // Optional members that are missing or not text are stored as "", so each issue in a list
        // has the full set.
        for (const char* m : {"name", "mail_addr", "phone", "content", "app_imei", "app_info",
                              "app_netinfo", "other_info"})
            it[m] = has_text(b, m) ? b[m].asString() : "";
        it["servicetype_id"] = b["servicetype_id"].asInt();
        it["app_type"] = has_int(b, "app_type") ? b["app_type"].asInt() : 0;
        // Derived from the id instead of a clock, so later issues get later times: id 5 gives
        // 1700000005.
        it["create_time"] = 1700000000.0 + is.id;
        it["status"] = 0;
        it["att_info"] = Json::Value(Json::arrayValue);
        issues_.push_back(is);
        Json::Value v = code_only(kOk);
        v["body"][0]["issue_id"] = is.id;
        return v;
    }
    if (cmd == "IssueAddAtt" || cmd == "IssueFbAddAtt" || cmd == "IssueSetStatus" ||
        cmd == "IssueFbAdd" || cmd == "IssueFbList") {
        // An attachment to feedback is addressed by the feedback's id alone; the other four
        // commands name the issue.
        const char* idm = cmd == "IssueFbAddAtt" ? "fb_id" : "issue_id";
        if (!has_int(b, idm)) return code_only(kBadArgument);
        const int id = b[idm].asInt();
        for (Issue& is : issues_) {
            // Issues of other users are passed over, so asking for one ends in kNoSuchIssue just
            // like an id that does not exist.
            if (is.owner != user) continue;
            if (cmd == "IssueFbAddAtt") {
                // The request does not say which issue the feedback belongs to, so the feedback of
                // each of the user's issues is searched.
                for (Json::Value& fb : is.feedback) {
                    if (fb["fb_id"].asInt() != id) continue;
                    if (!has_text(b, "file_name") || !has_text(b, "file_body"))
                        return code_only(kBadArgument);
                    // The file's body has to be present, but only its name is kept, with an id and
                    // a URL made from the counter, such as f9 and /files/f9.
                    Json::Value att;
                    att["file_name"] = b["file_name"].asString();
                    att["file_id"] = "f" + std::to_string(next_id_++);
                    att["file_url"] = "/files/" + att["file_id"].asString();
                    fb["att_info"].append(att);
                    return code_only(kOk);
                }
                continue;
            }
            if (is.id != id) continue;
            if (cmd == "IssueAddAtt") {
                if (!has_text(b, "file_name") || !has_text(b, "file_body"))
                    return code_only(kBadArgument);
                Json::Value att;
                att["file_name"] = b["file_name"].asString();
                att["file_id"] = "f" + std::to_string(next_id_++);
                att["file_url"] = "/files/" + att["file_id"].asString();
                is.item["att_info"].append(att);
                return code_only(kOk);
            }
            if (cmd == "IssueSetStatus") {
                // appr_value is required but not stored; only the status changes.
                if (!has_int(b, "status") || !has_int(b, "appr_value"))
                    return code_only(kBadArgument);
                is.item["status"] = b["status"].asInt();
                return code_only(kOk);
            }
            if (cmd == "IssueFbAdd") {
                if (!has_text(b, "body") || !has_int(b, "record_type"))
                    return code_only(kBadArgument);
                Json::Value fb;
                fb["issue_id"] = is.id;
                // The id comes from the shared counter, which lets IssueFbAddAtt find this entry
                // without the issue's id.
                fb["fb_id"] = next_id_++;
                fb["record_type"] = b["record_type"].asInt();
                fb["body"] = b["body"].asString();
                fb["create_time"] = 1700000000.0 + fb["fb_id"].asInt();
                fb["is_read"] = 0;
                fb["att_info"] = Json::Value(Json::arrayValue);
                is.feedback.append(fb);
                Json::Value v = code_only(kOk);
                v["body"][0]["fb_id"] = fb["fb_id"];
                return v;
            }
            Json::Value v = code_only(kOk);  // IssueFbList
            v["count"] = is.feedback.size();
            v["body"] = is.feedback;
            return v;
        }
        // Reached when none of the user's issues, or none of their feedback, has the id.
        return code_only(kNoSuchIssue);
    }
    if (cmd == "IssueList") {
        Json::Value v = code_only(kOk);
        Json::Value items(Json::arrayValue);
        for (const Issue& is : issues_)
            if (is.owner == user) items.append(is.item);
        const int page = req["page"].asInt(), size = req["page_size"].asInt();
        Json::Value body(Json::arrayValue);
        // Pages count from 0: page 1 with a size of 10 gives items 10 to 19. A negative page, such
        // as -1, starts at -10 and fails the first test, so the body stays empty.
        for (int i = page * size;
             i >= 0 && i < static_cast<int>(items.size()) && i < (page + 1) * size; ++i)
            body.append(items[i]);
        // The number of all the user's issues, not of those on this page, so a client can tell how
        // many pages there are.
        v["count"] = items.size();
        v["body"] = body;
        return v;
    }

    // Devices.
    if (cmd == "UserDeviceList") {
        if (!has_int(b, "get_type")) return code_only(kBadArgument);
        Json::Value items(Json::arrayValue);
        for (const auto& [id, d] : devices_) {
            // A user sees the devices they own and those shared with them.
            if (d.owner != user && !d.shares.count(user)) continue;
            // Every member of a device item, stored values over defaults.
            Json::Value it(Json::objectValue);
            for (const char* m : {"like_name", "sn", "location", "ipaddr", "owner_like_name"})
                it[m] = "";
            for (const char* m : {"channel_num", "device_type", "online"}) it[m] = 0;
            for (const auto& m : d.item.getMemberNames()) it[m] = d.item[m];
            // Set after the stored members are copied, so these values win over members of the
            // same name in the stored item.
            it["owner_like_name"] = accounts_[d.owner].like_name;
            it["device_id"] = id;
            it["owner_name"] = d.owner;
            // 0 marks the user's own device, 1 one that is shared with them.
            it["share_type"] = d.owner == user ? 0 : 1;
            it["is_like"] = d.like;
            it["get_type"] = b["get_type"].asInt();
            items.append(it);
        }
        // Pages as IssueList does, but the items go into code_msg instead of body.
        const int page = req["page"].asInt(), size = req["page_size"].asInt();
        Json::Value v = code_only(kOk);
        v["count"] = items.size();
        v["code_msg"] = Json::Value(Json::arrayValue);
        for (int i = page * size;
             i >= 0 && i < static_cast<int>(items.size()) && i < (page + 1) * size; ++i)
            v["code_msg"].append(items[i]);
        return v;
    }
    if (cmd == "UserGetLike") return code_only(kOk);
    if (cmd == "DeviceCheckIsAdded") {
        if (!b.isMember("device_ids") || !b["device_ids"].isArray()) return code_only(kBadArgument);
        Json::Value v = code_only(kOk);
        v["body"] = Json::Value(Json::arrayValue);
        // Looks among the devices of all users and adds one entry per id asked for, in the order
        // of the request.
        for (const Json::Value& idv : b["device_ids"]) {
            if (!idv.isString()) return code_only(kBadArgument);
            auto it = devices_.find(idv.asString());
            Json::Value e;
            // An id that is not found comes back as "unknown", so a client matches entries to its
            // ids by position.
            e["device_id"] = it == devices_.end() ? "unknown" : it->first;
            e["is_added"] = it != devices_.end() ? 1 : 0;
            e["owner_name"] = it != devices_.end() ? it->second.owner : "";
            e["owner_like_name"] =
                it != devices_.end() ? accounts_[it->second.owner].like_name : "";
            e["online"] = it != devices_.end() ? it->second.item.get("online", 0).asInt() : 0;
            v["body"].append(e);
        }
        return v;
    }
    if (cmd == "PushSetRead" || cmd == "SysPushSetRead") {
        const char* m = cmd == "PushSetRead" ? "msg_id" : "id";
        if (!has_int(b, m)) return code_only(kBadArgument);
        const std::string list = cmd == "PushSetRead" ? "GetPushList" : "GetSysPushList";
        // The request names no device, so the lists stored for this command are searched under
        // each device, and the first match ends the search.
        for (auto& [key, items] : items_) {
            if (key.first != list) continue;
            // The comparison as double accepts ids stored as whole or floating-point numbers; an
            // entry without the member counts as -1.
            for (Json::Value& e : items)
                if (e.get(m, -1).asDouble() == b[m].asInt()) {
                    e["is_read"] = 1;
                    return code_only(kOk);
                }
        }
        // An id found in no list gets the same code as a missing one.
        return code_only(kBadArgument);
    }
    // Answered before the device_id test below, since this list belongs to no device.
    if (cmd == "GetSysPushList") return stored_list(cmd, "", "body");
    // UserDeviceShare names its device inside "share".
    const Json::Value& holder = cmd == "UserDeviceShare" ? b["share"] : b;
    // From here on a command must name a device. A missing "share" reads as null, which the
    // isObject() test refuses.
    if (!holder.isObject() || !has_text(holder, "device_id")) return code_only(kBadArgument);
    const std::string dev_id = holder["device_id"].asString();
    if (cmd == "UserDeviceAdd") {
        if (!has_text(b, "like_name") || dev_id.empty()) return code_only(kBadArgument);
        // Handled before the lookup below because the device need not exist yet. An id that is
        // already there is refused whoever owns it, the caller included.
        if (devices_.count(dev_id)) return code_only(kDeviceTaken);
        Device& d = devices_[dev_id];
        d.owner = user;
        d.item["like_name"] = b["like_name"].asString();
        return code_only(kOk);
    }
    auto dit = devices_.find(dev_id);
    if (dit == devices_.end()) return code_only(kNoSuchDevice);
    Device& d = dit->second;
    const bool mine = d.owner == user;
    // A device of someone else that is not shared with the user is reported as if it did not
    // exist.
    if (!mine && !d.shares.count(user)) return code_only(kNoSuchDevice);
    if (cmd == "UserDeviceEdit") {
        if (!has_text(b, "like_name")) return code_only(kBadArgument);
        d.item["like_name"] = b["like_name"].asString();
        return code_only(kOk);
    }
    if (cmd == "UserDeviceDel") {
        if (!mine) return code_only(kNoSuchDevice);
        // Invalidates dit and d, so nothing may use them after this. Shares and services go with
        // the device, while lists stored in items_ under its id remain.
        devices_.erase(dit);
        return code_only(kOk);
    }
    if (cmd == "UserDeviceShare") {
        const Json::Value& s = b["share"];
        if (!s.isObject() || !has_text(s, "device_id") || !has_text(s, "user_name") ||
            !has_int(s, "action") || s["device_id"].asString() != dev_id)
            return code_only(kBadArgument);
        // A device can be shared, or a share withdrawn, only for a name that has an account.
        if (!accounts_.count(s["user_name"].asString())) return code_only(kNoSuchUser);
        // Action 0 withdraws the share, and any other number grants it.
        if (s["action"].asInt() == 0)
            d.shares.erase(s["user_name"].asString());
        else
            d.shares.insert(s["user_name"].asString());
        return code_only(kOk);
    }
    if (cmd == "UserDeviceShareList") {
        Json::Value v = code_only(kOk);
        v["count"] = 1;
        v["body"][0]["device_id"] = dev_id;
        // Set explicitly so that a device without shares gives an empty array, not null.
        v["body"][0]["share_users"] = Json::Value(Json::arrayValue);
        for (const std::string& u : d.shares) v["body"][0]["share_users"].append(u);
        return v;
    }
    if (cmd == "UserDeviceShareDel") {
        d.shares.clear();
        return code_only(kOk);
    }
    if (cmd == "UserDeviceServicesApply") {
        const Json::Value& s = b["service"];
        if (!s.isObject() || !has_int(s, "service_type") || !has_int(s, "service_value"))
            return code_only(kBadArgument);
        // Each application adds an entry, even for a service_type that is already there;
        // UserDeviceServicesGet returns them all.
        Json::Value e;
        e["device_id"] = dev_id;
        e["service_type"] = s["service_type"].asInt();
        e["service_arg"] = "";
        e["service_value"] = s["service_value"].asInt();
        // The same for each service, and with a fraction, so a client has to read it as a
        // floating-point number.
        e["expire_time"] = 1800000000.5;
        d.services.append(e);
        return code_only(kOk);
    }
    if (cmd == "UserDeviceServicesGet") {
        Json::Value v = code_only(kOk);
        v["count"] = d.services.size();
        v["body"] = d.services;
        return v;
    }
    if (cmd == "UserSetLike") {
        if (!has_int(b, "active")) return code_only(kBadArgument);
        // Kept with the device and not per user, so the owner and those it is shared with see the
        // same is_like in UserDeviceList.
        d.like = b["active"].asInt();
        return code_only(kOk);
    }
    if (cmd == "RecordSet") {
        if (!has_int(b, "total_days")) return code_only(kBadArgument);
        // RecordGet returns this number as total_days.
        d.days = b["total_days"].asInt();
        return code_only(kOk);
    }
    if (cmd == "RecordGet") {
        Json::Value v = code_only(kOk);
        v["body"][0]["total_days"] = d.days;
        return v;
    }
    if (cmd == "DeviceRomConfirm")
        return has_int(b, "confirm") ? code_only(kOk) : code_only(kBadArgument);
    // Stored lists and records of a device.
    if (cmd == "DeviceInfo" || cmd == "UserDeviceGetRecordInfo") {
        const Json::Value& items = items_[{cmd, dev_id}];
        // Unlike the lists of stored_list(), nothing stored here is an error, not an empty answer.
        if (!items.isArray() || items.empty()) return code_only(kNoSuchDevice);
        Json::Value v = code_only(kOk);
        v["body"] = items;
        return v;
    }
    // The commands left over return what set_items() stored for them. GetPushList and RecordList
    // carry their list in code_msg, the others, such as UserRecordList, in body.
    const bool in_code_msg = cmd == "GetPushList" || cmd == "RecordList";
    return stored_list(cmd, dev_id, in_code_msg ? "code_msg" : "body");
}

// Returns the whole stored list; the page and page_size of the request have no effect here. The
// lookup creates a null entry when nothing was set, and the isArray() tests turn that into kOk
// with a count of 0 and an empty array.
Json::Value Service::stored_list(const std::string& cmd, const std::string& key,
                                 const char* member) {
    const Json::Value& items = items_[{cmd, key}];
    Json::Value v = code_only(kOk);
    v["count"] = items.isArray() ? items.size() : 0;
    v[member] = items.isArray() ? items : Json::Value(Json::arrayValue);
    return v;
}

}  // namespace cloudsim
