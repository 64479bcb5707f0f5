// The names of downloaded records and pictures, and the filters that find
// record files and pictures of a time range by their names.
//
// A record's title (its name without ".mp4") is two 14-digit local times,
// begin and end, around one separator ("~" for a local recording, "-" for a
// download); a picture's title is one 14-digit time. Suffixes keep files of
// the same times apart: "_<n>" after the begin (a local recording begun in
// the same second as another, "A_1~B"), and "_<n>" or "(<n>)" at the end
// (given here and by the local recording's end; the device library's further
// parts of a large record), any number of them.
#pragma once

#include <ctime>
#include <string>

namespace files {

// "%Y%m%d%H%M%S" of a local time; a time that cannot be converted gives -1 in
// every field (never a valid 14-digit title).
std::string TimeDigits(time_t t);

// The folder of one device below the download folders: its address, else
// its host name, else its P2P id, else its name; one safe path component.
std::string DeviceFolderName(const std::string& address, const std::string& host_name,
                             const std::string& p2p_id, const std::string& name);

// <folder><device>/CH<channel+1>/<begin>-<end>.mp4 and
// <folder><device>/CH<channel+1>/<time>.jpg; folder ends with "/".
std::string RecordTargetPath(const std::string& folder, const std::string& device, int channel,
                             time_t begin, time_t end);
std::string PictureTargetPath(const std::string& folder, const std::string& device, int channel,
                              time_t when);

// The begin and end of a record's title; false when the title is no record name.
bool RecordTitleTimes(const std::string& title, std::string* begin, std::string* end);
// The begin of a local recording's title that has no end ("20240501080000",
// "20240501080000_1"): its file was never closed by the program (it was killed).
bool UnfinishedRecordTitle(const std::string& title, std::string* begin);

// Whether the title is a picture's: one time and its suffixes.
bool PictureTitle(const std::string& title);

// B and E are begin and end as TimeDigits. A record is listed when it
// overlaps the range (touching it at one instant is not enough), one whose
// begin and end are the same second when that second lies in the range; a
// picture when its time lies in the range, both ends included.
bool IsRecordFileInRange(const std::string& title, const std::string& b, const std::string& e);
bool IsPictureFileInRange(const std::string& title, const std::string& b, const std::string& e);

}  // namespace files
