#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/pending_file.h"
#include "jpeg_encoder.h"
#include "picture.h"
#include "test_util.h"

namespace glimra {
namespace {

using test::Yuv;

struct Snapshot : ::testing::Test {
    static void SetUpTestSuite() { dir = new std::string(test::scratch_dir()); }
    static void TearDownTestSuite() {
        test::run("rm -rf " + *dir);
        delete dir;
    }
    static std::string* dir;
    std::string path(const std::string& name) const { return *dir + "/" + name; }
    // Nothing in the folder is a temporary of `name`.
    bool no_temporary(const std::string& name) const {
        for (const auto& e : std::filesystem::directory_iterator(*dir))
            if (base::temporary_writer(e.path().filename().string(), name) != 0) return false;
        return true;
    }
};
std::string* Snapshot::dir = nullptr;

// The JPEG codes the YUV samples as JFIF YCbCr, so a decoder shows them
// through the JFIF (full-range) matrix: that is the reference.
std::vector<uint8_t> jfif_reference(const Yuv& p) {
    std::vector<uint8_t> out;
    out.reserve(size_t(p.width) * p.height * 3);
    auto clamp = [](double v) { return uint8_t(std::clamp(int(std::lround(v)), 0, 255)); };
    for (int r = 0; r < p.height; ++r)
        for (int x = 0; x < p.width; ++x) {
            double y = p.Y(x, r), u = p.U(x, r) - 128.0, v = p.V(x, r) - 128.0;
            out.push_back(clamp(y + 1.402 * v));
            out.push_back(clamp(y - 0.344136 * u - 0.714136 * v));
            out.push_back(clamp(y + 1.772 * u));
        }
    return out;
}

double decoded_psnr(const std::string& jpeg, const Yuv& src, const std::string& ppm) {
    if (test::run("djpeg -pnm -outfile " + ppm + " " + jpeg) != 0) return -1;
    test::Rgb d = test::read_ppm(ppm);
    if (d.width != src.width || d.height != src.height) return -2;
    return test::psnr(d.px, jfif_reference(src));
}

// libjpeg-turbo on the same samples: YCbCr input (no colour conversion),
// quality 80, 4:4:4, its default (accurate integer) transform.
std::vector<uint8_t> turbo_encode(const Yuv& p) {
    std::vector<uint8_t> ycc(size_t(p.width) * 3);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(p.width);
    c.image_height = JDIMENSION(p.height);
    c.input_components = 3;
    c.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 80, TRUE);
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        const int r = int(c.next_scanline);
        for (int x = 0; x < p.width; ++x) {
            ycc[size_t(x) * 3] = p.Y(x, r);
            ycc[size_t(x) * 3 + 1] = p.U(x, r);
            ycc[size_t(x) * 3 + 2] = p.V(x, r);
        }
        JSAMPROW row = ycc.data();
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(buf, buf + size);
    std::free(buf);
    return out;
}

// Decodes with libjpeg in process (RGB out); empty when the data is refused.
test::Rgb libjpeg_decode(const std::vector<uint8_t>& data) {
    test::Rgb out;
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    // Errors must not exit the test program: warnings are counted, and the
    // data is a well-formed stream or the check below fails.
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&d);
        return out;
    }
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    out.width = int(d.output_width);
    out.height = int(d.output_height);
    out.px.resize(size_t(out.width) * out.height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &out.px[size_t(d.output_scanline) * out.width * 3];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    if (err.num_warnings != 0) out = {};
    jpeg_destroy_decompress(&d);
    return out;
}

TEST_F(Snapshot, BmpIsByteExactAgainstAnIndependentWriter) {
    // Width 100 also checks that the conversion fills the last 4 pixels of
    // each row (they are not part of a whole group of 8).
    Yuv src = test::make_source("testsrc2", 100, 30);
    ASSERT_EQ(src.width, 100);
    CPicture pic;
    ASSERT_TRUE(pic.PrepareBmp(src.y.data(), src.u.data(), src.v.data(), src.pitch, 100, 30));
    // Raw pixels before writing, for the independent writer.
    std::string raw = path("bmp.bgra");
    {
        FILE* f = std::fopen(raw.c_str(), "wb");
        for (int r = 0; r < 30; ++r)
            std::fwrite(pic.pixels().data() + size_t(r) * pic.stride(), 1, 400, f);
        std::fclose(f);
    }
    // The tail pixels carry the picture, not zeros.
    uint32_t last;
    std::memcpy(&last, pic.pixels().data() + 99 * 4, 4);
    EXPECT_NE(last, 0u);

    ASSERT_EQ(pic.Write(path("ours.bmp").c_str()), 0);
    ASSERT_EQ(test::run("ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s 100x30 -i " + raw +
                        " -c:v bmp -pix_fmt bgra -frames:v 1 " + path("ref.bmp")),
              0);
    auto ours = test::read_file(path("ours.bmp"));
    EXPECT_EQ(ours.size(), 54u + 100 * 30 * 4);
    EXPECT_EQ(ours, test::read_file(path("ref.bmp")));
    EXPECT_TRUE(no_temporary("ours.bmp"));
}

