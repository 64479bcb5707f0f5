// The map's zoom steps and layout, the names and paths made from the
// operator's input, and the map record's save and restore.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "map_model.h"

using namespace emap;
namespace fs = std::filesystem;

namespace {

// Checks the map model without a window: zoom and layout sums, names made from operator text, the
// record file, and the pixel check of BMP pictures. The zoom and name tests compare plain results,
// while the file tests write real files into a temporary folder, which its owner object removes at
// the end of the test's scope, even when a fatal assertion returns early. Damaged input is tried
// by overwriting the record file or by building BMP headers in memory, and each refusal is checked
// by its result and, where it matters, by what the caller's variables still hold.
struct TempFolder {
    TempFolder() {
        // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer and
        // not a literal.
        std::string tmpl = "/tmp/emap_test.XXXXXX";
        path = mkdtemp(tmpl.data());
    }
    ~TempFolder() { fs::remove_all(path); }
    std::string path;
};

void Write(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // next call reads them. Opening it also truncates, so each write replaces the former content.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(MapZoom, StepsLayoutAndLimits) {
    const int percent[] = {0, 10, 20, 60, 80, 100, 120, 140, 160, 180, 200};
    // The steps are uneven: 10 and 20 percent, then 60 and on by 20 up to 200, so step 3 is 60
    // percent, not 30.
    for (int s = 0; s <= 10; ++s) EXPECT_EQ(StepPercent(s), percent[s]) << s;
    EXPECT_EQ(ZoomedSize({1000, 500}, 2), (Size{200, 100}));
    EXPECT_EQ(ZoomedSize({1000, 500}, 3), (Size{600, 300}));
    EXPECT_EQ(ZoomedSize({1000, 500}, 0), (Size{0, 0}));
    // Stepping down stops at 1 and not at 0, since step 0 is 0 percent and would give a map of no
    // size.
    EXPECT_EQ(StepDown(1), 1);
    EXPECT_EQ(StepDown(3), 2);
    EXPECT_EQ(StepUp(10), 10);
    EXPECT_EQ(StepUp(2), 3);
    // Smaller than the view: centred (odd remainders truncated); larger: at 0.
    EXPECT_EQ(MapRect({801, 600}, {400, 300}), (Rect{200, 150, 600, 450}));
    EXPECT_EQ(MapRect({400, 300}, {1000, 200}), (Rect{0, 50, 1000, 250}));
    // Picture and view points at a zoom step.
    int vx = 0, vy = 0, x = 0, y = 0;
    // At step 3 (60 percent) the point 100,50 becomes 60,30, and the map's corner 10,20 is added,
    // which gives 70,50.
    PictureToView({10, 20, 610, 320}, 3, 100, 50, &vx, &vy);
    EXPECT_EQ(vx, 70);
    EXPECT_EQ(vy, 50);
    ASSERT_TRUE(ViewToPicture({10, 20, 610, 320}, 3, {1000, 500}, 70, 50, &x, &y));
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    // The map covers x from 10 to 610 in the view, so 5 and 611 lie just outside it and give no
    // picture point.
    EXPECT_FALSE(ViewToPicture({10, 20, 610, 320}, 3, {1000, 500}, 5, 50, &x, &y));
    EXPECT_FALSE(ViewToPicture({10, 20, 610, 320}, 3, {1000, 500}, 611, 50, &x, &y));
}

TEST(MapNames, OperatorTextsBecomePlainBoundedNames) {
    struct {
        const char* chosen;
        const char* want;
    } copies[] = {
        {"/home/u/plan.jpg", "plan_123456.jpg"},
        {"/home/u/Floor 2.BMP", "Floor 2_123456.bmp"},
        {"../../etc/x.jpeg", "x_123456.jpeg"},
        {"/home/u/.hidden.jpg", "_hidden_123456.jpg"},
        {"/home/u/a\x01:b.jpg", "a_b_123456.jpg"},
        {"/home/u/.jpg", ""},  // a dot file has no extension
        {"/home/u/plan.png", ""},
        {"/home/u/plan", ""},
    };
    // The folder part is dropped, the extension is lowered, and the number goes between name and
    // extension. An empty result means the file is not taken as a picture.
    for (auto& c : copies) EXPECT_EQ(CopyName(c.chosen, 123456), c.want) << c.chosen;
    // The 200 letters are cut to 40; "_1" adds 2 and ".jpg" adds 4, so the name has 46 characters.
    EXPECT_EQ(CopyName("/x/" + std::string(200, 'a') + ".jpg", 1).size(), 40u + 2 + 4);
    EXPECT_EQ(SafeName("  Ground floor  "), "Ground floor");
    // A leading dot and a slash each become an underscore, while the second dot stays, as it can
    // no longer form a parent path.
    EXPECT_EQ(SafeName("../up"), "_._up");
    EXPECT_EQ(SafeName("\n\t"), "");
    EXPECT_EQ(SafeName(std::string(100, 'x')).size(), kMaxMapName);
    // An empty path is the refusal. The backslash counts as a separator here too, although Linux
    // allows it in file names.
    for (const char* bad : {"", ".", "..", "a/b", "..\\x", "/abs"})
        EXPECT_EQ(PathInside("/m", bad), "") << bad;
    EXPECT_EQ(PathInside("/m", "plan_1.jpg"), "/m/plan_1.jpg");
}

TEST(MapRecordFile, SavedAndRestoredAndBadFilesRefused) {
    TempFolder dir;
    const MapRecord map{"Ground floor", "plan_1.jpg", {{3, 10, 20}, {5, 800, 600}}};
    std::string error;
    ASSERT_TRUE(SaveMap(dir.path, map, &error)) << error;
    std::vector<std::string> left;
    // The folder is listed after the save, so a helper file left beside the record would show up
    // as a second entry.
    for (const auto& e : fs::directory_iterator(dir.path)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{kMapFileName}) << "no temporary stays";
    MapRecord back;
    ASSERT_TRUE(LoadMap(dir.path, back, &error)) << error;
    EXPECT_EQ(back, map);

    struct {
        const char* what;
        std::string text;
    } bad[] = {
        {"picture outside", "name=x\npicture=../../secret.jpg\n"},
        {"picture path", "picture=/etc/passwd\n"},
        {"negative pin", "pin=3,-1,5\n"},
        {"pin past the cap", "pin=3,1,99999\n"},
        {"pin of no device", "pin=0,1,1\n"},
        {"pin text", "pin=3,a,1\n"},
        {"long line", "name=" + std::string(600, 'x') + "\n"},
    };
    for (auto& c : bad) {
        Write(dir.path + "/" + kMapFileName, c.text);
        // The record starts out filled, so the comparison after the failed load shows that nothing
        // of the bad file reached it.
        MapRecord kept = map;
        EXPECT_FALSE(LoadMap(dir.path, kept, &error)) << c.what;
        EXPECT_EQ(kept, map) << c.what;
    }
    // An unknown key is skipped, and the two bad characters in the name become one underscore. The
    // two pins still in the record from the earlier load must give way to the single new one.
    Write(dir.path + "/" + kMapFileName, "future=1\nname=A\x01/B\npin=7,1,2\n");
    ASSERT_TRUE(LoadMap(dir.path, back, &error)) << error;
    EXPECT_EQ(back.name, "A_B");
    EXPECT_EQ(back.pins, (std::vector<Pin>{{7, 1, 2}}));
    std::string many;
    // The loop includes kMaxPins itself, so it writes one line more than the cap allows.
    for (size_t i = 0; i <= kMaxPins; ++i) many += "pin=1,1,1\n";
    Write(dir.path + "/" + kMapFileName, many);
    EXPECT_FALSE(LoadMap(dir.path, back, &error));
    fs::remove(dir.path + "/" + kMapFileName);
    EXPECT_FALSE(LoadMap(dir.path, back, &error));
}

TEST(MapRecordFile, PicturesAreReadWithinTheCapAndStoredInTheFolderOnly) {
    TempFolder src, maps;
    Write(src.path + "/plan.jpg", "picture bytes");
    std::string bytes, error;
    ASSERT_EQ(ReadPictureFile(src.path + "/plan.jpg", &bytes), PictureError::None);
    EXPECT_EQ(bytes, "picture bytes");
    // The MAP folder does not exist yet, so storing the picture has to create it.
    EXPECT_EQ(StorePicture(maps.path + "/MAP", src.path + "/plan.jpg", 42, bytes, &error),
              "plan_42.jpg")
        << error;
    std::ifstream in(maps.path + "/MAP/plan_42.jpg");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "picture bytes");
    EXPECT_EQ(StorePicture(maps.path + "/MAP", src.path + "/plan.png", 42, bytes, &error), "");
    EXPECT_EQ(ReadPictureFile(src.path + "/gone.jpg", &bytes), PictureError::NoFile);
    // A path that exists but is a folder is reported like a missing file.
    EXPECT_EQ(ReadPictureFile(src.path, &bytes), PictureError::NoFile);
    // Larger than the cap: refused before anything is read.
    fs::resize_file(src.path + "/plan.jpg", uint64_t(kMaxPictureBytes) + 1);
    // A marker value, so that the refusal below also proves the caller's buffer is left alone.
    bytes = "untouched";
    EXPECT_EQ(ReadPictureFile(src.path + "/plan.jpg", &bytes), PictureError::TooLarge);
    EXPECT_EQ(bytes, "untouched");
    EXPECT_EQ(fs::directory_iterator(maps.path + "/MAP")->path().filename(), "plan_42.jpg");
}

