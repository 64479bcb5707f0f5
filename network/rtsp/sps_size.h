// Picture size from H.264 and H.265 sequence parameter sets in Annex-B bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// 0 and the size written when an SPS with complete size fields was found; -1 otherwise,
// with width and height untouched.
int h264_sps_size(const uint8_t* bytes, size_t len, uint16_t* width, uint16_t* height);
// Writes the size of the last SPS in the bytes (0 x 0 when there is none or it is cut
// short); 0 when both are non-zero, else -1.
int h265_sps_size(const uint8_t* bytes, size_t len, uint16_t* width, uint16_t* height);

// Start points of H.264 (an IDR, or an I picture with a recovery point): whether a NAL unit
// (its header byte first, no start code, emulation prevention in place) is an SEI that holds
// a recovery point message, and whether it is a slice (coded or IDR) of an I or SI slice type.
bool h264_sei_has_recovery_point(const uint8_t* nal, size_t len);
bool h264_slice_is_intra(const uint8_t* nal, size_t len);
