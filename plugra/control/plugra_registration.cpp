/*
 * Checks, writes, reads back and removes the ini text that records the control's identity and the
 * web origins allowed to use it. Origins go through read_origin both when they are given and when
 * a file is read, so the lists here hold normal forms that can be compared as plain strings.
 * Registering settles the origins and judges the old file first, and only then changes the disk,
 * ending with the same test the host makes. Unregistering relies on the reader to recognise the
 * file. No state is kept between calls, apart from the file itself.
 */
#include "plugra_registration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/kv_file.h"
#include "base/pending_file.h"
#include "base/port_text.h"
#include "base/xdg_folder.h"
#include "storage_folder.h"

namespace plugra {

namespace {

// Names are matched exactly, letter case included.
constexpr const char* kInterfaces[] = {"IUnknown",          "IDispatch",
                                       "_DPlugra",          "IObjectSafety",
                                       "IOleObject",        "IConnectionPointContainer",
                                       "IPersistStreamInit"};

bool has_interface(std::string_view iface) {
    return std::find(std::begin(kInterfaces), std::end(kInterfaces), iface) !=
           std::end(kInterfaces);
}

// Makes the folder (and any missing parent) and leaves the folder itself 0700, also when it
// existed with a wider mode. "" when done, else why not and what to do.
std::string make_folder(const std::string& path) {
    // Starting at 1 keeps the leading slash of an absolute path from giving an empty part:
    // "/home/u/cfg" makes "/home", "/home/u" and "/home/u/cfg" in turn. EEXIST counts as done, so
    // folders already there are passed over with their modes unchanged.
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') {
            const std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return "cannot make the folder " + part + " (" + std::strerror(errno) + ")";
        }
    // mkdir leaves an existing folder's mode alone, so the mode is set explicitly. Only the last
    // folder gets this, never its parents.
    if (chmod(path.c_str(), 0700) != 0)
        return "cannot make " + path + " 0700 (" + std::strerror(errno) + ")";
    return {};
}

// Why `path` must not be trusted ("" when it may): not of the kind asked for, not the user's,
// or writable by the group or others.
std::string unsafe_entry(const std::string& path, bool folder) {
    struct stat st {};
    // lstat does not follow a link, so a link is judged as a link and fails the kind test below. A
    // missing entry gives "", which lets a first registration pass.
    if (lstat(path.c_str(), &st) != 0) return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return path + (folder ? " is not a folder" : " is not a regular file");
    if (st.st_uid != geteuid()) return path + " belongs to another user";
    // Only write bits matter: 0644 passes, while 0664 leaves 0020 after the mask and is refused.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return path + " can be written by other users (mode " + mode + ")";
    return {};
}

// Returns the code so that a caller can report and leave in one statement. It fills in only the
// failure text; what was found about the old file reaches the report on success alone.
int32_t fail(RegisterReport* report, int32_t code, std::string why) {
    if (report) report->failure = std::move(why);
    return code;
}

// A bare file name lies in the current folder, hence ".".
std::string folder_of(const std::string& file) {
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

}  // namespace

std::string registration_file(const std::string& config_home) {
    const std::string home =
        config_home.empty() ? base::xdg_folder(base::XdgFolder::config) : config_home;
    return home + "/Plugra/registration.ini";
}

namespace {

// The origin in normal form, or "" with `why` set to what is wrong with it.
std::string read_origin(std::string_view o, std::string* why) {
    // Every refusal goes through here, so `why` must not be null.
    auto wrong = [why](const char* what) {
        *why = what;
        return std::string();
    };
    std::string out;
    for (char c : o.substr(0, 8)) out += char(std::tolower(static_cast<unsigned char>(c)));
    size_t at;
    if (out.substr(0, 7) == "http://") {
        at = 7;
    } else if (out == "https://") {
        at = 8;
    } else {
        return wrong("it does not begin with http:// or https://");
    }
    out.resize(at);
    std::string_view rest = o.substr(at);
    size_t host_end;
    if (!rest.empty() && rest[0] == '[') {
        host_end = rest.find(']');
        // The position counts the opening bracket: "[]" has its ']' at 1 and "[:]" at 2, so
        // "[::]", at 3, is the shortest that passes.
        if (host_end == std::string_view::npos || host_end < 3)
            return wrong("its IPv6 address is not closed with ']', or is empty");
        for (char c : rest.substr(1, host_end - 1))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return wrong("its IPv6 address has a character other than hex digits, ':' and '.'");
        // Steps past the ']' so that the brackets stay part of the host.
        ++host_end;
    } else {
        host_end = rest.find_first_of(":/?#");
        if (host_end == std::string_view::npos) host_end = rest.size();
        if (host_end == 0) return wrong("it names no host");
        for (char c : rest.substr(0, host_end))
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
                return wrong("its host has a character other than letters, digits, '.' and '-'");
    }
    for (char c : rest.substr(0, host_end))
        out += char(std::tolower(static_cast<unsigned char>(c)));
    const std::string_view after = rest.substr(host_end);
    const std::string_view port = after.substr(0, after.find_first_of("/?#"));
    if (port.size() < after.size()) return wrong("it has a path after its host");
    if (!port.empty()) {
        // Only a bracketed host can get here with something else, as in "[::1]x"; the other branch
        // ends its host at ':' or at a character already refused above.
        if (port[0] != ':') return wrong("it has more than a port after its host");
        const int v = base::port_number(port.substr(1));
        if (v == 0) return wrong("its port is not a number from 1 to 65535");
        // Browsers leave the scheme's own port out of an origin.
        if (v != (at == 8 ? 443 : 80)) out += ':' + std::to_string(v);
    }
    return out;
}

}  // namespace

// A good origin holds at least a scheme and a host, so "" can stand for failure without ambiguity.
std::string origin_normal(std::string_view o) {
    std::string why;
    return read_origin(o, &why);
}

bool origin_well_formed(std::string_view origin) { return !origin_normal(origin).empty(); }

// The folder comes first, because whoever can write to it can swap the file whatever the file's
// own mode. The file is looked at only when the folder passes.
std::string registration_unsafe(const std::string& file) {
    std::string why = unsafe_entry(folder_of(file), true);
    if (why.empty()) why = unsafe_entry(file, false);
    return why;
}

// Says nothing of a folder others can write to, since make_folder mends that with its chmod, nor
// of a missing one, which make_folder creates.
std::string folder_not_ours(const std::string& file) {
    const std::string folder = folder_of(file);
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) return {};
    if (!S_ISDIR(st.st_mode))
        return folder + " is not a folder (a link or a file): remove it and register again";
    if (st.st_uid != geteuid())
        return folder + " belongs to another user (uid " + std::to_string(st.st_uid) +
               "): remove it, or have its owner remove it, and register again";
    return {};
}

