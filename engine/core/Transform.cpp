/*
 * Converts between local and world space by recursing through the parents, with nothing cached, so
 * each query costs one step per ancestor. The world setters store only local values.
 */
#include "engine/core/Transform.h"

#include "engine/core/SceneObject.h"

namespace engine {

Transform* Transform::parent() const {
    SceneObject* p = gameObject().parent();
    return p ? &p->transform() : nullptr;
}

Vector3 Transform::TransformPoint(Vector3 local) const {
    // Scale, then rotate, then move: with scale 2, no rotation and position (1, 0, 0), the point
    // (3, 0, 0) becomes (7, 0, 0).
    Vector3 p = localRotation_ * Vector3::Scale(localScale_, local) + localPosition_;
    const Transform* up = parent();
    return up ? up->TransformPoint(p) : p;
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
    const Transform* up = parent();
    // The ancestors are undone first, from the root down, then this transform's steps in reverse
    // order: (7 - 1) / 2 = 3.
    Vector3 p = up ? up->InverseTransformPoint(world) : world;
    return Vector3::InverseScale(localRotation_.Inverse() * (p - localPosition_), localScale_);
}

Vector3 Transform::position() const {
    const Transform* up = parent();
    // The local position is already in the parent's space, so this object's own rotation and scale
    // do not apply.
    return up ? up->TransformPoint(localPosition_) : localPosition_;
}

void Transform::SetPosition(Vector3 world) {
    const Transform* up = parent();
    localPosition_ = up ? up->InverseTransformPoint(world) : world;
}

Quaternion Transform::rotation() const {
    const Transform* up = parent();
    return up ? up->rotation() * localRotation_ : localRotation_;
}

void Transform::SetRotation(Quaternion world) {
    const Transform* up = parent();
    // The inverse goes on the left to cancel the parent's rotation, which rotation() multiplies in
    // on that side.
    localRotation_ = up ? up->rotation().Inverse() * world : world;
}

Vector3 Transform::lossyScale() const {
    const Transform* up = parent();
    return up ? Vector3::Scale(up->lossyScale(), localScale_) : localScale_;
}

void Transform::SetParent(Transform* p, bool worldPositionStays) {
    gameObject().SetParent(p ? &p->gameObject() : nullptr, worldPositionStays);
}

std::size_t Transform::childCount() const {
    return gameObject().childCount();
}

Transform* Transform::GetChild(std::size_t index) const {
    SceneObject* c = gameObject().GetChild(index);
    return c ? &c->transform() : nullptr;
}

Transform* Transform::Find(std::string_view path) const {
    SceneObject* c = gameObject().FindChild(path);
    return c ? &c->transform() : nullptr;
}

} // namespace engine
