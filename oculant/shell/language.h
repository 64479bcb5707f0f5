// The numbered texts of the operator program and the cloud error texts.
// Texts are UTF-8; each entry holds at most 255 characters.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Loaded once at start-up, read-only afterwards (also from worker threads).
extern std::vector<std::string> g_LanguageTable;

// program_folder + "Language/" + prefix + "CHS.xml" (language 0) or
// "ENU.xml" (language 1); "" for any other language.
std::string GetLanguageFilePath(const std::string& program_folder, int language,
                                const std::string& prefix = "");
// The toolkit's locale of a language setting: "zh_CN" for 0 (Chinese), "en_US" for
// any other (English).
std::string ToolkitLocale(int language);
// The language files of every language the program speaks.
std::vector<std::string> GetLanguageFilePaths(const std::string& program_folder);

// Fills the table from the "string" elements of the file, in document order.
void InitXmlString(const std::string& path);
// The texts of a language file as InitXmlString reads them, without making
// them the program's; empty when the file cannot be read.
std::vector<std::string> ReadXmlStrings(const std::string& path);

// Entry id; " " for an id outside the table.
std::string GetXmlString(int id);
// Entry id with every mark letter of `values` in it replaced by its value
// ("Found X items." with {'X', "12"}), in one pass: a value is never read for
// marks again.
std::string FilledText(int id, std::initializer_list<std::pair<char, std::string>> values);
// A count text ("Found X files.") with the count for its mark (X; the device search's "0");
// for a count of 1 the text's own singular entry ("Found 1 file."). Every count text that
// may say 1 has one (language.cpp); the Chinese entries read as the counts' others.
std::string CountText(int id, size_t count);

// The cloud service's text for code, from the error file of the program's
// language; "" when the file has none.
std::string GetKiroErrorCodeMsg(int code);
// The text of a record or picture search the device refused, by its error code.
std::string QueryErrorText(int code);
std::string GetKiroErrorCodeMsgFrom(const std::string& path, int code);