bool read_registration(const std::string& file, Registration* out) {
    base::KvText kv;
    if (base::kv_read_file(file, &kv, 256 * 1024) != base::KvRead::Ok) return false;
    const std::string* clsid = kv.find("CLSID", "Control");
    // The class id decides whether the file is this control's; the other identity fields are
    // optional and stay empty when absent.
    if (!clsid || *clsid != kControlClsid) return false;
    Registration r;
    r.clsid = *clsid;
    if (const std::string* p = kv.find("ProgID", "Control")) r.progid = *p;
    if (const std::string* p = kv.find("LIBID", "TypeLib")) r.libid = *p;
    if (const std::string* p = kv.find("Version", "TypeLib")) r.version = *p;
    // Walks the lines instead of using find, because the key "Origin" repeats, once per origin.
    // Malformed origins are skipped without failing the read, and those with equal normal forms
    // are kept once.
    for (const base::KvLine& line : kv.lines) {
        if (line.section == "Implemented Categories") r.categories.push_back(line.key);
        if (line.section == "Origins" && line.key == "Origin") {
            std::string o = origin_normal(line.value);
            if (!o.empty() && std::find(r.origins.begin(), r.origins.end(), o) == r.origins.end())
                r.origins.push_back(o);
        }
    }
    *out = std::move(r);
    // `out` is written only on success; a false return leaves it as it was.
    return true;
}

