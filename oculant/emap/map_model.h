// The electronic map's logic: the ten zoom steps and where the picture sits
// in the view, the name a chosen picture is copied under, the map folder
// every map file stays in, and the map record (name, picture, the devices
// placed on it) saved and restored. Names and paths are the operator's input
// and the map file may be edited by hand: every text is bounded, every file
// name is a plain name inside the map folder, and a record is written to a
// temporary file and renamed, never left half-written under its own name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emap {

inline constexpr int kMinStep = 1, kMaxStep = 10, kNaturalStep = 5;
// Pictures larger than this (either side, pixels) or files larger than this
// (bytes) are not decoded.
inline constexpr int kMaxPictureSide = 8192;
inline constexpr int64_t kMaxPictureBytes = 64 << 20;
inline constexpr size_t kMaxMapName = 63;
inline constexpr size_t kMaxPins = 1024;

struct Size {
    int w = 0, h = 0;
    bool operator==(const Size&) const = default;
};
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};

// Percent of the natural size: 10 × step up to step 2, 20 × step above.
int StepPercent(int step);
Size ZoomedSize(Size natural, int step);
// The zoomed picture centred in the client area; a side larger than the
// client starts at 0.
Rect MapRect(Size client, Size zoomed);
int StepDown(int step);  // never below 1
int StepUp(int step);    // never above 10

// Where a point of the picture (natural pixels) shows in the view, and back.
void PictureToView(const Rect& map, int step, int x, int y, int* vx, int* vy);
bool ViewToPicture(const Rect& map, int step, Size natural, int vx, int vy, int* x, int* y);

// A map or file name as the program keeps it: control characters and path
// separators dropped or replaced, no leading dot, bounded; "" when nothing
// is left.
std::string SafeName(const std::string& text, size_t max = kMaxMapName);
// "stem_tick.ext" for a chosen .bmp/.jpg/.jpeg picture (stem made safe, the
// extension lowercased); "" for any other kind of file.
std::string CopyName(const std::string& chosen_path, uint64_t tick);
// folder + "/" + name when name is a plain file name (no separator, not "."
// or "..", not empty); "" otherwise.
std::string PathInside(const std::string& folder, const std::string& name);

struct Pin {
    int dev_id = 0;
    int x = 0, y = 0;  // picture pixels at natural size
    bool operator==(const Pin&) const = default;
};

struct MapRecord {
    std::string name;     // the operator's map name (safe)
    std::string picture;  // file name inside the map folder
    std::vector<Pin> pins;
    bool operator==(const MapRecord&) const = default;
};

inline constexpr const char* kMapFileName = "emap.txt";

// Writes the record to folder/emap.txt (through a temporary file and a
// rename). False with a reason.
bool SaveMap(const std::string& folder, const MapRecord& map, std::string* error);
// Reads folder/emap.txt: lines "name=", "picture=", "pin=dev,x,y"; unknown
// lines are skipped, bad ones refused (false with a reason, `map` untouched).
bool LoadMap(const std::string& folder, MapRecord& map, std::string* error);

// Why a picture is refused.
enum class PictureError { None, NoFile, NotPicture, TooLarge, Damaged };
// The language text that tells the operator, and a short reason for the log.
int PictureErrorText(PictureError why);
const char* PictureErrorReason(PictureError why);

// The file's bytes, at most kMaxPictureBytes of them.
PictureError ReadPictureFile(const std::string& path, std::string* bytes);
// A BMP's header is whole, its sides within kMaxPictureSide (TooLarge) and,
// for the uncompressed kinds, the file holds every pixel row the header
// promises (Damaged otherwise). Anything that is not a BMP passes.
PictureError CheckBmpPixels(const std::string& bytes);

// Writes the bytes of a picture already checked into the folder under the
// copy name of chosen_path (through a temporary file and a rename). Returns
// the copy's file name, "" on failure.
std::string StorePicture(const std::string& folder, const std::string& chosen_path, uint64_t tick,
                         const std::string& bytes, std::string* error);

}  // namespace emap
