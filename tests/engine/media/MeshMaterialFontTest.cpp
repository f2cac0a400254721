/*
 * Checks meshes, colour conversion, materials and fonts through their public calls alone. The mesh
 * tests push per-vertex lists and triangle indices through both the Set and the Copy entry points
 * and expect one rule from both: a list has to match the current vertex count, and a change of
 * that count drops the dependent lists. The other tests stand on their own, and just the built-in
 * font lookup runs on the engine fixture.
 */
#include "engine/media/Font.h"
#include "engine/media/Material.h"
#include "engine/media/Mesh.h"
#include "engine/media/RenderTexture.h"
#include "engine/media/Texture2D.h"
#include "tests/common/EngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace engine;

namespace {

TEST(MeshTest, KeepsPerVertexListsInStepWithTheVertices) {
    Mesh mesh;
    mesh.SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    EXPECT_TRUE(mesh.SetUVs({{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_FALSE(mesh.SetColors({Color32{}, Color32{}})); // two colours for four vertices
    EXPECT_TRUE(mesh.SetTriangles({0, 1, 2, 2, 1, 3}));
    EXPECT_FALSE(mesh.SetTriangles({0, 1, 4})); // no vertex 4
    EXPECT_FALSE(mesh.SetTriangles({0, 1}));    // not a whole triangle
    EXPECT_FALSE(mesh.SetTriangles({0, -1, 2}));
    // The three refused calls leave the accepted list untouched: two triangles of three indices,
    // so 6.
    EXPECT_EQ(mesh.triangles().size(), 6u);

    mesh.SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 0}}); // same count: the rest stays
    EXPECT_EQ(mesh.uv().size(), 4u);
    // With three vertices left, index 3 and the fourth UV would refer to nothing, so both lists
    // are emptied rather than trimmed.
    mesh.SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    EXPECT_TRUE(mesh.uv().empty());
    EXPECT_TRUE(mesh.triangles().empty());
}

TEST(MeshTest, CopyFormsReuseTheStorageAndFollowTheSameRules) {
    Mesh mesh;
    std::vector<Vector3> quad{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    mesh.CopyVertices(quad);
    const std::vector<Color32> colors(4, Color32{1, 2, 3, 4});
    EXPECT_TRUE(mesh.CopyColors(colors));
    EXPECT_FALSE(mesh.CopyUVs(std::vector<Vector2>(3)));
    // Taken after the first copy, so the comparison below tells an in-place rewrite from a new
    // allocation.
    const Vector3* storage = mesh.vertices().data();
    quad[3] = {5, 5, 0};
    mesh.CopyVertices(quad);
    EXPECT_EQ(mesh.vertices().data(), storage); // rewritten in place
    EXPECT_EQ(mesh.vertices()[3], (Vector3{5, 5, 0}));
    EXPECT_EQ(mesh.colors(), colors);
    quad.pop_back();
    mesh.CopyVertices(quad);
    EXPECT_TRUE(mesh.colors().empty());
}

TEST(ColorTest, EightBitChannelsAreClampedAndRounded) {
    // 0.5 * 255 = 127.5 rounds up to 128 and 0.2 * 255 gives 51, while 1.5 and -1 stop at the ends
    // of the range.
    EXPECT_EQ(ToColor32({0.5f, 1.5f, -1, 0.2f}), (Color32{128, 255, 0, 51}));
    // NaN fails ordered comparisons, so simple range checks could pass it on to the integer
    // conversion; it has to come out as 0.
    EXPECT_EQ(ToColor32({std::nanf(""), 1, 1, 1}), (Color32{0, 255, 255, 255}));
}

TEST(MaterialTest, NamedTexturePropertiesWithAMainTexture) {
    Material material;
    auto tex = std::make_shared<Texture2D>(2, 2);
    auto rt = std::make_shared<RenderTexture>(4, 4);
    material.SetMainTexture(tex);
    material.SetTexture("_MaskTex", rt);
    EXPECT_EQ(material.GetTexture("_MainTex"), tex);
    EXPECT_EQ(material.mainTexture(), tex);
    EXPECT_EQ(material.GetTexture("_MaskTex"), rt);
    EXPECT_EQ(material.GetTexture("_Other"), nullptr);
    material.SetTexture("_MaskTex", nullptr);
    EXPECT_EQ(material.GetTexture("_MaskTex"), nullptr);
}

TEST(FontTest, TakesFontFilesOnly) {
    std::vector<uint8_t> ttf{0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> otf{'O', 'T', 'T', 'O', 0, 0, 0, 0, 0, 0, 0, 0};
    auto font = Font::FromBytes(ttf, "chineseFont");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->name(), "chineseFont");
    EXPECT_EQ(font->data(), ttf);
    EXPECT_TRUE(Font::FromBytes(otf, "f"));
    // The leading bytes match the accepted buffer above, but four bytes are too few to be taken as
    // a font.
    EXPECT_FALSE(Font::FromBytes(std::vector<uint8_t>{'O', 'T', 'T', 'O'}, "short"));
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(Font::FromBytes(png, "png"));
}

class BuiltinFontTest : public testing_support::EngineTest {};

TEST_F(BuiltinFontTest, TheDefaultFontIsOneObjectPerEngine) {
    auto arial = Font::Builtin("Arial.ttf");
    ASSERT_TRUE(arial);
    EXPECT_EQ(arial->name(), "Arial.ttf");
    // Comparing shared pointers compares addresses, so an equal but separate font object would
    // fail here.
    EXPECT_EQ(Font::Builtin(kDefaultFontName), arial);
    EXPECT_EQ(Font::Builtin("Comic.ttf"), nullptr);
}

} // namespace
