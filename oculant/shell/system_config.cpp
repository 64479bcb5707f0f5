#include "system_config.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "log/log_tool.h"
#include "secret_store.h"
#include "shell_util.h"
#include "sys/sys_info.h"
#include "xmldom/xml_dom.h"

namespace {

const char* const kReadFailed = "读取Systemcfg.xml文件异常.";
const char* const kSaveFailed = "保存Systemcfg.xml文件发生异常!";
const char* const kPasswordSecret = "DeviceDefaultLoginPassword.dat";

enum class Kind { Text, Int, Bool, Folder, File, Secret };
enum class Save { Never, Existing, Created };

struct Field {
    const char* name;
    Kind kind;
    std::string CSystemConfig::*text;
    int CSystemConfig::*number;
    bool has_missing_value;  // else the element is required and keeps its start value
    int missing_value;
    int empty_value;
    const char* empty_default;  // Folder and File: below the program folder
    Save save;
};

using C = CSystemConfig;
constexpr std::string C::*kNoText = nullptr;
constexpr int C::*kNoInt = nullptr;

Field text(const char* n, std::string C::*m, Save s, Kind k = Kind::Text, const char* def = "") {
    return {n, k, m, kNoInt, false, 0, 0, def, s};
}
Field number(const char* n, int C::*m, int empty, Save s) {
    return {n, Kind::Int, kNoText, m, false, 0, empty, "", s};
}
Field optional(const char* n, int C::*m, int missing, Kind k = Kind::Int) {
    return {n, k, kNoText, m, true, missing, 0, "", Save::Created};
}

const Field kSoftware[] = {
    text("SoftwareVersion", &C::SoftwareVersion, Save::Never),
    text("Hotline", &C::Hotline, Save::Never),
    text("Website", &C::Website, Save::Never),
    text("Copyright", &C::Copyright, Save::Never),
    text("DeviceDefaultLoginUsername", &C::DeviceDefaultLoginUsername, Save::Created),
    text("DeviceDefaultLoginPassword", &C::DeviceDefaultLoginPassword, Save::Created, Kind::Secret),
    {"DeviceDefaultLoginPort", Kind::Int, kNoText, &C::DeviceDefaultLoginPort, true, 8080, 0, "",
     Save::Created},
};

const Field kPaths[] = {
    text("LocalPicture", &C::LocalPicture, Save::Existing, Kind::Folder, "Capture Pictures/Local/"),
    text("LocalRecord", &C::LocalRecord, Save::Existing, Kind::Folder, "Video Records/Local/"),
    text("DownloadPicture", &C::DownloadPicture, Save::Existing, Kind::Folder,
         "Capture Pictures/Download/"),
    text("DownloadRecord", &C::DownloadRecord, Save::Existing, Kind::Folder,
         "Video Records/Download/"),
    text("AlarmFile", &C::AlarmFile, Save::Existing, Kind::File, "Sound/Alarm.WAV"),
};

const Field kSystem[] = {
    number("SwitchTime", &C::SwitchTime, 30, Save::Existing),
    number("FileType", &C::FileType, 0, Save::Never),
    number("ShowCaption", &C::ShowCaption, 1, Save::Existing),
    number("PreviewWndSave", &C::PreviewWndSave, 1, Save::Existing),
    number("UpdateDeviceTime", &C::UpdateDeviceTime, 1, Save::Existing),
    number("PreviewRealtimePreferred", &C::PreviewRealtimePreferred, 3, Save::Existing),
    number("Language", &C::Language, 0, Save::Existing),
    text("LatestLoginUser", &C::LatestLoginUser, Save::Existing),
    text("AutoLoginUser", &C::AutoLoginUser, Save::Existing),
    number("AutoLoginUserType", &C::AutoLoginUserType, 0, Save::Existing),
    optional("UseUDP", &C::UseUDP, 0),
    optional("AutoStart", &C::AutoStart, 0),
    optional("OpenVideoWhenAddDev", &C::OpenVideoWhenAddDev, 1),
    optional("SearchModeTypeFlag", &C::SearchModeTypeFlag, 1),
    optional("CaptureJPG", &C::CaptureJPG, 1, Kind::Bool),
    optional("HardwareAcc", &C::HardwareAcc, 0, Kind::Bool),
    optional("KeepAliveInterval", &C::KeepAliveInterval, 5),
};

// The order in which a save writes: existing-only elements first, then the
// ones it creates under "SYS" when missing.
const Field* const kSystemWriteOrder[] = {
    &kSystem[0],  &kSystem[2],   &kSystem[3],   &kSystem[4],   &kSystem[5],
    &kSystem[6],  &kSystem[7],   &kSystem[8],   &kSystem[9],   &kSystem[10],
    &kSystem[11], &kSystem[12],  &kSystem[13],  &kSystem[14],  &kSystem[15],
    &kSystem[16], &kSoftware[4], &kSoftware[5], &kSoftware[6],
};

// A leading decimal number, as atoi reads it; other text gives 0.
int parse_int(const std::string& s) {
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

std::string format_int(int v) { return std::to_string(v); }

void log_read(const char* what) {
    LogTool::WriteLogEx(0, 4, "CQivDvrClientApp::InitPath", __LINE__, "%s %s", kReadFailed, what);
}

}  // namespace

pid_t OldSettingsTemporaryWriter(std::string_view name) {
    for (std::string_view file : {"Systemcfg.xml", kPasswordSecret, kSecretKeyFile}) {
        const std::string prefix = std::string(file) + ".tmp";
        if (!name.starts_with(prefix) || name.size() == prefix.size() ||
            name.size() - prefix.size() > 9)
            continue;
        const std::string_view digits = name.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") == std::string_view::npos)
            return pid_t(std::stol(std::string(digits)));
    }
    return 0;
}

bool GetRecordDiskList(std::vector<std::string>& drives) {
    drives.clear();
    for (const auto& d : sys::record_disks()) {
        if (drives.size() == 128) break;
        drives.push_back(d.mount_point);
    }
    return !drives.empty();
}

CSystemConfig::CSystemConfig()
    : ProgramFolder(GetModuleDir()), ListRecordDisks(GetRecordDiskList) {}

CSystemConfig& AppConfig() {
    static CSystemConfig config;
    return config;
}

std::string CSystemConfig::ConfigFolder() const {
    std::string base = GetAppDataDir();
    return base.empty() ? std::string() : base + "QivDvrClient";
}

std::string CSystemConfig::UserFilesFolder() const {
    std::string base = GetUserDataDir();
    return base.empty() ? std::string() : base + "QivDvrClient/";
}

std::string CSystemConfig::GetSystemCfgPath() const {
    std::string folder = ConfigFolder();
    if (folder.empty()) return {};
    if (!IsDirExist(folder)) CreateMultiDir(folder.c_str());
    return folder + "/Systemcfg.xml";
}

namespace {

// The program's folder is not the user's to write: pictures and records go under the user's
// data folder, made when first used ("" when no data folder is known: nothing is written or
// walked then); the alarm sound lies beside the program.
std::string default_path(const CSystemConfig& c, const Field& f) {
    if (f.kind == Kind::File) return c.ProgramFolder + f.empty_default;
    const std::string base = c.UserFilesFolder();
    return base.empty() ? std::string() : AppendBackslash(base + f.empty_default);
}

// Reads the fields of one group; a missing element is logged and skipped so
// that one gap never costs the settings after it.
bool read_fields(CSystemConfig& c, xmldom::Document& doc, const Field* begin, const Field* end,
                 const std::string& secret_folder) {
    bool complete = true;
    for (const Field* f = begin; f != end; ++f) {
        xmldom::Element e = doc.first_by_tag(f->name);
        if (!e) {
            if (f->has_missing_value) {
                c.*(f->number) = f->missing_value;
            } else {
                complete = false;
                log_read(f->name);
            }
            continue;
        }
        std::string t = e.text();
        switch (f->kind) {
            case Kind::Text:
                c.*(f->text) = t;
                break;
            case Kind::Secret:
                // A password found in the file moves to the sealed store.
                if (!t.empty()) {
                    c.*(f->text) = t;
                    StoreSecret(secret_folder, kPasswordSecret, t);
                } else if (!LoadSecret(secret_folder, kPasswordSecret, &(c.*(f->text)))) {
                    (c.*(f->text)).clear();
                }
                break;
            case Kind::Int:
                c.*(f->number) = t.empty() ? f->empty_value : parse_int(t);
                break;
            case Kind::Bool:
                c.*(f->number) = t.empty() ? 0 : parse_int(t) != 0;
                break;
            case Kind::Folder:
            case Kind::File:
                c.*(f->text) = t.empty()                 ? default_path(c, *f)
                               : f->kind == Kind::Folder ? AppendBackslash(t)
                                                         : t;
                break;
        }
    }
    return complete;
}

// Sets one element's text; a missing element is created under "SYS" when the
// field allows it, otherwise the save fails.
bool write_field(const CSystemConfig& c, xmldom::Document& doc, const Field& f) {
    std::string value;
    switch (f.kind) {
        case Kind::Int:
        case Kind::Bool:
            value = format_int(c.*(f.number));
            break;
        case Kind::Secret:
            // The settings file keeps an empty element; the value is sealed by SavePath once
            // the file is in place.
            break;
        default:
            value = c.*(f.text);
    }
    xmldom::Element e = doc.first_by_tag(f.name);
    if (!e) {
        xmldom::Element sys = doc.first_by_tag("SYS");
        if (f.save != Save::Created || !sys) return false;
        e = sys.append_element(f.name);
        sys.append_text("\n\t");
    }
    e.set_text(value);
    return true;
}

}  // namespace

bool CSystemConfig::ReadSoftwareConfig(xmldom::Document& doc) {
    return read_fields(*this, doc, std::begin(kSoftware), std::end(kSoftware), ConfigFolder());
}

bool CSystemConfig::ReadPathConfig(xmldom::Document& doc) {
    return read_fields(*this, doc, std::begin(kPaths), std::end(kPaths), ConfigFolder());
}

bool CSystemConfig::ReadSystemConfig(xmldom::Document& doc) {
    return read_fields(*this, doc, std::begin(kSystem), std::end(kSystem), ConfigFolder());
}

bool CSystemConfig::ReadRecordConfig(xmldom::Document& doc) {
    std::vector<std::string> candidates;
    if (ListRecordDisks) ListRecordDisks(candidates);
    int n = int(candidates.size());
    RecordDisks.assign(size_t(n) + 1, _drive_t{});
    auto all_candidates = [&](bool only_first_enabled) {
        for (int i = 0; i < n; ++i)
            RecordDisks[size_t(i)] = {AppendBackslash(candidates[size_t(i)]),
                                      uint8_t(!only_first_enabled || i == 0)};
    };
    xmldom::Element disk = doc.first_by_tag("Disk");
    bool complete = true;
    if (disk && !disk.has_attribute("Count")) {
        log_read("Disk/@Count");
        complete = false;
        disk = xmldom::Element();
    }
    if (!disk) {
        RecordDiskCount = n;
        all_candidates(false);
        return complete;
    }
    int count = parse_int(disk.attribute("Count"));
    RecordDiskCount = count;
    if (count >= n) {
        all_candidates(false);
        RecordDiskCount = n;
    } else if (count > 0) {
        // Drive texts are stored one after the other, separated by '|'.
        std::string t = disk.text();
        size_t pos = 0;
        for (int k = 0; k < count; ++k) {
            size_t bar = t.find('|', pos);
            RecordDisks[size_t(k)].drive =
                pos <= t.size()
                    ? t.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos)
                    : std::string();
            RecordDisks[size_t(k)].enabled = 1;
            pos = bar == std::string::npos ? t.size() + 1 : bar + 1;
        }
    } else if (count == 0) {
        all_candidates(true);
        RecordDiskCount = 1;
    }
    return complete;
}

