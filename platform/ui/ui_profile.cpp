/*
 * Keeps named settings in an INI file through QSettings, one file for each profile name. The
 * constructor makes the folder and opens the settings; reads and writes then address a value by
 * section and key, and sync() brings memory and file together and reports errors.
 */
#include "ui/ui_profile.h"

#include <QDir>
#include <QSettings>

#include "base/xdg_folder.h"

namespace ui {
namespace {

QString config_folder() {
    return QString::fromStdString(base::xdg_folder(base::XdgFolder::config));
}

// The slash makes the section a group: "Main" and "Width" become "Main/Width", stored as Width
// under [Main].
QString key_of(const std::string& section, const std::string& key) {
    return QString::fromStdString(section) + "/" + QString::fromStdString(key);
}

}  // namespace

Profile::Profile(const std::string& name) {
    QString folder = config_folder() + "/QivDvrClient";
    QDir().mkpath(folder);
    settings_ = std::make_unique<QSettings>(folder + "/" + QString::fromStdString(name) + ".ini",
                                            QSettings::IniFormat);
}

Profile::~Profile() = default;

int Profile::get_int(const std::string& section, const std::string& key, int def) const {
    bool ok = false;
    // A missing key gives def, and so does text that is no whole number, such as "12px".
    int v = settings_->value(key_of(section, key), def).toInt(&ok);
    return ok ? v : def;
}

std::string Profile::get_string(const std::string& section, const std::string& key,
                                const std::string& def) const {
    // Here def covers only a missing key; a stored empty string comes back empty.
    return settings_->value(key_of(section, key), QString::fromStdString(def))
        .toString()
        .toStdString();
}

void Profile::write_int(const std::string& section, const std::string& key, int value) {
    settings_->setValue(key_of(section, key), value);
}

void Profile::write_string(const std::string& section, const std::string& key,
                           const std::string& value) {
    settings_->setValue(key_of(section, key), QString::fromStdString(value));
}

bool Profile::sync() {
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

std::string Profile::path() const { return settings_->fileName().toStdString(); }

}  // namespace ui
