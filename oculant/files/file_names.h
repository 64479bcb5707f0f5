// The names of downloaded records and pictures, and the filters that find
// record files and pictures of a time range by their names.
//
// A record's title (its name without ".mp4") is two 14-digit local times,
// begin and end, around one separator ("~" for a local recording, "-" for a
// download); a picture's title is one 14-digit time. Either may carry a
// suffix that keeps two files of the same times apart: "_<n>" (given here
// and by the local recording) or "(<n>)" (the device library's further parts
// of a large record).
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

// B and E are begin and end as TimeDigits. A record is listed when it
// overlaps the range (touching it at one instant is not enough); a picture
// when its time lies in the range, both ends included.
bool IsRecordFileInRange(const std::string& title, const std::string& b, const std::string& e);
bool IsPictureFileInRange(const std::string& title, const std::string& b, const std::string& e);

}  // namespace files
