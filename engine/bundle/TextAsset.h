#pragma once
// A text or byte file loaded from a bundle or the built-in resources.
#include "engine/media/AssetObject.h"

#include <cstdint>
#include <span>
#include <string>

namespace engine {

class TextAsset final : public AssetObject {
public:
    TextAsset(std::string name, std::string content) : AssetObject(std::move(name)), content_(std::move(content)) {}

    const std::string& text() const { return content_; }
    std::span<const uint8_t> bytes() const {
        return {reinterpret_cast<const uint8_t*>(content_.data()), content_.size()};
    }

protected:
    void Release() override { content_ = {}; }

private:
    std::string content_;
};

} // namespace engine
