/*
 * Cuts a raw H.264 clip into access units and plays them to clients as endless live video, while
 * answering PTZ, search and information requests from a fixed configuration. Load has to fill
 * units_ before Start, which hands this object to a glnk::Device as its handler. The device's
 * session threads then call back for the format and for frames by running index. Those callbacks
 * share the loaded units, the media switch and the PTZ log, which outlives Stop and can be read
 * afterwards.
 */
#include "p2p_camera.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "base/byte_reader.h"
#include "base/local_time.h"
#include "base/text_cut.h"

namespace p2psim {

namespace {

// Start of each unit's header (after its start code), in stream order.
std::vector<size_t> unit_starts(const std::vector<uint8_t>& s) {
    // The bound is written i + 3 <= size, not i <= size - 3, which would wrap around for inputs
    // under three bytes.
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 <= s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            at.push_back(i + 3);
            i += 2;
        }
    return at;
}

int64_t span_seconds(const glnk::SearchSpan& s) {
    return int64_t(base::local_time(s.year, s.month, s.day, s.hour, s.minute, s.second));
}

// Writes six values, so v needs room for year to second. The conversion uses the process's time
// zone, and tm counts years from 1900 and months from 0.
void put_time(int64_t seconds, int32_t* v) {
    time_t t = time_t(seconds);
    tm l{};
    localtime_r(&t, &l);
    v[0] = l.tm_year + 1900;
    v[1] = l.tm_mon + 1;
    v[2] = l.tm_mday;
    v[3] = l.tm_hour;
    v[4] = l.tm_min;
    v[5] = l.tm_sec;
}

// Codes of the camera's PTZ: stop, the moves, zoom, focus, iris and the presets.
constexpr int kPtzCodes[] = {0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 24};

}  // namespace

