/*
 * Changes one axis of a transform's vector by reading the whole vector, replacing a single
 * component in a copy and writing the whole vector back. Each setter goes through the engine's own
 * getter and setter pair and differs only in that pair and in the member pointer it passes to
 * With. Nothing is stored here, so two calls in a row on different axes add up, the second reading
 * what the first wrote.
 */
#include "runtime/platform/TransformEx.h"

namespace resident {
namespace {

// The vector with one component replaced.
template <class V> V With(V v, float V::*component, float value) {
    // v is a by-value copy, so the change reaches the transform only through the setter that
    // receives the result. With &Vector2::x and 300, (120, 40) becomes (300, 40).
    v.*component = value;
    return v;
}

using engine::Vector2;
using engine::Vector3;

} // namespace

void TransformEx::SetAnchoredPosX(engine::RectTransform& t, float newX) {
    t.SetAnchoredPosition(With(t.anchoredPosition(), &Vector2::x, newX));
}
void TransformEx::SetAnchoredPosY(engine::RectTransform& t, float newY) {
    t.SetAnchoredPosition(With(t.anchoredPosition(), &Vector2::y, newY));
}
void TransformEx::SetWidth(engine::RectTransform& t, float newX) {
    t.SetSizeDelta(With(t.sizeDelta(), &Vector2::x, newX));
}
void TransformEx::SetHeight(engine::RectTransform& t, float newY) {
    t.SetSizeDelta(With(t.sizeDelta(), &Vector2::y, newY));
}

void TransformEx::SetPosX(engine::Transform& t, float newX) {
    t.SetPosition(With(t.position(), &Vector3::x, newX));
}
void TransformEx::SetPosY(engine::Transform& t, float newY) {
    t.SetPosition(With(t.position(), &Vector3::y, newY));
}
void TransformEx::SetPosZ(engine::Transform& t, float newZ) {
    t.SetPosition(With(t.position(), &Vector3::z, newZ));
}

void TransformEx::SetLocalPosX(engine::Transform& t, float newX) {
    t.SetLocalPosition(With(t.localPosition(), &Vector3::x, newX));
}
void TransformEx::SetLocalPosY(engine::Transform& t, float newY) {
    t.SetLocalPosition(With(t.localPosition(), &Vector3::y, newY));
}
void TransformEx::SetLocalPosZ(engine::Transform& t, float newZ) {
    t.SetLocalPosition(With(t.localPosition(), &Vector3::z, newZ));
}

void TransformEx::SetLocalScaleX(engine::Transform& t, float newX) {
    t.SetLocalScale(With(t.localScale(), &Vector3::x, newX));
}
void TransformEx::SetLocalScaleY(engine::Transform& t, float newY) {
    t.SetLocalScale(With(t.localScale(), &Vector3::y, newY));
}
void TransformEx::SetLocalScaleZ(engine::Transform& t, float newZ) {
    t.SetLocalScale(With(t.localScale(), &Vector3::z, newZ));
}

} // namespace resident
