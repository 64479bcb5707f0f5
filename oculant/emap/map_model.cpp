#include "map_model.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text_cut.h"

namespace emap {
namespace fs = std::filesystem;

int StepPercent(int step) {
    step = std::clamp(step, 0, kMaxStep);
    return step <= 2 ? step * 10 : step * 20;
}

Size ZoomedSize(Size natural, int step) {
    const int64_t p = StepPercent(step);
    return {int(int64_t(natural.w) * p / 100), int(int64_t(natural.h) * p / 100)};
}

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
    if (vx < map.left || vy < map.top || px >= natural.w || py >= natural.h) return false;
    *x = px;
    *y = py;
    return true;
}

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

std::string PathInside(const std::string& folder, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
        name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos)
        return {};
    return folder + "/" + name;
}

namespace {

bool WriteReplacing(const std::string& path, const std::string& bytes, std::string* error) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.flush();
        if (!out) {
            if (error) *error = "cannot write " + tmp;
            std::error_code ec;
            fs::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        if (error) *error = "cannot rename " + tmp + ": " + ec.message();
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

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
    const std::string picture = PathInside(folder, map.picture).empty() ? "" : map.picture;
    std::ostringstream out;
    out << "name=" << SafeName(map.name) << "\n";
    out << "picture=" << picture << "\n";
    size_t n = 0;
    for (const Pin& p : map.pins) {
        if (++n > kMaxPins) break;
        out << "pin=" << p.dev_id << "," << p.x << "," << p.y << "\n";
    }
    return WriteReplacing(folder + "/" + kMapFileName, out.str(), error);
}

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

std::string CopyPicture(const std::string& folder, const std::string& chosen_path, uint64_t tick,
                        std::string* error) {
    const std::string name = CopyName(chosen_path, tick);
    const std::string target = PathInside(folder, name);
    if (target.empty()) {
        if (error) *error = "not a BMP or JPEG picture";
        return {};
    }
    std::error_code ec;
    const auto size = fs::file_size(chosen_path, ec);
    if (ec || size > uint64_t(kMaxPictureBytes)) {
        if (error) *error = ec ? "cannot read the picture" : "picture file too large";
        return {};
    }
    std::ifstream in(chosen_path, std::ios::binary);
    std::string bytes(size, '\0');
    in.read(bytes.data(), std::streamsize(size));
    if (!in) {
        if (error) *error = "cannot read the picture";
        return {};
    }
    fs::create_directories(folder, ec);
    return WriteReplacing(target, bytes, error) ? name : std::string();
}

}  // namespace emap
