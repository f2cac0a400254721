#pragma once
// Position, rotation and scale of a scene object relative to its parent. The hierarchy itself lives on
// SceneObject; Transform forwards the common hierarchy calls to it.
#include "engine/core/Component.h"
#include "engine/core/Math.h"

#include <string_view>

namespace engine {

class Transform : public Component {
public:
    Vector3 localPosition() const { return localPosition_; }
    Quaternion localRotation() const { return localRotation_; }
    Vector3 localScale() const { return localScale_; }
    void SetLocalPosition(Vector3 p) { localPosition_ = p; }
    void SetLocalRotation(Quaternion r) { localRotation_ = r; }
    void SetLocalScale(Vector3 s) { localScale_ = s; }

    Vector3 position() const;
    Quaternion rotation() const;
    Vector3 lossyScale() const;
    void SetPosition(Vector3 world);
    void SetRotation(Quaternion world);

    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;

    Transform* parent() const;
    void SetParent(Transform* parent, bool worldPositionStays = true);
    std::size_t childCount() const;
    Transform* GetChild(std::size_t index) const;
    Transform* Find(std::string_view path) const;

private:
    friend class SceneObject;
    Vector3 localPosition_{};
    Quaternion localRotation_{};
    Vector3 localScale_{1, 1, 1};
};

} // namespace engine
