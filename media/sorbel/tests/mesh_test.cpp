// Mesh geometry and texture mapping, without OpenGL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fisheye_mesh.h"

using sorbel::FisheyeMesh;
using sorbel::LensCircle;
using sorbel::MeshShape;

namespace {

struct Counts {
    MeshShape shape;
    int s;
};

TEST(FisheyeMesh, CountsFollowTheSegmentCountAndEveryIndexHasStorage) {
    const Counts cases[] = {{MeshShape::Bowl, 56},     {MeshShape::Cylinder, 52},
                            {MeshShape::Strip, 52},    {MeshShape::Bowl, 8},
                            {MeshShape::Cylinder, 16}, {MeshShape::Strip, 100}};
    for (const auto& c : cases) {
        FisheyeMesh m(c.shape, c.s);
        const int S = c.s, rows = S / 4 + 1;
        // Rings (rows) 0..S/4, S distinct vertices each, 4 indices per vertex;
        // the strip has no row beyond its last.
        const int indices = (c.shape == MeshShape::Strip ? rows - 1 : rows) * S * 4;
        EXPECT_EQ(int(m.indices().size()), indices) << S;
        EXPECT_EQ(m.DrawCount(false), c.shape == MeshShape::Strip ? indices : indices - S * 4);
        EXPECT_EQ(m.DrawCount(true), indices);
        const int top = *std::max_element(m.indices().begin(), m.indices().end());
        EXPECT_EQ(top, c.shape == MeshShape::Strip ? rows * S - 1 : (rows + 1) * S - 1) << S;
        EXPECT_GT(m.vertex_slots(), top) << S;
        EXPECT_TRUE(m.IndicesInBounds());
    }
    // The panorama's highest index (779 for S = 52) lies inside its storage.
    FisheyeMesh cylinder(MeshShape::Cylinder, 52);
    EXPECT_EQ(*std::max_element(cylinder.indices().begin(), cylinder.indices().end()), 779);
    EXPECT_GE(cylinder.vertex_slots(), 780);
    // Rebuilding a panorama object as the other shape keeps it in bounds.
    cylinder.Rebuild(MeshShape::Strip);
    EXPECT_TRUE(cylinder.IndicesInBounds());
    cylinder.Rebuild(MeshShape::Cylinder);
    EXPECT_TRUE(cylinder.IndicesInBounds());
}

const float* vertex(const FisheyeMesh& m, int i, int j) {
    return &m.vertices()[size_t(i * m.segments() + j) * FisheyeMesh::kFloatsPerVertex];
}

TEST(FisheyeMesh, BowlPositionsAndTextureCoordinates) {
    FisheyeMesh bowl(MeshShape::Bowl, 56);
    // Lens type 0 at 1280 x 960 with its default circle.
    bowl.SetLens(sorbel::default_circle(0, 1280, 960, 0, 0, 0));
    const float* pole = vertex(bowl, 0, 0);
    EXPECT_NEAR(pole[2], -1.0f, 1e-6);
    EXPECT_NEAR(pole[3], 0.5f, 1e-5);  // type 0 centres on (0.5, 0.5) with c = H / 2
    EXPECT_NEAR(pole[4], 0.5f, 1e-5);
    // Lens type 2 at 1280 x 960: the pole maps to (645 / 1280, 485 / 960).
    bowl.SetLens(LensCircle{2, 1280, 960, 645, 485, 448.5f});
    EXPECT_NEAR(vertex(bowl, 0, 0)[3], 0.50390625f, 1e-5);
    EXPECT_NEAR(vertex(bowl, 0, 0)[4], 0.50520833f, 1e-5);
    // A rim vertex at phi = 0 maps to u = cu + c / W, v = cv (type 3: own circle).
    bowl.SetLens(LensCircle{3, 800, 600, 410, 290, 250});
    const float* rim = vertex(bowl, 14, 0);
    EXPECT_NEAR(rim[2], 0.0f, 1e-5);
    EXPECT_NEAR(rim[3], 410.0f / 800 + 250.0f / 800, 1e-4);
    EXPECT_NEAR(rim[4], 290.0f / 600, 1e-4);
    // Every drawn vertex lies on the unit hemisphere.
    for (int i = 0; i <= 14; ++i)
        for (int j = 0; j < 56; ++j) {
            const float* v = vertex(bowl, i, j);
            EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f, 1e-4);
            EXPECT_LE(v[2], 1e-5);
        }
}

TEST(FisheyeMesh, PanoramaRowsRunFromTheCentreToTheCircle) {
    FisheyeMesh strip(MeshShape::Strip, 52);
    strip.SetLens(LensCircle{1, 1920, 1080, 0, 0, 0});
    const float* edge = vertex(strip, 13, 0);
    EXPECT_NEAR(edge[3], 0.5f + 520.0f / 1920, 1e-5);
    EXPECT_NEAR(edge[4], 0.5f, 1e-5);
    EXPECT_NEAR(edge[0], -1.0f, 1e-5);
    EXPECT_NEAR(edge[1], 1.0f, 1e-5);
    EXPECT_NEAR(vertex(strip, 0, 7)[3], 0.5f, 1e-6);  // row 0 is the centre
    // An offset of pi shows the opposite half at the same place.
    const float u0 = vertex(strip, 10, 5)[3], v0 = vertex(strip, 10, 5)[4];
    strip.MapTexture(3.1415926f);
    EXPECT_NEAR(vertex(strip, 10, 5)[3] - 0.5f, -(u0 - 0.5f), 1e-5);
    EXPECT_NEAR(vertex(strip, 10, 5)[4] - 0.5f, -(v0 - 0.5f), 1e-5);
}

struct DefaultCase {
    int type;
    float cx, cy, r;
};

TEST(FisheyeMesh, DefaultCircles) {
    const DefaultCase cases[] = {{0, 645, 485, 448.5f}, {1, 320, 240, 320}, {2, 320, 240, 270},
                                 {3, 320, 240, 320},    {4, 320, 240, 260}, {5, 320, 240, 230},
                                 {6, 320, 240, 280},    {7, 320, 240, 230}};
    for (const auto& c : cases) {
        const LensCircle l = sorbel::default_circle(c.type, 640, 480, 0, 0, 0);
        EXPECT_EQ(l.cx, c.cx) << c.type;
        EXPECT_EQ(l.cy, c.cy) << c.type;
        EXPECT_EQ(l.r, c.r) << c.type;
    }
    // A full record keeps its own circle.
    const LensCircle own = sorbel::default_circle(3, 640, 480, 300, 200, 150);
    EXPECT_EQ(own.r, 150);
    EXPECT_EQ(own.cx, 300);
}

}  // namespace
