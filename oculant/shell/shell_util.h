// Shared free functions of the operator program: files and folders, form
// checks of operator input, number formatting, the local address and XML
// loading. Paths use '/' as separator; folders end in '/' where said.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "textconv/text_convert.h"  // SafeStrCopy
#include "xmldom/xml_dom.h"

bool IsFileExist(const std::string& path);
bool IsDirExist(const std::string& path);
std::string GetParentDir(const std::string& path);
// False, errno saying why, when a folder along the path cannot be made.
bool CreateMultiDir(const char* path);
std::string AppendBackslash(const std::string& path);  // adds the trailing '/'
std::string GetModuleDir();                            // program folder, trailing '/'
std::string GetAppDataDir();   // $XDG_CONFIG_HOME or ~/.config, trailing '/'; "" when unknown
std::string GetUserDataDir();  // $XDG_DATA_HOME or ~/.local/share, trailing '/'; "" when unknown
std::string GetAppDirectory();

bool SplitLocalTime(int64_t time, int* year, int* month, int* day, int* hour, int* minute,
                    int* second);
uint32_t GetLocalIPv4();
std::string FormatSizeText(int32_t bytes);

int IsDigitString(const char* text);
int IsMobileNumber(const char* text);
bool IsValidIP(const char* text);
bool IsValidDomain(const char* text);
bool IsValidEmail(const char* text);
int IsAlphaNumericText(const char* text);

// from_file: source is a path; otherwise source is the document's text.
// document.error() says why a load failed.
bool LoadXmlDocument(xmldom::Document& document, const std::string& source, bool from_file,
                     const xmldom::Limits& limits = {});
