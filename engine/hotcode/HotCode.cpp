#include "engine/hotcode/HotCode.h"

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Template.h"
#include "engine/hotcode/MetadataImage.h"
#include "engine/io/MemoryFile.h"

#include <dlfcn.h>

namespace engine {

// A loaded shared library, opened from an anonymous in-memory file; unloads with the object after taking
// its component types back out of the registry.
struct HotCode::Module {
    void* handle = nullptr;
    std::vector<std::string> types;
    ComponentRegistry* registry = nullptr;
    ~Module() {
        for (auto& t : types)
            registry->Unregister(t);
        if (handle)
            dlclose(handle);
    }
};

HotCode::HotCode(Engine& engine) : engine_(engine) {}

HotCode::~HotCode() {
    while (!modules_.empty())
        modules_.pop_back();
}

CodeTrust HotCode::Trust() const {
    return {key_, engine_.App().identifier(), minimumRelease_};
}

MetadataResult HotCode::RegisterMetadata(std::span<const std::uint8_t> image, std::span<const std::uint8_t> signature,
                                         MetadataMode) {
    if (!key_)
        return MetadataResult::NoKey;
    auto parsed = ReadMetadataImage(image);
    if (!parsed)
        return MetadataResult::Malformed;
    // A signature that names a role must name this image's library.
    if (!CheckCodeSignature(Trust(), "the metadata image", parsed->library, image, signature, nullptr))
        return MetadataResult::BadSignature;
    // Superset and consistent modes differ only in how the metadata is matched at run time; both register.
    if (!metadata_.emplace(parsed->library, std::move(parsed->payload)).second)
        return MetadataResult::AlreadyRegistered;
    return MetadataResult::Ok;
}

bool HotCode::LoadModule(std::span<const std::uint8_t> module, std::span<const std::uint8_t> signature,
                         std::string* error) {
    auto fail = [error](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    std::string refusal;
    const auto release = CheckModule(Trust(), module, signature, &refusal);
    if (!release)
        return fail(std::move(refusal));

    std::string failure;
    const auto file = MemoryFile::Create("HotLogic", module, &failure);
    if (!file)
        return fail(std::move(failure));
    // Once open, the loader's mapping keeps what it needs of the file.
    void* handle = dlopen(file->path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return fail(std::string("the module could not be loaded: ") + dlerror());

    auto m = std::make_unique<Module>();
    m->handle = handle;
    m->registry = &engine_.Components();
    auto entry = reinterpret_cast<void (*)(ComponentRegistry&)>(dlsym(handle, kEntryPoint));
    if (!entry)
        return fail(std::string("the module has no ") + kEntryPoint);

    // The module registers into a registry of its own first, so that every factory pointing into its code
    // is known and can be taken out before the code is unloaded.
    ComponentRegistry staged;
    entry(staged);
    m->types = m->registry->Adopt(std::move(staged));
    modules_.push_back(std::move(m));
    loadedRelease_ = release->number;
    return true;
}

} // namespace engine