void CSystemConfig::InitPath() {
    // A folder the file does not name (an element missing or empty, a file cut short, written
    // by hand or by another version, or unreadable) is its default, never "" (which a record
    // disk's path would turn into the disk's root).
    for (const Field& f : kPaths)
        if (f.kind == Kind::Folder || f.kind == Kind::File)
            this->*(f.text) = default_path(*this, f);
    std::string path = GetSystemCfgPath();
    if (!path.empty() && !IsFileExist(path) && IsFileExist(ProgramFolder + "Systemcfg.xml")) {
        // First run for this user: start from the installed default.
        xmldom::Document installed;
        if (LoadXmlDocument(installed, ProgramFolder + "Systemcfg.xml", true,
                            xmldom::kSmallFileLimits))
            installed.save_file(path);
    }
    // A file too large or too deep for settings is not read at all: the
    // defaults stay, and SavePath, which loads it the same way, leaves it as
    // it is on disk.
    xmldom::Document doc;
    if (path.empty() || !LoadXmlDocument(doc, path, true, xmldom::kSmallFileLimits)) {
        log_read((path + ": " + doc.error()).c_str());
        return;
    }
    ReadSoftwareConfig(doc);
    ReadPathConfig(doc);
    ReadRecordConfig(doc);
    ReadSystemConfig(doc);
}