TEST_F(Snapshot, JpegHeaderLayoutAndTables) {
    Yuv src = test::make_source("testsrc2", 64, 64);
    ASSERT_EQ(src.width, 64);
    std::vector<uint8_t> j;
    ASSERT_TRUE(jpeg_encode(src.y.data(), src.u.data(), src.v.data(), src.pitch, 64, 64, &j));
    ASSERT_GT(j.size(), kJpegHeaderSize + 2);
    const uint8_t soi_app0[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
    EXPECT_EQ(std::memcmp(j.data(), soi_app0, sizeof soi_app0), 0);
    EXPECT_EQ(j[20], 0xFF);
    EXPECT_EQ(j[21], 0xDB);
    EXPECT_EQ(j[25], 6);            // (40 * 16 + 50) / 100
    EXPECT_EQ(j[94], 7);            // (40 * 17 + 50) / 100
    EXPECT_EQ(j[89 + 5 + 63], 40);  // chrominance 99 becomes 40
    EXPECT_EQ(j[158], 0xFF);
    EXPECT_EQ(j[159], 0xC0);
    EXPECT_EQ(j[163] << 8 | j[164], 64);
    for (size_t off : {177u, 210u, 243u, 426u}) {
        EXPECT_EQ(j[off], 0xFF);
        EXPECT_EQ(j[off + 1], 0xC4);
    }
    EXPECT_EQ(j[609], 0xFF);
    EXPECT_EQ(j[610], 0xDA);
    EXPECT_EQ(j[j.size() - 2], 0xFF);
    EXPECT_EQ(j.back(), 0xD9);
    // Every 0xFF inside the scan is stuffed.
    for (size_t i = kJpegHeaderSize; i + 2 < j.size(); ++i)
        if (j[i] == 0xFF) {
            ASSERT_EQ(j[i + 1], 0x00) << i;
        }
    EXPECT_EQ(jpeg_quant_table(0)[0], 6);
}

TEST_F(Snapshot, JpegDecodesCloseToTheSource) {
    // Sizes that are not multiples of 8 are padded, and the header keeps the real size.
    struct Case {
        const char* source;
        const char* filter;
        int w, h;
        double min_psnr;
    } cases[] = {
        {"testsrc2", "", 320, 240, 35.0},
        {"smptehdbars", "", 352, 288, 35.0},
        // camera-like detail: a fractal rendered small and scaled up
        {"mandelbrot", "scale=iw*2:ih*2", 352, 288, 35.0},
        {"mandelbrot", "scale=iw*2:ih*2", 77, 45, 35.0},
    };
    for (const auto& c : cases) {
        Yuv src = test::make_source(c.source, c.w, c.h, c.filter);
        ASSERT_EQ(src.width, c.w) << c.source;
        std::string name = path(std::string(c.source) + std::to_string(c.w) + ".jpg");
        EXPECT_EQ(snapshot_from_planes(name.c_str(), 1, src.y.data(), src.u.data(), src.v.data(),
                                       src.pitch, c.w, c.h),
                  0);
        double p = decoded_psnr(name, src, name + ".ppm");
        EXPECT_GE(p, c.min_psnr) << c.source << " " << c.w << "x" << c.h;
    }
}

TEST_F(Snapshot, JpegMatchesLibjpegTurboQualityAndSize) {
    // The same samples through libjpeg-turbo at the same quality and
    // sampling: decoded with libjpeg, ours is as close to the source (within
    // 0.2 dB) and about as large.
    struct Case {
        const char* source;
        const char* filter;
        int w, h;
    } cases[] = {
        {"testsrc2", "", 640, 360},
        {"smptehdbars", "", 352, 288},
        {"mandelbrot", "scale=iw*2:ih*2", 640, 480},
        {"mandelbrot", "scale=iw*2:ih*2", 77, 45},
        // a flat picture: almost every block codes DC and end-of-block only
        {"color", "drawbox=c=0x336699:t=fill", 128, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.w << "x" << c.h);
        Yuv src = test::make_source(c.source, c.w, c.h, c.filter);
        ASSERT_EQ(src.width, c.w);
        std::vector<uint8_t> ours;
        ASSERT_TRUE(
            jpeg_encode(src.y.data(), src.u.data(), src.v.data(), src.pitch, c.w, c.h, &ours));
        std::vector<uint8_t> ref = turbo_encode(src);
        test::Rgb a = libjpeg_decode(ours), b = libjpeg_decode(ref);
        ASSERT_EQ(a.width, c.w);
        ASSERT_EQ(a.height, c.h);
        ASSERT_EQ(b.width, c.w);
        const std::vector<uint8_t> truth = jfif_reference(src);
        const double p_ours = test::psnr(a.px, truth), p_ref = test::psnr(b.px, truth);
        EXPECT_GE(p_ours, 35.0);
        EXPECT_GE(p_ours, p_ref - 0.2) << "libjpeg-turbo " << p_ref;
        EXPECT_LE(double(ours.size()), double(ref.size()) * 1.03 + 64);
    }
}

TEST_F(Snapshot, JpegLargerThanItsBufferIsWrittenWhole) {
    // Noise defeats compression: this file is well over 2 MiB.
    const int w = 1600, h = 1200;
    Yuv p;
    p.width = w;
    p.height = h;
    p.pitch = w;
    uint32_t s = 12345;
    auto rnd = [&s] {
        s = s * 1103515245u + 12345u;
        return uint8_t(s >> 16);
    };
    p.y.resize(size_t(w) * h);
    p.u.resize(size_t(w / 2) * (h / 2));
    p.v.resize(p.u.size());
    for (auto& b : p.y) b = rnd();
    for (auto& b : p.u) b = rnd();
    for (auto& b : p.v) b = rnd();
    std::string name = path("noise.jpg");
    ASSERT_EQ(snapshot_from_planes(name.c_str(), 1, p.y.data(), p.u.data(), p.v.data(), w, w, h),
              0);
    auto data = test::read_file(name);
    ASSERT_GT(data.size(), kJpegBufferSize);
    EXPECT_EQ(data[data.size() - 1], 0xD9);
    EXPECT_EQ(test::run("djpeg -pnm -outfile " + name + ".ppm " + name), 0);
    EXPECT_EQ(test::read_ppm(name + ".ppm").width, w);
}

TEST_F(Snapshot, FailuresLeaveNoFile) {
    Yuv src = test::make_source("testsrc2", 32, 16);
    ASSERT_EQ(src.width, 32);
    const uint8_t *y = src.y.data(), *u = src.u.data(), *v = src.v.data();
    // A folder that does not exist cannot take the file: the system's reason comes back.
    std::string bad = path("missing/shot.bmp");
    EXPECT_EQ(snapshot_from_planes(bad.c_str(), 0, y, u, v, src.pitch, 32, 16), ENOENT);
    EXPECT_EQ(snapshot_from_planes(bad.c_str(), 1, y, u, v, src.pitch, 32, 16), ENOENT);
    EXPECT_TRUE(no_temporary("shot.bmp"));
    // An unknown type writes nothing and reports success.
    std::string other = path("other.bin");
    EXPECT_EQ(snapshot_from_planes(other.c_str(), 2, y, u, v, src.pitch, 32, 16), 0);
    EXPECT_FALSE(test::exists(other));
    // A packed picture shorter than the size: written, the missing rows black.
    std::vector<uint8_t> half(32 * 8 * 4, 0x7F);
    CPicture pic;
    ASSERT_TRUE(pic.PrepareBmpPacked(half.data(), half.size(), 32, 16));
    ASSERT_EQ(pic.Write(path("half.bmp").c_str()), 0);
    auto bmp = test::read_file(path("half.bmp"));
    ASSERT_EQ(bmp.size(), 54u + 32 * 16 * 4);
    EXPECT_EQ(bmp[54], 0);                 // bottom row first: black
    EXPECT_EQ(bmp[bmp.size() - 1], 0x7F);  // top row: the picture
}

}  // namespace
}  // namespace glimra
