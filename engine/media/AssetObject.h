#pragma once
// The base of the objects assets are made of (textures, sprites, clips, fonts, materials, meshes, ...). They
// are shared objects: whoever holds a std::shared_ptr keeps the object, and the caches that hand them out
// decide when to let go. Destroy() frees what an asset holds at once, for every holder: a destroyed texture
// has no pixels, a destroyed clip no samples, and IsDestroyed() tells them so.
#include <string>

namespace engine {

class AssetObject {
public:
    AssetObject() = default;
    explicit AssetObject(std::string name) : name_(std::move(name)) {}
    AssetObject(const AssetObject&) = delete;
    AssetObject& operator=(const AssetObject&) = delete;
    virtual ~AssetObject() = default;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    void Destroy() {
        if (destroyed_)
            return;
        destroyed_ = true;
        Release();
    }
    bool IsDestroyed() const { return destroyed_; }

protected:
    // Frees the payload; called once, by Destroy.
    virtual void Release() = 0;

private:
    std::string name_;
    bool destroyed_ = false;
};

} // namespace engine
