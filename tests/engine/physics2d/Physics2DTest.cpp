/*
 * Places colliders in a scene, runs point, circle and box queries over them and compares the hits
 * by count, by name or by order. The geometry is covered by one table whose rows each build an
 * object, query it and destroy it; the other tests cover parent transforms, layer masks, depth
 * bands, the overloads that fill a caller's array, and what enabling, activation and destruction
 * do to the set of colliders. The queries are static calls without a scene argument, so whatever a
 * test has placed and not removed takes part in its later queries.
 */
#include "engine/physics2d/Physics2D.h"

#include "engine/core/SceneObject.h"
#include "tests/common/EngineFixture.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

using namespace engine;
using testing_support::EngineTest;

namespace {

class Physics2DTest : public EngineTest {
protected:
    // The transform is complete before the caller adds a collider. The angle is in degrees about
    // the z axis, the one rotation that keeps a shape in the query plane.
    SceneObject* Place(const std::string& name, Vector3 position, float angle = 0, Vector3 scale = {1, 1, 1}) {
        auto* object = SceneObject::Create(name);
        object->transform().SetLocalPosition(position);
        object->transform().SetLocalRotation(Quaternion::Euler(0, 0, angle));
        object->transform().SetLocalScale(scale);
        return object;
    }
    // The layer is set after the component is added, so a collider that already exists must take
    // the change. The size stays at its default, a 1 by 1 square centred on the object.
    BoxCollider2D* Box(const std::string& name, Vector3 position = {}, int layer = 0) {
        auto* box = Place(name, position)->AddComponent<BoxCollider2D>();
        box->SetLayer(layer);
        return box;
    }
    // Keeps the order of the hits, so comparing the result with a list of names checks the order
    // as well as the membership.
    static std::vector<std::string> Names(const std::vector<Collider2D*>& hits) {
        std::vector<std::string> names;
        for (auto* c : hits)
            names.push_back(c->gameObject().name());
        return names;
    }
};

// One row of the geometry table. The collider and the query are stored as functions because
// neither can run while the table is being built: the object does not exist yet, and a query made
// then would find an empty scene.
struct ShapeCase {
    const char* what;
    std::function<void(SceneObject&)> collider; // adds the collider to an object placed by `place`
    Vector3 position;
    float angle;
    Vector3 scale;
    std::function<std::vector<Collider2D*>()> query;
    bool hit;
};

// The closure copies its arguments, since it runs after this call has returned and the parameters
// are gone. The same holds for the other builders below.
auto BoxOf(Vector2 size, Vector2 offset = {}) {
    return [=](SceneObject& o) {
        auto* b = o.AddComponent<BoxCollider2D>();
        b->SetSize(size);
        b->offset = offset;
    };
}
auto CircleOf(float radius) {
    return [=](SceneObject& o) { o.AddComponent<CircleCollider2D>()->radius = radius; };
}
// The points are assigned after the component is added, so the query has to see the shape as it is
// now and not as it was when the collider was created.
auto PolygonOf(std::vector<Vector2> points) {
    return [=](SceneObject& o) { o.AddComponent<PolygonCollider2D>()->points = points; };
}
// Passes no filter, so these rows depend on the default accepting layer 0 and depth 0, where the
// table's objects are.
auto PointQuery(float x, float y) {
    return [=] { return Physics2D::OverlapPoint({x, y}); };
}
auto CircleQuery(float x, float y, float r) {
    return [=] { return Physics2D::OverlapCircle({x, y}, r); };
}
// Width and height are full sizes, not half extents: a box of width 1 centred at x 1.15 starts at
// 0.65. The angle is in degrees.
auto BoxQuery(float x, float y, float w, float h, float angle) {
    return [=] { return Physics2D::OverlapBox({x, y}, {w, h}, angle); };
}

const std::vector<Vector2> kL{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}; // concave: the notch is (1..2, 1..2)
const std::vector<Vector2> kTriangle{{0, 0}, {1, 0}, {0, 1}};

// Each row expects one hit or none, so a collider reported twice fails as surely as one that is
// missed.
TEST_F(Physics2DTest, QueriesAgainstRotatedScaledAndOffsetShapes) {
    const Vector3 one{1, 1, 1};
    // Distances in the rows without a note work out like this. The circle at x 1.2 with radius
    // 0.75 reaches back to 0.45, inside the box side at 0.5. In the notch, (1.6, 1.6) lies 0.6
    // from the edges x = 1 and y = 1, so radius 0.3 misses and 0.65 touches. The containment rows
    // have no crossing edges, so an edge test alone would miss them. A polygon of two points has
    // no area and is not found even by a circle centred on its segment.
    const std::vector<ShapeCase> cases = {
        // A 2 by 1 box turned 90 degrees covers x 9.5..10.5, y -1..1.
        {"rotated box, inside", BoxOf({2, 1}), {10, 0, 0}, 90, one, PointQuery(10, 0.9f), true},
        {"rotated box, outside", BoxOf({2, 1}), {10, 0, 0}, 90, one, PointQuery(10.9f, 0), false},
        // Scale (2, 3) stretches a unit box to -1..1 by -1.5..1.5.
        {"scaled box, corner", BoxOf({1, 1}), {}, 0, {2, 3, 1}, PointQuery(0.9f, 1.4f), true},
        {"scaled box, beyond x", BoxOf({1, 1}), {}, 0, {2, 3, 1}, PointQuery(1.1f, 0), false},
        // The offset (1, 0) is scaled by 2 and turned 90 degrees: the box sits at (0, 2), 2 by 2.
        {"offset box, moved", BoxOf({1, 1}, {1, 0}), {}, 90, {2, 2, 1}, PointQuery(0, 2.9f), true},
        {"offset box, not where unturned", BoxOf({1, 1}, {1, 0}), {}, 90, {2, 2, 1}, PointQuery(2, 0), false},
        {"box edge counts", BoxOf({1, 1}), {}, 0, one, PointQuery(0.5f, 0.5f), true},
        // A radius scales by the larger axis: 0.5 * 3.
        {"stretched circle, inside", CircleOf(0.5f), {}, 0, {1, 3, 1}, PointQuery(0, 1.4f), true},
        {"stretched circle, outside", CircleOf(0.5f), {}, 0, {1, 3, 1}, PointQuery(0, 1.6f), false},
        {"circle query near a box side", BoxOf({1, 1}), {}, 0, one, CircleQuery(1.2f, 0, 0.75f), true},
        // The corner is 0.707 away: a bounding-box test would wrongly report it.
        {"circle query off a box corner", BoxOf({1, 1}), {}, 0, one, CircleQuery(1, 1, 0.6f), false},
        {"circle query, circles apart", CircleOf(1), {3, 0, 0}, 0, one, CircleQuery(0, 0, 1.9f), false},
        {"circle query, circles overlap", CircleOf(1), {3, 0, 0}, 0, one, CircleQuery(0, 0, 2.1f), true},
        // Axis aligned the query box starts at x 0.65; turned 45 degrees its corner reaches x 0.44.
        {"box query, unturned", BoxOf({1, 1}), {}, 0, one, BoxQuery(1.15f, 0, 1, 1, 0), false},
        {"box query, turned", BoxOf({1, 1}), {}, 0, one, BoxQuery(1.15f, 0, 1, 1, 45), true},
        {"box query around a circle", CircleOf(0.5f), {}, 0, one, BoxQuery(0, 0, 10, 10, 30), true},
        {"box query off a circle", CircleOf(0.5f), {2, 0, 0}, 0, one, BoxQuery(0, 0, 2, 2, 0), false},
        {"concave polygon, arm", PolygonOf(kL), {}, 0, one, PointQuery(1.5f, 0.5f), true},
        {"concave polygon, notch", PolygonOf(kL), {}, 0, one, PointQuery(1.5f, 1.5f), false},
        {"concave polygon, circle in notch", PolygonOf(kL), {}, 0, one, CircleQuery(1.6f, 1.6f, 0.3f), false},
        {"concave polygon, circle reaching an edge", PolygonOf(kL), {}, 0, one, CircleQuery(1.6f, 1.6f, 0.65f), true},
        // Turned 180 degrees and scaled 2 the triangle is (0,0), (-2,0), (0,-2).
        {"turned polygon, inside", PolygonOf(kTriangle), {}, 180, {2, 2, 1}, PointQuery(-0.5f, -0.5f), true},
        {"turned polygon, old place", PolygonOf(kTriangle), {}, 180, {2, 2, 1}, PointQuery(0.5f, 0.2f), false},
        {"polygon wholly inside a query box", PolygonOf(kTriangle), {}, 0, one, BoxQuery(0, 0, 5, 5, 10), true},
        {"query box wholly inside a polygon", PolygonOf(kL), {}, 0, {10, 10, 1}, BoxQuery(5, 5, 1, 1, 20), true},
        {"query circle wholly inside a polygon", PolygonOf(kL), {}, 0, {10, 10, 1}, CircleQuery(5, 5, 1), true},
        {"polygon of two points", PolygonOf({{0, 0}, {1, 1}}), {}, 0, one, CircleQuery(0.5f, 0.5f, 1), false},
    };
    // Immediate destruction removes the object without a frame having to run, so the next row
    // starts with an empty scene.
    for (const auto& c : cases) {
        // All rows share one expectation, so the trace is what names the failing row.
        SCOPED_TRACE(c.what);
        auto* object = Place(c.what, c.position, c.angle, c.scale);
        c.collider(*object);
        EXPECT_EQ(c.query().size(), c.hit ? 1u : 0u);
        Object::DestroyImmediate(object);
    }
}

// The child's local x of 1 is doubled by the parent's scale and added to 5, which gives 7, and its
// unit box grows to cover x 6..8, y -1..1. After the turn the offset (2, 0) becomes (0, 2) and the
// box covers x 4..6, y 1..3. No frame runs between the turn and the next queries, so a shape
// cached from the earlier position would fail here.
TEST_F(Physics2DTest, ShapeFollowsParentTransform) {
    auto* parent = Place("Parent", {5, 0, 0}, 0, {2, 2, 1});
    auto* child = SceneObject::Create("Child", parent);
    child->transform().SetLocalPosition({1, 0, 0});
    child->AddComponent<BoxCollider2D>();
    EXPECT_EQ(Physics2D::OverlapPoint({7.9f, 0}).size(), 1u); // centre (7, 0), 2 by 2
    EXPECT_EQ(Physics2D::OverlapPoint({6.1f, 0.9f}).size(), 1u);
    EXPECT_EQ(Physics2D::OverlapPoint({5.9f, 0}).size(), 0u);
    parent->transform().SetLocalRotation(Quaternion::Euler(0, 0, 90)); // the child swings to (5, 2)
    EXPECT_EQ(Physics2D::OverlapPoint({7, 0}).size(), 0u);
    EXPECT_EQ(Physics2D::OverlapPoint({5, 2.9f}).size(), 1u);
}

// The three boxes share one spot and one depth, so the mask alone decides which are found. Layer
// 31 is the highest that SetLayer accepts.
TEST_F(Physics2DTest, LayerMaskSelectsLayers) {
    Box("Zero", {}, 0);
    Box("Three", {}, 3);
    Box("Last", {}, 31);
    EXPECT_EQ(Names(Physics2D::OverlapPoint({0, 0}, {LayerBit(3)})), std::vector<std::string>{"Three"});
    EXPECT_EQ(Names(Physics2D::OverlapPoint({0, 0}, {LayerBit(31)})), std::vector<std::string>{"Last"});
    // At equal depth the hits come in the order of enabling, which is why Zero precedes Last.
    EXPECT_EQ(Names(Physics2D::OverlapPoint({0, 0}, {LayerBit(0) | LayerBit(31)})),
              (std::vector<std::string>{"Zero", "Last"}));
    EXPECT_TRUE(Physics2D::OverlapPoint({0, 0}, {0}).empty()); // the empty mask finds nothing
    EXPECT_EQ(Physics2D::OverlapCircle({0, 0}, 1, {kAllLayers}).size(), 3u);

    auto* zero = SceneObject::Find("Zero")->GetComponent<BoxCollider2D>();
    zero->SetLayer(32); // refused, with a line
    // The old layer is kept; clamping would have given 31. Wrapping 32 round to 0 would look the
    // same as a refusal here, so the log line below is needed to tell them apart.
    EXPECT_EQ(zero->layer(), 0);
    EXPECT_TRUE(log_.Contains("layer 32 is outside 0 to 31"));
}

// The boxes are created at depths 5, -5, 0 and 0, so the nearest-first order in the results can't
// come from the order of creation. The bands -5..5 and 5..100 have boxes exactly on their ends,
// which must count.
TEST_F(Physics2DTest, DepthBandIncludesItsEndsAndOrdersByDepth) {
    Box("Far", {0, 0, 5});
    Box("Near", {0, 0, -5});
    Box("Middle", {0, 0, 0});
    Box("MiddleToo", {0, 0, 0});
    EXPECT_EQ(Names(Physics2D::OverlapPoint({0, 0}, {kAllLayers, -1, 1})),
              (std::vector<std::string>{"Middle", "MiddleToo"}));
    EXPECT_EQ(Names(Physics2D::OverlapBox({0, 0}, {1, 1}, 0, {kAllLayers, -5, 5})),
              (std::vector<std::string>{"Near", "Middle", "MiddleToo", "Far"}));
    EXPECT_EQ(Names(Physics2D::OverlapCircle({0, 0}, 1, {kAllLayers, 5, 100})), std::vector<std::string>{"Far"});
    // A band whose minimum lies above its maximum holds no depth. Swapping the ends would give
    // -1..1 and find both middle boxes.
    EXPECT_TRUE(Physics2D::OverlapPoint({0, 0}, {kAllLayers, 1, -1}).empty());

    // Equal depths keep the order of first enabling, also across a disable and enable.
    auto* middle = SceneObject::Find("Middle")->GetComponent<BoxCollider2D>();
    // If enabling again put the collider at the end of the list, MiddleToo would come first below.
    middle->SetEnabled(false);
    middle->SetEnabled(true);
    EXPECT_EQ(Names(Physics2D::OverlapPoint({0, 0}, {kAllLayers, 0, 0})),
              (std::vector<std::string>{"Middle", "MiddleToo"}));
}

// The boxes are created at depths 4, 2, 0, 3, 1. A short array must therefore receive the three
// lowest depths, Z0 to Z2, and not the first three colliders that a search in creation order
// meets.
TEST_F(Physics2DTest, FillingFormKeepsTheFirstResultsAndNeverWritesPastTheArray) {
    for (float z : {4.0f, 2.0f, 0.0f, 3.0f, 1.0f})
        Box("Z" + std::to_string(static_cast<int>(z)), {0, 0, z});
    auto all = Physics2D::OverlapPoint({0, 0});
    ASSERT_EQ(Names(all), (std::vector<std::string>{"Z0", "Z1", "Z2", "Z3", "Z4"}));

    // A real collider far from the queries serves as the marker. It differs from every hit and
    // from null, so a slot that still holds it has been neither filled nor cleared.
    Collider2D* sentinel = Box("Elsewhere", {100, 100, 0});
    std::array<Collider2D*, 6> storage;
    storage.fill(sentinel);
    // The span covers three of the six slots, so a write past its end lands in storage[3], where
    // the marker shows it.
    std::span<Collider2D*> three(storage.data(), 3);
    // The return value is the number of entries written, 3, not the 5 colliders that match.
    EXPECT_EQ(Physics2D::OverlapPoint({0, 0}, three), 3u);
    EXPECT_EQ(storage[0], all[0]);
    EXPECT_EQ(storage[1], all[1]);
    EXPECT_EQ(storage[2], all[2]);
    EXPECT_EQ(storage[3], sentinel);

    storage.fill(sentinel);
    // An empty span is allowed: the result is 0 and nothing is written.
    EXPECT_EQ(Physics2D::OverlapCircle({0, 0}, 0.1f, std::span<Collider2D*>(storage.data(), 0)), 0u);
    EXPECT_EQ(storage[0], sentinel);

    storage.fill(sentinel);
    // Five hits go into six slots. The spare slot keeps its marker, so callers must go by the
    // returned count and can't look for a null that ends the list.
    EXPECT_EQ(Physics2D::OverlapBox({0, 0}, {1, 1}, 30, storage), 5u);
    EXPECT_EQ(std::vector<Collider2D*>(storage.begin(), storage.begin() + 5), all);
    EXPECT_EQ(storage[5], sentinel);

    // The band 2.5..10 leaves Z3 and Z4, and the single slot receives the one with the lower
    // depth.
    std::array<Collider2D*, 1> one{};
    EXPECT_EQ(Physics2D::OverlapPoint({0, 0}, one, {kAllLayers, 2.5f, 10}), 1u);
    EXPECT_EQ(one[0]->gameObject().name(), "Z3");
    EXPECT_EQ(Physics2D::OverlapPoint({9, 9}, one), 0u);
}

// Checks both the query results and the world's own list, because a collider that queries skip may
// still be registered.
TEST_F(Physics2DTest, DisabledInactiveAndDestroyedCollidersAreNeverFound) {
    auto* box = Box("Box");
    auto* parent = SceneObject::Create("Parent");
    auto* child = SceneObject::Create("Child", parent);
    child->AddComponent<CircleCollider2D>();
    auto& world = eng().Extension<Physics2D>();
    ASSERT_EQ(Physics2D::OverlapPoint({0, 0}).size(), 2u);

    box->SetEnabled(false);
    EXPECT_EQ(Names(Physics2D::OverlapPoint({0, 0})), std::vector<std::string>{"Child"});
    box->SetEnabled(true);
    // The collider is on the child, so this shows that deactivating a parent reaches the
    // components below it.
    parent->SetActive(false);
    EXPECT_EQ(Names(Physics2D::OverlapPoint({0, 0})), std::vector<std::string>{"Box"});
    parent->SetActive(true);
    // Two entries again: switching off and on has neither lost a collider nor registered one
    // twice.
    EXPECT_EQ(world.colliders().size(), 2u);

    // Destruction waits for the end of the frame; until then the queries already skip them.
    Object::Destroy(box);
    // The child goes with its parent, so its circle must disappear as well.
    Object::Destroy(parent);
    EXPECT_TRUE(Physics2D::OverlapPoint({0, 0}).empty());
    // The filling form is checked separately, as it must skip doomed colliders before it counts
    // them.
    std::array<Collider2D*, 2> found{};
    EXPECT_EQ(Physics2D::OverlapCircle({0, 0}, 1, found), 0u);
    eng().RunFrame();
    EXPECT_TRUE(world.colliders().empty());

    auto* late = Box("Late");
    // Two colliders on one object are separate hits: (0.1, 0.1) lies inside both the unit box and
    // the triangle.
    late->gameObject().AddComponent<PolygonCollider2D>()->points = kTriangle;
    EXPECT_EQ(Physics2D::OverlapPoint({0.1f, 0.1f}).size(), 2u);
    Object::DestroyImmediate(&late->gameObject());
    EXPECT_TRUE(world.colliders().empty());
    EXPECT_TRUE(Physics2D::OverlapPoint({0.1f, 0.1f}).empty());
}

// Adding the component to an inactive object must not register it; the later activation does,
// without a frame in between.
TEST_F(Physics2DTest, ColliderAddedToAnInactiveObjectRegistersOnActivation) {
    auto* object = SceneObject::Create("Later");
    object->SetActive(false);
    object->AddComponent<CircleCollider2D>();
    EXPECT_TRUE(Physics2D::OverlapPoint({0, 0}).empty());
    object->SetActive(true);
    EXPECT_EQ(Physics2D::OverlapPoint({0, 0}).size(), 1u);
}

} // namespace
