/*
 * Turns zoom steps into sizes and rectangles, cleans and checks file names, keeps the map record
 * as a text file and examines pictures before they are decoded. The scaling functions share
 * StepPercent, so mapping a point into the view and back uses one factor. SafeName rewrites text
 * into a usable name, while PathInside only accepts or refuses one. StorePicture judges nothing
 * but the file name, so its bytes must already have been checked.
 */
#include "map_model.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/byte_reader.h"
#include "base/pending_file.h"
#include "base/text_cut.h"

namespace emap {
namespace fs = std::filesystem;

// Steps 1 to 10 give 10, 20, 60, 80, 100, 120, 140, 160, 180 and 200. Step 0 gets through as 0
// percent, which ViewToPicture must test for before dividing.
int StepPercent(int step) {
    step = std::clamp(step, 0, kMaxStep);
    return step <= 2 ? step * 10 : step * 20;
}

// The division truncates, so a 5 pixel side at step 1 becomes 5 * 10 / 100 = 0; a caller that
// needs a real image has to raise it to 1.
Size ZoomedSize(Size natural, int step) {
    const int64_t p = StepPercent(step);
    return {int(int64_t(natural.w) * p / 100), int(int64_t(natural.h) * p / 100)};
}

// An 800 x 600 picture in a 1000 x 800 client gives 100, 100, 900, 700. For a larger picture right
// and bottom lie beyond the client.
Rect MapRect(Size client, Size zoomed) {
    const int left = std::max(0, (client.w - zoomed.w) / 2);
    const int top = std::max(0, (client.h - zoomed.h) / 2);
    return {left, top, left + zoomed.w, top + zoomed.h};
}

int StepDown(int step) { return std::max(kMinStep, step - 1); }
int StepUp(int step) { return std::min(kMaxStep, step + 1); }

void PictureToView(const Rect& map, int step, int x, int y, int* vx, int* vy) {
    const int64_t p = StepPercent(step);
    *vx = map.left + int(x * p / 100);
    *vy = map.top + int(y * p / 100);
}

bool ViewToPicture(const Rect& map, int step, Size natural, int vx, int vy, int* x, int* y) {
    const int p = StepPercent(step);
    if (p == 0) return false;
    const int px = int(int64_t(vx - map.left) * 100 / p);
    const int py = int(int64_t(vy - map.top) * 100 / p);
    // Left and top are tested in view coordinates because the division rounds toward zero: at 200
    // percent one pixel left of the map gives -1 * 100 / 200 = 0 and would pass as column 0.
    if (vx < map.left || vy < map.top || px >= natural.w || py >= natural.h) return false;
    *x = px;
    *y = py;
    return true;
}

// Works on bytes and keeps those from 0x80 up, so UTF-8 text survives. Dropping line breaks
// matters to SaveMap, where one inside a name would start a new record line.
std::string SafeName(const std::string& text, size_t max) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) continue;
        out += (c == '/' || c == '\\' || c == ':') ? '_' : char(c);
    }
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    out.erase(0, first);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (!out.empty() && out[0] == '.') out[0] = '_';
    out.resize(base::utf8_cut(out.data(), out.size(), max));
    return out;
}

// Plan.JPG with tick 5 becomes Plan_5.jpg; only the extension is judged here, not the content.
std::string CopyName(const std::string& chosen_path, uint64_t tick) {
    const fs::path p(chosen_path);
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (ext != ".bmp" && ext != ".jpg" && ext != ".jpeg") return {};
    std::string stem = SafeName(p.stem().string(), 40);
    if (stem.empty()) stem = "map";
    return stem + "_" + std::to_string(tick) + ext;
}

// Refuses instead of repairing, so the result is always directly in the folder. A zero byte is
// refused because file calls that take C strings would stop there and use a shorter name.
std::string PathInside(const std::string& folder, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
        name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos)
        return {};
    return folder + "/" + name;
}

namespace {

bool WriteReplacing(const std::string& path, const std::string& bytes, std::string* error) {
    return base::write_file(path, bytes, base::OnTaken::replace, 0666, error);
}

// Digits only, so signs and blanks fail. At most ten of them keep v below 10^10, which cannot
// overflow long long, and the range test comes before the narrowing to int.
bool ParseInt(const std::string& text, int lo, int hi, int* out) {
    if (text.empty() || text.size() > 10) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

}  // namespace

bool SaveMap(const std::string& folder, const MapRecord& map, std::string* error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A picture name that PathInside refuses is saved as empty, because LoadMap would reject the
    // whole record over it.
    const std::string picture = PathInside(folder, map.picture).empty() ? "" : map.picture;
    std::ostringstream out;
    out << "name=" << SafeName(map.name) << "\n";
    out << "picture=" << picture << "\n";
    size_t n = 0;
    for (const Pin& p : map.pins) {
        // Stops at the number of pins LoadMap accepts; one more line would make it refuse the
        // file.
        if (++n > kMaxPins) break;
        out << "pin=" << p.dev_id << "," << p.x << "," << p.y << "\n";
    }
    return WriteReplacing(folder + "/" + kMapFileName, out.str(), error);
}

// Fills a local record and moves it out at the end, so a refusal on the last line still leaves the
// caller's map alone. If name or picture occurs twice, the later line wins.
bool LoadMap(const std::string& folder, MapRecord& map, std::string* error) {
    const std::string path = folder + "/" + kMapFileName;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        if (error) *error = "no map file";
        return false;
    }
    if (size > 256 * 1024) {
        if (error) *error = "map file too large";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    MapRecord read;
    std::string line;
    int number = 0;
    auto refuse = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (line.size() > 512) return refuse("too long");
        if (line.rfind("name=", 0) == 0) {
            read.name = SafeName(line.substr(5));
        } else if (line.rfind("picture=", 0) == 0) {
            const std::string file = line.substr(8);
            if (!file.empty() && PathInside(folder, file).empty())
                return refuse("picture outside the map folder");
            read.picture = file;
        } else if (line.rfind("pin=", 0) == 0) {
            std::string fields[3];
            std::istringstream parts(line.substr(4));
            // Missing fields stay empty and fail ParseInt; text after a third comma is ignored, so
            // 7,10,20,x reads as 7,10,20.
            for (std::string& f : fields) std::getline(parts, f, ',');
            Pin p;
            if (!ParseInt(fields[0], 1, 1 << 30, &p.dev_id) ||
                !ParseInt(fields[1], 0, kMaxPictureSide, &p.x) ||
                !ParseInt(fields[2], 0, kMaxPictureSide, &p.y))
                return refuse("bad pin");
            if (read.pins.size() >= kMaxPins) return refuse("too many pins");
            read.pins.push_back(p);
        }
    }
    map = std::move(read);
    return true;
}