// A BMP file of the given header fields with `pixels` bytes after the headers.
std::string Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression, size_t pixels) {
    // The file header takes 14 bytes and the info header 40, so the pixels start at 54. Fields not
    // set below stay zero.
    std::string b(54, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        // BMP numbers are little-endian, so the lowest byte goes first whatever the host's order.
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, uint32_t(54 + pixels));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    // A negative height keeps its bit pattern in the cast and marks rows stored from the top down.
    put32(22, uint32_t(height));
    b[26] = 1;
    b[28] = char(bits);
    put32(30, compression);
    return b + std::string(pixels, '\x7f');
}

TEST(MapPictureCheck, ABmpMustHoldThePixelRowsItsHeaderPromises) {
    struct Case {
        const char* what;
        std::string bytes;
        PictureError want;
    };
    // 3 pixels of 24 bits: 9 bytes, padded to 12 per row.
    const Case cases[] = {
        {"whole", Bmp(3, 2, 24, 0, 24), PictureError::None},
        {"top-down whole", Bmp(3, -2, 24, 0, 24), PictureError::None},
        {"one byte short", Bmp(3, 2, 24, 0, 23), PictureError::Damaged},
        {"top-down short", Bmp(3, -2, 24, 0, 12), PictureError::Damaged},
        {"8192 x 8192 promised, 100 bytes held", Bmp(8192, 8192, 24, 0, 100),
         PictureError::Damaged},
        {"bit fields short", Bmp(4, 4, 32, 3, 63), PictureError::Damaged},
        {"run-length: no fixed length", Bmp(4, 4, 8, 1, 10), PictureError::None},
        {"no width", Bmp(0, 2, 24, 0, 24), PictureError::Damaged},
        {"wider than the cap", Bmp(kMaxPictureSide + 1, 2, 24, 0, 0), PictureError::TooLarge},
        {"taller than the cap", Bmp(2, -kMaxPictureSide - 1, 24, 0, 0), PictureError::TooLarge},
        {"headers cut", Bmp(3, 2, 24, 0, 24).substr(0, 30), PictureError::Damaged},
        {"not a BMP", std::string("\xff\xd8\xff\xe0 jpeg"), PictureError::None},
    };
    // Two rows of 12 bytes need 24, so 23 is damaged; 4 x 4 at 32 bits needs 64, so 63 is.
    // Run-length data and other file types pass, as no length can be worked out for them here.
    for (const Case& c : cases) EXPECT_EQ(CheckBmpPixels(c.bytes), c.want) << c.what;
    // Offsets past the end do not wrap around.
    std::string far = Bmp(3, 2, 24, 0, 24);
    // Byte 13 is the top byte of the pixel offset, so 54 turns into 0xFF000036, far beyond the 78
    // bytes of the file.
    far[13] = char(0xff);
    EXPECT_EQ(CheckBmpPixels(far), PictureError::Damaged);
}

}  // namespace