// Gathers units until one arrives that can only belong to the next picture. Parameter sets ahead
// of the first slice open nothing, because has_picture is still false, and so stay with the
// picture they precede.
std::vector<AccessUnit> split_access_units(const std::vector<uint8_t>& s) {
    std::vector<size_t> starts = unit_starts(s);
    std::vector<AccessUnit> out;
    AccessUnit current;
    bool has_picture = false;
    for (size_t n = 0; n < starts.size(); ++n) {
        size_t begin = starts[n];
        size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : s.size();
        // A four-byte start code leaves its leading zero at the end of the previous unit.
        while (end > begin && n + 1 < starts.size() && s[end - 1] == 0) --end;
        // Skips the empty unit between two adjacent start codes; a start code ending the stream
        // would otherwise make s[begin] read past the end.
        if (begin >= end) continue;
        int type = s[begin] & 0x1F;
        bool slice = type == 1 || type == 5;
        // The first macroblock number is Exp-Golomb coded, where 0 is a single 1 bit, so the top
        // bit after the header tells: 0x88 begins a picture, 0x40 continues one.
        bool first_mb_zero = slice && end - begin > 1 && (s[begin + 1] & 0x80);
        bool opens = (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
        bool starts_unit = has_picture && ((slice && first_mb_zero) || opens);
        if (starts_unit) {
            out.push_back(std::move(current));
            current = AccessUnit{};
            has_picture = false;
        }
        static const uint8_t kStartCode[4] = {0, 0, 0, 1};
        // Start codes were cut off with the unit bounds; each unit gets a four-byte one back,
        // whichever length the clip used.
        current.data.insert(current.data.end(), kStartCode, kStartCode + 4);
        current.data.insert(current.data.end(), s.begin() + long(begin), s.begin() + long(end));
        if (slice) has_picture = true;
        if (type == 5) current.key = true;
    }
    // Trailing units without a slice are dropped, since they would make a frame with no picture.
    if (has_picture) out.push_back(std::move(current));
    return out;
}

bool Camera::Load() {
    std::ifstream in(config_.clip, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    units_ = split_access_units(bytes);
    // The loop starts over at a key frame, so the first unit must be one.
    return !units_.empty() && units_.front().key && config_.fps > 0 && config_.fps <= 100;
}

// Returns -1 before a clip is loaded or while a device exists. A failed start discards the device,
// so Start can be tried again.
int Camera::Start(std::shared_ptr<glnk::Transport> transport, const std::string& servers) {
    if (units_.empty() || device_) return -1;
    device_ = std::make_unique<glnk::Device>(std::move(transport), config_.settings, this);
    int r = device_->Start(servers);
    if (r != 0) device_.reset();
    return r;
}

void Camera::Stop() {
    if (device_) device_->Stop();
    device_.reset();
}

std::vector<std::pair<int, int>> Camera::PtzLog() {
    std::lock_guard<std::mutex> g(lock_);
    return ptz_;
}

glnk::DeviceStats Camera::Stats() { return device_ ? device_->Stats() : glnk::DeviceStats{}; }

GlnkDeviceInfo Camera::Info() {
    GlnkDeviceInfo i{};
    base::copy_text(i.comid, sizeof i.comid, config_.comid.c_str());
    base::copy_text(i.productId, sizeof i.productId, config_.product.c_str());
    base::copy_text(i.name, sizeof i.name, config_.name.c_str());
    base::copy_text(i.softwareVersion, sizeof i.softwareVersion, config_.software.c_str());
    i.year = uint16_t(config_.year);
    i.month = uint8_t(config_.month);
    i.day = uint8_t(config_.day);
    return i;
}

bool Camera::KnownPtzCode(int code) {
    return std::find(std::begin(kPtzCodes), std::end(kPtzCodes), code) != std::end(kPtzCodes);
}

// Refused codes and arguments outside 0 to 10 return before the log is touched.
int Camera::Ptz(int code, int argument) {
    if (!KnownPtzCode(code) || argument < 0 || argument > 10) return -1;
    std::lock_guard<std::mutex> g(lock_);
    ptz_.push_back({code, argument});
    return 0;
}

glnk::SearchAnswer Camera::SearchFiles(const glnk::Search& q) {
    glnk::SearchAnswer a;
    int64_t begin = span_seconds(q.begin), end = span_seconds(q.end);
    if (q.camera != 0 || begin < 0 || end < begin) {
        a.result = -1;  // no such camera, or a span that ends before it begins
        return a;
    }
    int index = 0;
    for (const auto& r : config_.recordings) {
        // Both ends are inclusive: a recording that ends in the very second the span begins still
        // counts.
        if (r.end < begin || r.begin > end) continue;
        std::array<int32_t, glnk::kSearchValues> item{};
        item[0] = r.kind;
        item[1] = int32_t(q.camera);
        item[2] = int32_t(r.size);
        put_time(r.begin, &item[3]);
        put_time(r.end, &item[9]);
        item[15] = index++;
        a.items.push_back(item);
    }
    // The total goes into every item, and is known only after the loop has counted the matches.
    for (auto& item : a.items) item[16] = index;
    return a;
}

// Streams 0 and 1 of camera 0 share one format; an empty result means no such stream, or media
// switched off. Numbers are stored little-endian.
std::vector<uint8_t> Camera::Format(uint32_t camera, uint32_t stream) {
    if (camera != 0 || stream > 1 || !media_) return {};
    std::vector<uint8_t> f(glnk::kFormatSize, 0);
    f[2] = 0;  // H.264
    base::put_le32(f.data() + 4, uint32_t(config_.fps));
    base::put_le16(f.data() + 12, uint16_t(config_.width));
    base::put_le16(f.data() + 14, uint16_t(config_.height));
    f[16] = 1;  // G.711 A-law, were audio sent
    base::put_le32(f.data() + 20, 8);
    base::put_le16(f.data() + 28, 320);
    base::put_le16(f.data() + 30, 1);
    base::put_le16(f.data() + 34, 16);
    return f;
}

// The index keeps growing while the modulo loops the clip. With 25 units at 25 fps, index 26 gives
// unit 1, frame number 26 and time stamp 1040. The product is taken in 64 bits and cut to 32 only
// at the end.
bool Camera::Frame(uint32_t, uint32_t, uint64_t index, glnk::MediaFrame* out) {
    if (units_.empty() || !media_) return false;
    const AccessUnit& u = units_[index % units_.size()];
    out->data = u.data;
    out->key = u.key;
    out->audio = false;
    out->frame_no = uint32_t(index);
    out->timestamp = uint32_t(index * 1000 / uint64_t(config_.fps));
    return true;
}

}  // namespace p2psim