int32_t DllRegisterServer(const std::string& file, const std::vector<std::string>& origins,
                          RegisterReport* report) {
    // All origins are checked before the disk is touched, so one bad origin rejects the whole call
    // and leaves the old registration in force.
    std::vector<std::string> given;
    for (const std::string& o : origins) {
        std::string why;
        std::string n = read_origin(o, &why);
        if (n.empty())
            return fail(report, E_INVALIDARG,
                        "\"" + o + "\" is not an origin: " + why +
                            "; an origin is http:// or https://, a host name or address and an "
                            "optional port, as https://portal.example.com or "
                            "http://127.0.0.1:8080");
        // Its pages' files lie in a folder named after it: one whose name the file system
        // cannot hold could never record nor take a picture.
        if (const size_t folder = OriginFolderName(n).size(); folder > NAME_MAX)
            return fail(
                report, E_INVALIDARG,
                "\"" + o +
                    "\" cannot be registered: its pages' recordings and pictures "
                    "lie in a folder named after it (each character but letters, digits, '.' "
                    "and '-' written as three), and that name would have " +
                    std::to_string(folder) + " characters, more than the " +
                    std::to_string(NAME_MAX) + " a folder's name may have");
        if (std::find(given.begin(), given.end(), n) == given.end()) given.push_back(n);
    }
    RegisterReport found;
    // Must be judged before make_folder, whose chmod would hide that others could write to the
    // folder.
    found.distrusted = registration_unsafe(file);
    Registration old;
    std::vector<std::string> all;
    // An old file that failed the test is still read, but only to name the origins being lost.
    if (read_registration(file, &old)) {
        if (found.distrusted.empty()) {
            all = old.origins;
        } else {
            for (const std::string& o : old.origins)
                if (std::find(given.begin(), given.end(), o) == given.end())
                    found.dropped.push_back(o);
        }
    }
    // With old origins a, b and given b, c the result is a, b, c. Had the old file failed the
    // test, it would be b, c, with a reported as dropped.
    for (const std::string& n : given)
        if (std::find(all.begin(), all.end(), n) == all.end()) all.push_back(n);
    // Section and key names must match those read_registration looks up. [Origins] stays last
    // because the loop below appends its lines to it.
    std::string text =
        std::string("[Control]\nCLSID=") + kControlClsid + "\nProgID=" + kControlProgId +
        "\nName=Plugra Control\nThreading=Apartment\nMiscStatus=0x20191\n"
        "[PropertyPage]\nCLSID=" +
        kPropPageClsid + "\nProgID=" + kPropPageProgId +
        "\nName=Plugra Property Page\n[TypeLib]\nName=PlugraLib\nLIBID=" + kTypeLibId +
        "\nVersion=" + kTypeLibVersion + "\n[Implemented Categories]\n" +
        kCatidSafeForInitializing + "=Controls safely initializable from persistent data!\n" +
        kCatidSafeForScripting + "=Controls safely scriptable!\n[Origins]\n";
    // Each origin has passed read_origin, which admits no line break, so none can add a line or
    // section of its own.
    for (const std::string& o : all) text += "Origin=" + o + "\n";

    // The folder first: one that is a link or another user's is never served, and is not ours
    // to change (nothing is touched).
    if (const std::string why = folder_not_ours(file); !why.empty())
        return fail(report, SELFREG_E_CLASS, why);
    const std::string folder = folder_of(file);
    // A file someone else may have written goes before the folder is made safe: were the new
    // file not written, the old one would look safe to the host.
    if (!found.distrusted.empty() && ::unlink(file.c_str()) != 0 && errno != ENOENT)
        return fail(report, SELFREG_E_CLASS,
                    "cannot remove the untrusted " + file + " (" + std::strerror(errno) +
                        "): remove it and register again");
    if (const std::string why = make_folder(folder); !why.empty())
        return fail(report, SELFREG_E_CLASS, why);
    // Temporaries left in the folder by registrations that stopped go; the new file is made
    // afresh under a temporary of its own, never through what someone else left there.
    base::remove_stale_temporaries(file);
    std::string why;
    if (!base::write_file(file, text, base::OnTaken::replace, 0600, &why))
        return fail(report, SELFREG_E_CLASS, why);
    // Registered means served: the host makes the same test before it serves.
    if (const std::string why = registration_unsafe(file); !why.empty())
        return fail(report, SELFREG_E_CLASS, why + ": the host would not serve it");
    // Replaces the caller's whole report, so a failure text from an earlier call is cleared too.
    if (report) *report = std::move(found);
    return S_OK;
}

int32_t DllUnregisterServer(const std::string& file, std::string* failure) {
    auto failed = [failure](int32_t code, std::string why) {
        if (failure) *failure = std::move(why);
        return code;
    };
    Registration r;
    // Reading first keeps a file that names another class id from being deleted.
    if (!read_registration(file, &r))
        return failed(SELFREG_E_TYPELIB, "the control is not registered in " + file +
                                             " (there is no such file, or it names another "
                                             "control): nothing was removed");
    // Only the file goes; its folder stays.
    if (::unlink(file.c_str()) != 0)
        return failed(SELFREG_E_CLASS, "cannot remove " + file + " (" + std::strerror(errno) + ")");
    return S_OK;
}

// The options are filled in even for an unknown interface, so a caller must go by the result.
// Either pointer may be null.
int32_t GetInterfaceSafetyOptions(std::string_view iface, uint32_t* supported, uint32_t* enabled) {
    const uint32_t both = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    if (supported) *supported = both;
    if (enabled) *enabled = both;
    return has_interface(iface) ? S_OK : E_NOINTERFACE;
}

int32_t SetInterfaceSafetyOptions(std::string_view iface, uint32_t mask, uint32_t enabled) {
    const uint32_t both = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    if (!has_interface(iface)) return E_NOINTERFACE;
    if (mask & ~both) return E_FAIL;
    // Nothing is stored: both options are permanently on, and the call only accepts requests that
    // agree. Mask 3 with enabled 3 passes; mask 3 with enabled 1 fails, as it asks to turn option
    // 2 off. Mask 0 asks for nothing and passes, and bits of `enabled` outside the mask are
    // ignored.
    return (mask & enabled) == mask ? S_OK : E_FAIL;
}

}  // namespace plugra
