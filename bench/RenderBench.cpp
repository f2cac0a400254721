// The draw pass of a full particle effect (16 383 quads) against the floor it stands on: one bare
// SDL_RenderGeometry call over the vertices the pass prepared, into the same frame, with the same texture.
// Both run on one scene, one after the other; "allocs/frame" counts the pass's allocations after its first
// frame (this program replaces operator new to count them).
#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/media/Material.h"
#include "engine/media/Texture2D.h"
#include "engine/render/OffscreenFrame.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UiElement.h"
#include "runtime/kit/Particle2D.h"
#include "runtime/kit/Particle2DUGUI.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_allocations{0};

void* Allocate(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

struct Scene {
    engine::Engine eng{[] {
        engine::EngineSettings s;
        s.virtualTime = true;
        s.app.screenWidth = 1280;
        s.app.screenHeight = 720;
        return s;
    }()};
    engine::OffscreenFrame frame{1280, 720};

    Scene() {
        auto texture = std::make_shared<engine::Texture2D>(8, 8);
        texture->SetPixels32(std::vector<engine::Color32>(64, engine::Color32{255, 255, 255, 255}));
        auto material = std::make_shared<engine::Material>();
        material->SetMainTexture(texture);
        auto* canvas = engine::SceneObject::Create("Canvas");
        canvas->AddComponent<engine::Canvas>();
        auto& rt = engine::RequireRectTransform(*canvas);
        rt.SetAnchorMin({0, 0});
        rt.SetAnchorMax({1, 1});
        rt.SetSizeDelta({0, 0});
        rt.SetAnchoredPosition({0, 0});
        auto* o = engine::SceneObject::Create("Effect", canvas);
        o->SetActive(false);
        auto* fx = o->AddComponent<resident::Particle2DUGUI>();
        fx->configValues->maxParticles = resident::Particle2D::MAX_NUM_PARTICLES;
        fx->configValues->startSize = 8;
        fx->configValues->endSize = 4;
        fx->prewarm = true;
        fx->SetMaterial(material);
        o->SetActive(true);
        eng.RunFrame();
        fx->Emitter()->Populate(resident::Particle2D::MAX_NUM_PARTICLES);
        eng.RunFrame(); // writes the mesh; from here on the particles stand still
        frame.Render();
    }
};

Scene& SharedScene() {
    static Scene scene;
    return scene;
}

void DrawPassParticles(benchmark::State& state) {
    Scene& scene = SharedScene();
    long frames = 0;
    const long before = g_allocations;
    for (auto _ : state) {
        scene.frame.Render();
        ++frames;
    }
    const long allocations = g_allocations - before; // before the counters' own
    state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
    state.counters["triangles"] = static_cast<double>(scene.frame.drawList().triangleCount());
}

void BareRenderGeometry(benchmark::State& state) {
    Scene& scene = SharedScene();
    const engine::DrawList& list = scene.frame.drawList();
    engine::Renderer& renderer = scene.frame.renderer();
    SDL_Texture* texture = renderer.TextureFor(list.batches()[0].texture);
    for (auto _ : state) {
        renderer.Clear({0, 0, 0, 255});
        SDL_RenderGeometry(renderer.sdl(), texture, reinterpret_cast<const SDL_Vertex*>(list.vertices().data()),
                           static_cast<int>(list.vertices().size()), list.indices().data(),
                           static_cast<int>(list.indices().size()));
        SDL_RenderPresent(renderer.sdl());
    }
    state.counters["triangles"] = static_cast<double>(list.triangleCount());
}

} // namespace

BENCHMARK(DrawPassParticles)->Unit(benchmark::kMillisecond);
BENCHMARK(BareRenderGeometry)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