bool CSystemConfig::WritePathConfig(xmldom::Document& doc) {
    for (const Field& f : kPaths)
        if (!write_field(*this, doc, f)) return false;
    return true;
}

bool CSystemConfig::WriteRecordConfig(xmldom::Document& doc) {
    std::string disks;
    for (int i = 0; i < RecordDiskCount && size_t(i) < RecordDisks.size(); ++i) {
        if (i) disks += '|';
        disks += RecordDisks[size_t(i)].drive;
    }
    xmldom::Element disk = doc.first_by_tag("Disk");
    if (!disk) {
        xmldom::Element parent = doc.first_by_tag("RecordConfig");
        if (!parent) return false;
        disk = parent.append_element("Disk");
        parent.append_text("\n\t");
    }
    disk.set_attribute("Count", format_int(RecordDiskCount));
    disk.set_text(disks);
    return true;
}

bool CSystemConfig::WriteSystemConfig(xmldom::Document& doc) {
    for (const Field* f : kSystemWriteOrder)
        if (!write_field(*this, doc, *f)) return false;
    return true;
}

bool CSystemConfig::SavePath() {
    std::string path = GetSystemCfgPath();
    xmldom::Document doc;
    bool ok = !path.empty() && IsFileExist(path) &&
              LoadXmlDocument(doc, path, true, xmldom::kSmallFileLimits) && WritePathConfig(doc) &&
              WriteRecordConfig(doc) && WriteSystemConfig(doc) && doc.save_file(path) &&
              StoreSecret(ConfigFolder(), kPasswordSecret, DeviceDefaultLoginPassword);
    if (!ok)
        LogTool::WriteLog(0, 4, "CQivDvrClientApp::SavePath", __LINE__, "%s %s", kSaveFailed,
                          doc.error().c_str());
    return ok;
}
