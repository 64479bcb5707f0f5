/*
 * Loads the interface texts from an XML file into one shared table and looks them up by position.
 * InitXmlString has to succeed before GetXmlString can return real texts, and the fill-in, count
 * and query error helpers all read through it. Kiro error messages bypass the table: their file is
 * parsed again on each call and searched by code.
 */
#include "language.h"

#include <algorithm>

#include "base/text_cut.h"
#include "log/log_tool.h"
#include "shell_util.h"
#include "system_config.h"
#include "xmldom/xml_dom.h"

std::vector<std::string> g_LanguageTable;

namespace {

const char* const kLoadFailed = "加载语言XML文件发生异常!";
constexpr size_t kMaxChars = 255;

std::string cut_chars(const std::string& s, size_t max_chars) {
    return s.substr(0, base::utf8_prefix_chars(s.data(), s.size(), max_chars));
}

}  // namespace

// The folder must already end in a separator, as "Language/" is appended directly. Another
// language number gives an empty path, which the readers here treat as a failed load.
std::string GetLanguageFilePath(const std::string& program_folder, int language,
                                const std::string& prefix) {
    if (language != 0 && language != 1) return {};
    return program_folder + "Language/" + prefix + (language == 0 ? "CHS.xml" : "ENU.xml");
}

std::string ToolkitLocale(int language) { return language == 0 ? "zh_CN" : "en_US"; }

std::vector<std::string> ReadXmlStrings(const std::string& path) {
    xmldom::Document doc;
    if (path.empty() || !LoadXmlDocument(doc, path, true)) return {};
    auto strings = doc.elements_by_tag("string");
    // A text's number is its element's position in the file, from 0. The extra empty entry at the
    // end keeps the table of a readable file from being empty, so an empty result can only mean
    // failure.
    std::vector<std::string> table(strings.size() + 1, std::string());
    for (size_t i = 0; i < strings.size(); ++i) table[i] = cut_chars(strings[i].text(), kMaxChars);
    return table;
}

std::vector<std::string> GetLanguageFilePaths(const std::string& program_folder) {
    return {GetLanguageFilePath(program_folder, 0), GetLanguageFilePath(program_folder, 1)};
}

void InitXmlString(const std::string& path) {
    std::vector<std::string> table = ReadXmlStrings(path);
    // A failed load leaves the texts of the previous language in place.
    if (table.empty()) {
        LogTool::WriteLog(0, 4, "CQivDvrClientApp::InitXmlString", __LINE__, "%s", kLoadFailed);
        return;
    }
    g_LanguageTable = std::move(table);
}

std::string GetXmlString(int id) {
    // An unknown number gives a single space, not an empty string, so callers can't detect it with
    // empty().
    if (id < 0 || size_t(id) >= g_LanguageTable.size()) return " ";
    return g_LanguageTable[size_t(id)];
}

std::string GetKiroErrorCodeMsgFrom(const std::string& path, int code) {
    xmldom::Document doc;
    if (path.empty() || !LoadXmlDocument(doc, path, true)) {
        LogTool::WriteLog(0, 4, "GetKiroErrorCodeMsg", __LINE__, "%s", kLoadFailed);
        return {};
    }
    std::string wanted = std::to_string(code);
    for (const auto& e : doc.elements_by_tag("string")) {
        std::string value;
        // An element without attributes ends the whole search, even if a later one would match.
        if (!e.first_attribute(&value)) {
            LogTool::WriteLog(0, 4, "GetKiroErrorCodeMsg", __LINE__, "%s", kLoadFailed);
            return {};
        }
        if (value == wanted) return e.text();
    }
    return {};
}

std::string GetKiroErrorCodeMsg(int code) {
    const CSystemConfig& c = AppConfig();
    return GetKiroErrorCodeMsgFrom(GetLanguageFilePath(c.ProgramFolder, c.Language, "KiroErrCode_"),
                                   code);
}

std::string FilledText(int id, std::initializer_list<std::pair<char, std::string>> values) {
    // One pass over the template: each occurrence of a mark is replaced, and inserted values are
    // not scanned again, so a value may itself contain a mark character.
    const std::string text = GetXmlString(id);
    std::string out;
    for (char c : text) {
        const auto* v =
            std::find_if(values.begin(), values.end(),
                         [c](const std::pair<char, std::string>& p) { return p.first == c; });
        if (v != values.end())
            out += v->second;
        else
            out += c;
    }
    return out;
}

std::string CountText(int id, size_t count) {
    // Count texts, their entries for one, and their mark.
    struct Count {
        int many, one;
        char mark;
    };
    static constexpr Count kCounts[] = {
        {1002, 3123, 'X'},  // Found X items.
        {1031, 3127, '0'},  // Search finished, 0 devices found.
        {1106, 3124, 'X'},  // Found X files.
        {2904, 3125, 'X'},  // Found X pictures.
        {2922, 3126, 'X'},  // Stopped: X rows listed.
    };
    char mark = 'X';
    for (const Count& c : kCounts)
        if (c.many == id) {
            mark = c.mark;
            // With id 1031, a count of 12 replaces the '0' of that text, while a count of 1
            // switches to text 3127 and fills the same mark. Ids outside the list keep their text
            // and use 'X'.
            if (count == 1) id = c.one;
        }
    return FilledText(id, {{mark, std::to_string(count)}});
}

std::string QueryErrorText(int code) {
    switch (code) {
        case 1:
            return GetXmlString(1019);
        case 18:
            return GetXmlString(991);
        case 19:
            return GetXmlString(992);
        case 20:
            return GetXmlString(993);
        case 21:
            return GetXmlString(994);
        default:
            return GetXmlString(1018) + " " + std::to_string(code);
    }
}
