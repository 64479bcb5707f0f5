// The device parameters an ONVIF device serves through the device access API: each
// parameter record of the own protocol is read from or written to the device with the ONVIF
// client's calls, field by field.
//
// Kept apart from the device object: it works on the parameter records of the message core
// and never sees the API's own records.
#pragma once

#include <cstddef>
#include <cstdint>

struct nvc_device;

namespace onvif_param {

enum class Result {
    kOk,
    kUnsupported,  // ONVIF devices have no such parameter
    kBadRecord,    // too short, or a value ONVIF cannot carry (logged with the reason): not sent
    kNoAnswer,     // the device could not be reached or did not answer in time
    kRefused,      // the device refused a request
    kBadAnswer,    // the device's answer could not be read
    kNotServed,    // the device lacks what the parameter needs (a profile, a service address)
};
// The outcome of a failed (or successful) ONVIF client call.
Result ResultOf(int client_error);

// Reads parameter `id` of the device into `buffer` (at most `size` bytes; the fields the
// device has no counterpart for keep what the caller had there). The encoding of a profile
// without an audio encoder reads as video only: AudioEncodeType kNoAudio.
Result Query(nvc_device* device, uint32_t id, void* buffer, size_t size);
// Writes parameter `id` from `record` (`size` bytes; a record shorter than the parameter's is
// refused). A failed read before a write stops the set before anything is written. Values
// with no ONVIF counterpart (a resolution code the stream was not read with and that names
// no size, an encoding level with no H.264 profile) are refused before anything is written;
// a stream whose resolution code is the one its current size reads as keeps that size, so
// a size outside the table (read as kResolutionUnknown) is written back as it is. The
// encoding's quality (QPValue, 0 to 100) lies on each encoder's own QualityRange; a level the
// caller left as read writes back the camera's own value exactly, one outside 0..100 is
// refused.
Result Set(nvc_device* device, uint32_t id, const void* record, size_t size);
// Whether Query reads parameter `id` (Set writes the same ones but the version).
bool Served(uint32_t id);

// AudioEncodeType of a stream whose profile has no audio encoder.
constexpr int kNoAudio = -1;

// Resolution codes of the encoding record: the code of a picture size (23 when the size has
// none) and the size of a code (false for a code that names none).
constexpr int kResolutionUnknown = 23;
int ResolutionCode(int width, int height);
bool ResolutionSize(int code, uint16_t* width, uint16_t* height);

}  // namespace onvif_param
