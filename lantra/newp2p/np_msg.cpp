/*
 * Turns the message structs into little-endian bodies and back, and makes the log-in proofs. A
 * body's length is judged twice: check, handed to the link through framing(), judges the header's
 * type and length, and each get_ function judges the size of the body it is given again, so it
 * also holds for bodies from elsewhere. The kFixed table serves both checks. A get_ function may
 * have written part of its output before it returns false, so the output counts only after true.
 */
#include "np_msg.h"

#include <cstring>

#include "base/byte_reader.h"

namespace np {

namespace {

// Channel and offset 4 + 4, two times 8 + 8, then three words 4 + 4 + 4: 36 bytes. A change to
// put_search must change this too.
constexpr size_t kSearchSize = 36;
// Six words and two 64-bit times: 24 + 16 = 40. The last word is reserved and must be 0.
constexpr size_t kPlaybackSize = 40;
constexpr size_t kSeekSize = 40;

// Fixed body sizes by type; -1 for the bounded ones (search items, video).
constexpr long kFixed[kTypeEnd] = {
    0,                                                    // (none)
    long(kNonceSize + 4),                                 // hello
    long(kPlatformUserField + kVersionField + kMacSize),  // platform log-in
    4,                                                    // platform auth
    long(kDeviceUserField + kMacSize + 8 + kNonceSize),   // device log-in
    long(8 + kMacSize),                                   // device auth
    4,                                                    // keep-alive
    4,                                                    // keep-alive answer
    4,                                                    // streams request
    8,                                                    // streams
    8,                                                    // ptz
    4,                                                    // ptz ack
    long(kSearchSize),                                    // search
    12,                                                   // search answer
    -1,                                                   // search items
    8,                                                    // live open
    12,                                                   // mixed open
    long(kPlaybackSize),                                  // playback open
    12,                                                   // open answer
    long(kSeekSize),                                      // seek
    8,                                                    // seek answer
    12,                                                   // format
    -1,                                                   // video
    16,                                                   // record end
};

// The table is indexed by type, so its rows must keep the order of the Type enum, and a new type
// needs its row there. The range test comes first because the type is the index.
int check(uint16_t type, uint32_t length) {
    if (type == 0 || type >= kTypeEnd) return glnk::kBadType;
    long fixed = kFixed[type];
    if (fixed >= 0) return length == uint32_t(fixed) ? glnk::kHeaderOk : glnk::kBadLength;
    // A count word and 1 to 64 whole items. Two items take 4 + 2 * 36 = 76 bytes, the longest
    // batch 4 + 64 * 36 = 2308; a length of 77 is refused.
    if (type == kSearchItems)
        return length >= 4 + kItemSize && length <= 4 + kItemSize * kItemsPerMessage &&
                       (length - 4) % kItemSize == 0
                   ? glnk::kHeaderOk
                   : glnk::kBadLength;
    // Video: the head and at least one byte of the unit.
    return length > kVideoHead && length <= kVideoHead + kMaxVideo ? glnk::kHeaderOk
                                                                   : glnk::kBadLength;
}

using glnk::append;
using glnk::get_text;
using glnk::put32;
using glnk::put_text;

// Only for types with a fixed size. The -1 of the bounded ones becomes a huge size_t that no body
// has, so get_items and get_video test their bounds themselves.
bool sized(const std::vector<uint8_t>& b, Type t) { return b.size() == size_t(kFixed[t]); }

// Strictly less than the field, which leaves room for the ending zero: 63 bytes fit a field of 64,
// and 64 do not. A zero inside the text would end it early for the reader.
bool text_fits(const std::string& text, size_t field) {
    return text.size() < field && text.find('\0') == std::string::npos;
}

// Low half first, which is the order le64 reads: 0x1122334455667788 goes out as 0x55667788, then
// 0x11223344.
void put64(std::vector<uint8_t>& out, uint64_t v) {
    put32(out, uint32_t(v));
    put32(out, uint32_t(v >> 32));
}

// The label the device secret is made with: 16 bytes, where a nonce goes in a log-in proof.
constexpr uint8_t kSecretLabel[kNonceSize] = {'n', 'e', 'w', 'p', '2', 'p', ' ', 'd',
                                              'e', 'v', 'i', 'c', 'e', ' ', 'k', '1'};
// The label between the two nonces of a device's answer.
constexpr char kAnswerLabel[] = "newp2p answer k1";
// The - 1 leaves out the literal's ending zero. device_answer_proof takes exactly kNonceSize bytes
// of the label, so a label of another length would be cut or read past its end.
static_assert(sizeof kAnswerLabel - 1 == kNonceSize);

}  // namespace

const glnk::Framing& framing() {
    static const glnk::Framing f{kMagic, &check};
    return f;
}

std::vector<uint8_t> put_hello(const Hello& h) {
    std::vector<uint8_t> out(h.nonce, h.nonce + kNonceSize);
    put32(out, h.version);
    return out;
}

bool get_hello(const std::vector<uint8_t>& b, Hello* out) {
    if (!sized(b, kHello)) return false;
    memcpy(out->nonce, b.data(), kNonceSize);
    out->version = base::le32(b.data() + kNonceSize);
    // A peer of another version is refused here, although the output has been filled by then.
    return out->version == kVersion;
}

bool put_platform_login(const PlatformLogin& l, std::vector<uint8_t>* out) {
    // Tested before the output is cleared, so a refused log-in leaves the caller's buffer as it
    // was.
    if (!text_fits(l.user, kPlatformUserField) || !text_fits(l.version, kVersionField))
        return false;
    out->clear();
    put_text(*out, l.user, kPlatformUserField);
    put_text(*out, l.version, kVersionField);
    append(*out, l.proof, kMacSize);
    return true;
}

bool get_platform_login(const std::vector<uint8_t>& b, PlatformLogin* out) {
    if (!sized(b, kPlatformLogin)) return false;
    base::ByteReader r(b.data(), b.size());
    if (!get_text(r, kPlatformUserField, &out->user) || !get_text(r, kVersionField, &out->version))
        return false;
    // The size test above guarantees that the proof's bytes are there to copy. The texts fill
    // whole fields, so the proof starts at 64 + 32 = 96 however short they are.
    memcpy(out->proof, r.bytes(kMacSize), kMacSize);
    return r.ok();
}

bool put_device_login(const DeviceLogin& l, std::vector<uint8_t>* out) {
    // Only the text can make this fail. Kind and channel go out unchecked; the reading side tests
    // the kind.
    if (!text_fits(l.user, kDeviceUserField)) return false;
    out->clear();
    put_text(*out, l.user, kDeviceUserField);
    append(*out, l.proof, kMacSize);
    put32(*out, l.kind);
    put32(*out, l.channel);
    append(*out, l.nonce, kNonceSize);
    return true;
}

bool get_device_login(const std::vector<uint8_t>& b, DeviceLogin* out) {
    if (!sized(b, kDeviceLogin)) return false;
    base::ByteReader r(b.data(), b.size());
    if (!get_text(r, kDeviceUserField, &out->user)) return false;
    memcpy(out->proof, r.bytes(kMacSize), kMacSize);
    out->kind = r.le32();
    out->channel = r.le32();
    memcpy(out->nonce, r.bytes(kNonceSize), kNonceSize);
    // A session kind other than control or media fails the log-in. The channel is not judged here;
    // that is left to the caller.
    return r.ok() && (out->kind == kControlSession || out->kind == kMediaSession);
}

std::vector<uint8_t> put_device_auth(const DeviceAuth& a) {
    // The two words fill bytes 0 to 7, so the proof starts at 8, where get_device_auth looks for
    // it.
    std::vector<uint8_t> out = put_words({a.result, a.channels});
    append(out, a.proof, kMacSize);
    return out;
}

bool get_device_auth(const std::vector<uint8_t>& b, DeviceAuth* out) {
    if (!sized(b, kDeviceAuth)) return false;
    out->result = base::le32(b.data());
    out->channels = base::le32(b.data() + 4);
    memcpy(out->proof, b.data() + 8, kMacSize);
    // Accepts the three results 1 to 3 only. The proof is copied but not compared, so true means a
    // well-formed answer and not yet an accepted log-in.
    return out->result >= kAuthOk && out->result <= kAuthNoChannel;
}

std::vector<uint8_t> put_streams(const std::array<uint8_t, 3>& offer, uint32_t channels) {
    std::vector<uint8_t> out(offer.begin(), offer.end());
    // Pads the three flags to a whole word, so that the channel count starts at byte 4.
    // get_streams insists on the zero.
    out.push_back(0);
    put32(out, channels);
    return out;
}

bool get_streams(const std::vector<uint8_t>& b, std::array<uint8_t, 3>* offer, uint32_t* channels) {
    if (!sized(b, kStreams) || b[3] != 0) return false;
    for (size_t i = 0; i < 3; ++i) {
        // A flag is 0 or 1. Flags of 1, 0, 2 fail at the third, when the first two have already
        // been stored in the offer.
        if (b[i] > 1) return false;
        (*offer)[i] = b[i];
    }
    *channels = base::le32(b.data() + 4);
    return true;
}

std::vector<uint8_t> put_search(const Search& s) {
    std::vector<uint8_t> out;
    put32(out, s.channel);
    // Signed values travel as their two's complement bits, and get_search casts them back: an
    // offset of -3600 goes out as 0xFFFFF1F0.
    put32(out, uint32_t(s.utc_offset_s));
    put64(out, s.start_s);
    put64(out, s.end_s);
    put32(out, uint32_t(s.video_type));
    put32(out, uint32_t(s.stream_id));
    put32(out, s.max_items);
    return out;
}

bool get_search(const std::vector<uint8_t>& b, Search* out) {
    if (!sized(b, kSearch)) return false;
    base::ByteReader r(b.data(), b.size());
    out->channel = r.le32();
    out->utc_offset_s = int32_t(r.le32());
    out->start_s = r.le64();
    out->end_s = r.le64();
    out->video_type = int32_t(r.le32());
    out->stream_id = int32_t(r.le32());
    out->max_items = r.le32();
    // Bounds what a client may ask for at 3072 items. The order of the two times is not tested
    // here.
    return r.ok() && out->max_items <= kMaxResults;
}

std::vector<uint8_t> put_search_answer(const SearchAnswer& a) {
    return put_words({uint32_t(a.result), a.found, a.follow});
}

bool get_search_answer(const std::vector<uint8_t>& b, SearchAnswer* out) {
    uint32_t v[3];
    // Of 5000 recordings found, 3072 may follow. With 10 found, an answer announcing 11 items is
    // refused, as is a negative result that announces any.
    if (!sized(b, kSearchAnswer) || !get_words(b, v, 3)) return false;
    out->result = int32_t(v[0]);
    out->found = v[1];
    out->follow = v[2];
    // Nothing follows a failed search, and never more than the found ones.
    return out->follow <= out->found && out->follow <= kMaxResults &&
           (out->result >= 0 || out->follow == 0);
}

std::vector<uint8_t> put_items(const Item* items, size_t n) {
    std::vector<uint8_t> out;
    // The count leads the batch and must agree with the body's length, or get_items refuses it.
    // The caller keeps n between 1 and kItemsPerMessage.
    put32(out, uint32_t(n));
    for (size_t i = 0; i < n; ++i) {
        put64(out, items[i].start_ms);
        put64(out, items[i].end_ms);
        for (uint32_t v : items[i].values) put32(out, v);
    }
    return out;
}

bool get_items(const std::vector<uint8_t>& b, std::vector<Item>* out) {
    if (b.size() < 4 + kItemSize || b.size() > 4 + kItemSize * kItemsPerMessage ||
        (b.size() - 4) % kItemSize != 0)
        return false;
    base::ByteReader r(b.data(), b.size());
    uint32_t n = r.le32();
    // The stated count must match the length: a body of 76 bytes holds 2 items, so a count of 3 is
    // refused before anything is read by it.
    if (n != (b.size() - 4) / kItemSize) return false;
    out->clear();
    for (uint32_t i = 0; i < n; ++i) {
        Item it;
        it.start_ms = r.le64();
        it.end_ms = r.le64();
        for (uint32_t& v : it.values) v = r.le32();
        // One item that ends before it starts fails the whole batch, with the items before it
        // already in the output. Equal times pass.
        if (it.end_ms < it.start_ms) return false;
        out->push_back(it);
    }
    return r.ok();
}

std::vector<uint8_t> put_playback_open(const PlaybackOpen& p) {
    std::vector<uint8_t> out;
    put32(out, uint32_t(p.utc_offset_s));
    put32(out, p.kind);
    put64(out, p.start_s);
    put64(out, p.end_s);
    put32(out, p.channel);
    put32(out, uint32_t(p.video_type));
    put32(out, uint32_t(p.stream_id));
    // The reserved word that brings the body to 40 bytes. get_playback_open refuses any other
    // value in it.
    put32(out, 0);
    return out;
}

bool get_playback_open(const std::vector<uint8_t>& b, PlaybackOpen* out) {
    if (!sized(b, kPlaybackOpen)) return false;
    base::ByteReader r(b.data(), b.size());
    out->utc_offset_s = int32_t(r.le32());
    out->kind = r.le32();
    out->start_s = r.le64();
    out->end_s = r.le64();
    out->channel = r.le32();
    out->video_type = int32_t(r.le32());
    out->stream_id = int32_t(r.le32());
    // The reserved word is read before ok() is asked, so that ok() covers the last read as well.
    return r.le32() == 0 && r.ok();
}

std::vector<uint8_t> put_seek(const Seek& s) {
    std::vector<uint8_t> out;
    // As long as a playback open but in another order, times first and the offset after them. One
    // body cannot stand in for the other.
    put64(out, s.start_s);
    put64(out, s.end_s);
    put32(out, uint32_t(s.utc_offset_s));
    put32(out, s.channel);
    put32(out, s.kind);
    put32(out, uint32_t(s.video_type));
    put32(out, uint32_t(s.stream_id));
    put32(out, 0);
    return out;
}

bool get_seek(const std::vector<uint8_t>& b, Seek* out) {
    if (!sized(b, kSeek)) return false;
    base::ByteReader r(b.data(), b.size());
    out->start_s = r.le64();
    out->end_s = r.le64();
    out->utc_offset_s = int32_t(r.le32());
    out->channel = r.le32();
    out->kind = r.le32();
    out->video_type = int32_t(r.le32());
    out->stream_id = int32_t(r.le32());
    return r.le32() == 0 && r.ok();
}

std::vector<uint8_t> put_format(const Format& f) {
    std::vector<uint8_t> out;
    put32(out, f.codec);
    put32(out, f.fps);
    // Width in the low half, height in the high half: 1920 x 1080 becomes 0x04380780, so the
    // reader finds the width at byte 8 and the height at byte 10.
    put32(out, uint32_t(f.width) | uint32_t(f.height) << 16);
    return out;
}

bool get_format(const std::vector<uint8_t>& b, Format* out) {
    if (!sized(b, kFormat)) return false;
    out->codec = base::le32(b.data());
    out->fps = base::le32(b.data() + 4);
    out->width = base::le16(b.data() + 8);
    out->height = base::le16(b.data() + 10);
    // H.264 only; a picture size and rate a player can take.
    return out->codec == 0 && out->fps >= 1 && out->fps <= 100 && out->width >= 16 &&
           out->height >= 16 && out->width <= 8192 && out->height <= 8192;
}

std::vector<uint8_t> put_video(const VideoHead& h, const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    // One allocation for the head and the unit, which can reach 2 MiB.
    out.reserve(kVideoHead + size);
    put32(out, h.frame_no);
    put32(out, h.time_ms);
    put32(out, h.key);
    put32(out, h.segment);
    put64(out, h.record_ms);
    append(out, data, size);
    return out;
}

bool get_video(const std::vector<uint8_t>& b, VideoHead* out) {
    // A body of just the 24 head bytes is refused, so the caller has at least one byte of picture
    // at kVideoHead.
    if (b.size() <= kVideoHead || b.size() > kVideoHead + kMaxVideo) return false;
    const uint8_t* p = b.data();
    out->frame_no = base::le32(p);
    out->time_ms = base::le32(p + 4);
    out->key = base::le32(p + 8);
    out->segment = base::le32(p + 12);
    out->record_ms = base::le64(p + 16);
    // The key flag must be 0 or 1. Segment and times are left for the player to judge.
    return out->key <= 1;
}

std::vector<uint8_t> put_record_end(const RecordEnd& e) {
    std::vector<uint8_t> out;
    put32(out, e.segment);
    // Reserved word that puts the 64-bit time at byte 8. get_record_end refuses the message unless
    // it is 0.
    put32(out, 0);
    put64(out, e.end_ms);
    return out;
}

bool get_record_end(const std::vector<uint8_t>& b, RecordEnd* out) {
    if (!sized(b, kRecordEnd) || base::le32(b.data() + 4) != 0) return false;
    out->segment = base::le32(b.data());
    out->end_ms = base::le64(b.data() + 8);
    return true;
}

std::vector<uint8_t> put_words(std::initializer_list<uint32_t> v) {
    std::vector<uint8_t> out;
    for (uint32_t w : v) put32(out, w);
    return out;
}

bool get_words(const std::vector<uint8_t>& b, uint32_t* v, size_t n) {
    // The exact size is required, so a caller that expects three words never gets a partly filled
    // array from a shorter answer.
    if (b.size() != 4 * n) return false;
    for (size_t i = 0; i < n; ++i) v[i] = base::le32(b.data() + 4 * i);
    return true;
}

bool platform_proof(const std::string& key, const uint8_t* nonce, const std::string& user,
                    uint8_t out[kMacSize]) {
    return glnk::user_proof(key, nonce, user, out);
}

bool device_secret(const std::string& password, const std::string& user,
                   std::array<uint8_t, kMacSize>* out) {
    // The fixed label takes the nonce's place, so the same password and user give the same secret
    // each time. Changing the label would change every secret.
    return glnk::user_proof(password, kSecretLabel, user, out->data());
}

namespace {
// HMAC-SHA256 under the device secret of (nonce, rest).
bool secret_mac(const std::array<uint8_t, kMacSize>& secret, const uint8_t* nonce,
                const std::string& rest, uint8_t out[kMacSize]) {
    // user_proof takes its key as a string, so the secret is copied into one. That copy is wiped
    // below whether or not the digest was made.
    std::string key(reinterpret_cast<const char*>(secret.data()), secret.size());
    bool ok = glnk::user_proof(key, nonce, rest, out);
    wipe(key);
    return ok;
}
}  // namespace

bool device_proof(const std::array<uint8_t, kMacSize>& secret, const uint8_t* nonce,
                  const std::string& user, uint8_t out[kMacSize]) {
    return secret_mac(secret, nonce, user, out);
}

bool device_answer_proof(const std::array<uint8_t, kMacSize>& secret, const uint8_t* client_nonce,
                         const uint8_t* device_nonce, const std::string& user,
                         uint8_t out[kMacSize]) {
    // With the client's nonce in front, the message has at least 16 + 16 + 16 = 48 bytes. A client
    // proof covers 16 bytes of nonce and a user of at most 31, so at most 47.
    std::string rest(kAnswerLabel, kNonceSize);
    rest.append(reinterpret_cast<const char*>(device_nonce), kNonceSize);
    rest += user;
    return secret_mac(secret, client_nonce, rest, out);
}

}  // namespace np
