#pragma once
// An object template loaded from a bundle or the built-in resources.
//
//   if (auto page = bundle->LoadAsset<engine::TemplateAsset>("NextPage")) page->Instantiate();
#include "engine/core/Template.h"
#include "engine/media/AssetObject.h"

#include <optional>

namespace engine {

class TemplateAsset final : public AssetObject {
public:
    TemplateAsset(std::string name, Template value) : AssetObject(std::move(name)), template_(std::move(value)) {}

    // The template; empty once the asset is destroyed.
    const std::optional<Template>& value() const { return template_; }
    // Builds an instance below parent (or as a root); null once the asset is destroyed.
    SceneObject* Instantiate(SceneObject* parent = nullptr) const {
        return template_ ? template_->Instantiate(parent) : nullptr;
    }

protected:
    void Release() override { template_.reset(); }

private:
    std::optional<Template> template_;
};

} // namespace engine
