// The client settings file Systemcfg.xml (one per user, in the config
// folder): read once at start-up into the members, written back on save.
// Members are named by their elements.
#pragma once

#include <cstdint>
#include <functional>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace xmldom {
class Document;
}

// One record disk: its folder text and whether it takes recordings.
struct _drive_t {
    std::string drive;
    uint8_t enabled = 0;
};

// The writer of a temporary of the settings' files in the form older saves made
// ("<file>.tmp<pid>"); 0 for any other name. Saves now write through base::PendingFile, whose
// temporaries base::temporary_writer tells; the start's sweep of left files removes both.
pid_t OldSettingsTemporaryWriter(std::string_view name);

// The mounted, writable local file systems, at most 128, as mount points;
// false when none was found.
bool GetRecordDiskList(std::vector<std::string>& drives);

class CSystemConfig {
public:
    CSystemConfig();

    std::string SoftwareVersion, Hotline, Website, Copyright;
    std::string DeviceDefaultLoginUsername, DeviceDefaultLoginPassword;
    int DeviceDefaultLoginPort = 0;
    std::string LocalPicture, LocalRecord, DownloadPicture, DownloadRecord, AlarmFile;
    int RecordDiskCount = 0;
    std::vector<_drive_t> RecordDisks;
    int SwitchTime = 30, FileType = 0, ShowCaption = 0, PreviewWndSave = 0, UpdateDeviceTime = 0;
    int PreviewRealtimePreferred = 0, Language = 0;
    std::string LatestLoginUser, AutoLoginUser;
    int AutoLoginUserType = 0, UseUDP = 0, AutoStart = 0, OpenVideoWhenAddDev = 0;
    int SearchModeTypeFlag = 1, CaptureJPG = 0, HardwareAcc = 0, KeepAliveInterval = 0;

    // The program's folder, with a trailing '/'.
    std::string ProgramFolder;
    // Source of the record-disk candidates (GetRecordDiskList unless a test
    // replaces it).
    std::function<bool(std::vector<std::string>&)> ListRecordDisks;

    // Config folder + "Systemcfg.xml"; the folder is created when missing.
    std::string GetSystemCfgPath() const;
    // Reads every element that is present; missing ones keep their start or
    // default values. A missing file is first copied from the program's
    // installed default when there is one.
    void InitPath();
    // False when the file is missing or broken or a required element is
    // absent; the file is then left as it was.
    bool SavePath();
    // Where snapshots and records go by default: the user's data folder
    // ($XDG_DATA_HOME/QivDvrClient/, trailing '/'); "" when it is unknown.
    std::string UserFilesFolder() const;

private:
    bool ReadSoftwareConfig(xmldom::Document& doc);
    bool ReadPathConfig(xmldom::Document& doc);
    bool ReadRecordConfig(xmldom::Document& doc);
    bool ReadSystemConfig(xmldom::Document& doc);
    bool WritePathConfig(xmldom::Document& doc);
    bool WriteRecordConfig(xmldom::Document& doc);
    bool WriteSystemConfig(xmldom::Document& doc);
    std::string ConfigFolder() const;
};

// The settings of the running program.
CSystemConfig& AppConfig();
