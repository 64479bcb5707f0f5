// A database folder of its own for each test, and a second connection to look
// at the file as it is on disk.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "dev_data_agent.h"
#include "language.h"

class DevDataFolder {
public:
    // base: where the temporary folder is made (a memory file system where
    // the test is about processes, not disks).
    explicit DevDataFolder(const std::string& base = "/tmp") {
        std::string tmpl = base + "/devdata_test.XXXXXX";
        root_ = mkdtemp(tmpl.data());
        folder_ = root_ + "/QivDvrClient";
    }
    ~DevDataFolder() { std::filesystem::remove_all(root_); }
    const std::string& root() const { return root_; }
    const std::string& folder() const { return folder_; }
    std::string path() const { return folder_ + "/SysConfig.dat"; }

private:
    std::string root_;
    std::string folder_;
};

// The English texts, so that default names are real words.
inline void LoadEnglishTexts() {
    static bool loaded = false;
    if (!loaded) InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", 1));
    loaded = true;
}
