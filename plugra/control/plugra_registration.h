// The control's registration: its identity (class ids, ProgIDs, type library and version,
// the two "safe" component categories) and the web origins the user allows, kept in one
// file in the user's configuration folder. The host program writes it (--register), removes
// it (--unregister) and reads the allowed origins from it before it serves a page.
//
// The file is replaced whole (a temporary file made afresh, then renamed), mode 0600, folder
// 0700 (an existing folder is made 0700 too): a reader never sees half a file. The host serves
// only from a file and folder no other user can write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugra_dispatch.h"

namespace plugra {

// Results, as the registration exports give them.
inline constexpr int32_t S_OK = 0;
inline constexpr int32_t E_FAIL = int32_t(0x80004005);
inline constexpr int32_t E_NOINTERFACE = int32_t(0x80004002);
inline constexpr int32_t E_INVALIDARG = int32_t(0x80070057);
inline constexpr int32_t SELFREG_E_TYPELIB = int32_t(0x80040200);
inline constexpr int32_t SELFREG_E_CLASS = int32_t(0x80040201);

inline constexpr char kControlClsid[] = "{5C3B9E1A-7F24-4D8B-9A61-2E0F4C7D8B13}";
inline constexpr char kControlProgId[] = "PLUGRA.PlugraCtrl.1";
inline constexpr char kPropPageClsid[] = "{A2E6F0B4-3C19-4E7A-8D52-91B7C0E4F626}";
inline constexpr char kPropPageProgId[] = "PLUGRA.PlugraPropPage.1";
inline constexpr char kTypeLibId[] = "{E81D4A37-6B05-4C9F-B3A8-5F2C7D9E0A41}";
inline constexpr char kTypeLibVersion[] = "1.0";
inline constexpr char kCatidSafeForInitializing[] = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";
inline constexpr char kCatidSafeForScripting[] = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";

// "<config home>/Plugra/registration.ini"; config home is $XDG_CONFIG_HOME or ~/.config
// when `config_home` is empty.
PLUGRA_API std::string registration_file(const std::string& config_home = {});

// An origin a page may have: "http" or "https", "://", a host (letters, digits, '.', '-',
// or a bracketed IPv6 address), an optional ":port" (1-65535), nothing after it.
PLUGRA_API bool origin_well_formed(std::string_view origin);
// Lower-cases scheme and host; "" when not well formed.
PLUGRA_API std::string origin_normal(std::string_view origin);

struct Registration {
    std::string clsid, progid, libid, version;
    std::vector<std::string> categories;  // the category ids the control is listed in
    std::vector<std::string> origins;
};

// What registering found in the file it replaced.
struct RegisterReport {
    // Why the old file was not trusted (registration_unsafe), "" when it was.
    std::string distrusted;
    // The origins of an untrusted old file that were not given again: no longer allowed.
    std::vector<std::string> dropped;
    // When registering failed: why, and what the user can do.
    std::string failure;
};

// Registers the control: writes the file with the identity, both categories and the allowed
// origins: those already registered are kept and the new ones added, unless the old file is
// unsafe (registration_unsafe: another user may have written its origins), when only the
// given origins are allowed and `report` names the others. An unsafe old file is removed
// before the folder is made 0700, so that no failure after it leaves that file to be served.
// E_INVALIDARG for a malformed origin (nothing written; report->failure says what is wrong
// with it and what form an origin takes) and for one whose files' folder (OriginFolderName)
// would have a longer name than a folder may have (NAME_MAX; an origin of at most 247
// characters always fits); SELFREG_E_CLASS when the file cannot
// be written or would not be served (the folder is a link or another user's: nothing is
// touched), with the reason in report->failure. S_OK only for a registration the host serves.
PLUGRA_API int32_t DllRegisterServer(const std::string& file,
                                     const std::vector<std::string>& origins,
                                     RegisterReport* report = nullptr);
// Removes the registration; SELFREG_E_TYPELIB when the control is not registered,
// SELFREG_E_CLASS when the file cannot be removed, with the reason in `failure`.
PLUGRA_API int32_t DllUnregisterServer(const std::string& file, std::string* failure = nullptr);
// False when there is no readable registration of this control.
PLUGRA_API bool read_registration(const std::string& file, Registration* out);
// Why the registration must not be served ("" when it may): its folder or file is not the
// user's, is not a folder or a regular file, or other users can write it (they could add
// origins). A missing file is left to read_registration.
PLUGRA_API std::string registration_unsafe(const std::string& file);
// Why registering cannot mend the registration's folder, and what the user can do ("" when it
// can): the folder is a link (or no folder) or another user's, which is not registering's to
// change. Registering fails with this text; the host, refusing such a folder, gives the same.
PLUGRA_API std::string folder_not_ours(const std::string& file);

// Object safety of the control's interfaces, named as the type library names them.
inline constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_CALLER = 1;
inline constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_DATA = 2;
PLUGRA_API int32_t GetInterfaceSafetyOptions(std::string_view iface, uint32_t* supported,
                                             uint32_t* enabled);
PLUGRA_API int32_t SetInterfaceSafetyOptions(std::string_view iface, uint32_t mask,
                                             uint32_t enabled);

}  // namespace plugra