int PictureErrorText(PictureError why) {
    switch (why) {
        case PictureError::None:
            return 0;
        case PictureError::NoFile:
            return 3104;
        case PictureError::NotPicture:
            return 3100;
        case PictureError::TooLarge:
            return 3101;
        case PictureError::Damaged:
            return 3102;
    }
    return 3102;
}

const char* PictureErrorReason(PictureError why) {
    switch (why) {
        case PictureError::None:
            return "";
        case PictureError::NoFile:
            return "no such picture file";
        case PictureError::NotPicture:
            return "not a BMP or JPEG picture";
        case PictureError::TooLarge:
            return "picture too large";
        case PictureError::Damaged:
            return "picture cannot be decoded";
    }
    return "picture cannot be decoded";
}

// The size is tested before the buffer is allocated, and bytes is set only on success. An empty
// file succeeds with empty bytes.
PictureError ReadPictureFile(const std::string& path, std::string* bytes) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return PictureError::NoFile;
    const auto size = fs::file_size(path, ec);
    if (ec) return PictureError::NoFile;
    if (size > uint64_t(kMaxPictureBytes)) return PictureError::TooLarge;
    std::ifstream in(path, std::ios::binary);
    std::string read(size, '\0');
    if (!in || !in.read(read.data(), std::streamsize(size))) return PictureError::NoFile;
    *bytes = std::move(read);
    return PictureError::None;
}

PictureError CheckBmpPixels(const std::string& bytes) {
    if (bytes.size() < 2 || bytes.compare(0, 2, "BM") != 0) return PictureError::None;
    // File header (14 bytes), then the size of the info header that follows.
    if (bytes.size() < 18) return PictureError::Damaged;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint64_t pixels_at = base::le32(p + 10);
    const uint32_t info = base::le32(p + 14);
    // The fixed offsets read below rely on this: a 12 byte info header guarantees 26 bytes,
    // covering the bit count at 24, and one of 20 guarantees 34, covering the compression at 30.
    if (info < 12 || bytes.size() < 14 + uint64_t(info)) return PictureError::Damaged;
    int64_t width = 0, height = 0;
    uint32_t bits = 0, compression = 0;
    if (info == 12) {  // the old core header: 16-bit sides
        width = base::le16(p + 18);
        height = base::le16(p + 20);
        bits = base::le16(p + 24);
    } else {
        if (info < 20) return PictureError::Damaged;
        width = int32_t(base::le32(p + 18));
        height = int32_t(base::le32(p + 22));
        bits = base::le16(p + 28);
        compression = base::le32(p + 30);
    }
    if (width <= 0 || height == 0 || bits == 0 || bits > 32) return PictureError::Damaged;
    if (width > kMaxPictureSide || height > kMaxPictureSide || -height > kMaxPictureSide)
        return PictureError::TooLarge;
    // Run-length and embedded kinds carry no fixed length; the decoder bounds them.
    constexpr uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
    if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields)
        return PictureError::None;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words, 16
    // bytes. With sides and depth capped above, row * rows stays within 2^28.
    const uint64_t row = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint64_t rows = uint64_t(height < 0 ? -height : height);
    // The offset is tested first because the unsigned subtraction would wrap if pixels_at lay
    // beyond the end.
    if (pixels_at > bytes.size() || row * rows > bytes.size() - pixels_at)
        return PictureError::Damaged;
    return PictureError::None;
}

// Returns the bare name, the form MapRecord keeps. An extension CopyName rejects yields an empty
// target and is reported as NotPicture.
std::string StorePicture(const std::string& folder, const std::string& chosen_path, uint64_t tick,
                         const std::string& bytes, std::string* error) {
    const std::string name = CopyName(chosen_path, tick);
    const std::string target = PathInside(folder, name);
    if (target.empty()) {
        if (error) *error = PictureErrorReason(PictureError::NotPicture);
        return {};
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    return WriteReplacing(target, bytes, error) ? name : std::string();
}

}  // namespace emap
