// Parses arbitrary text as SDP and writes it back.
#include <cstddef>
#include <cstdint>

#include "sdp_message.h"

// Feeds inputs of 1 to 200000 bytes to the SDP parser, writes the message out as text and as an
// "sdp" URI, and parses that URI into a second message, ignoring what the calls return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 200000) return 0;
    sdp_message* msg = nullptr;
    sdp_message_new(&msg);
    sdp_message_parse_buffer(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), msg);
    char text[MIN_AS_TEXT_LEN];
    sdp_message_as_text(msg, text);
    char uri[4096];
    sdp_message_as_uri("sdp", msg, uri, sizeof uri);
    sdp_message* back = nullptr;
    sdp_message_new(&back);
    sdp_message_parse_uri(uri, back);
    sdp_message_free(back);
    sdp_message_free(msg);
    return 0;
}
