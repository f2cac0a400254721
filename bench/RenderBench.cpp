// The draw pass against the floor it stands on: bare SDL_RenderGeometry calls over the vertices the pass
// prepared, into the same 1280x720 frame, with the same textures (one call per texture run). Two scenes:
// the sample's dress-up page, built by the sample's own page code, and a full particle effect (16 383
// quads, one call). Each run builds its own scene; "allocs/frame" counts the pass's allocations after its
// first frame (this program replaces operator new to count them).
#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/media/Material.h"
#include "engine/media/Texture2D.h"
#include "engine/render/OffscreenFrame.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiElement.h"
#include "runtime/kit/particles/Particle2D.h"
#include "runtime/kit/particles/Particle2DUGUI.h"
#include "samples/dressup/logic/Wardrobe.h"
#include "tests/common/CountingAllocator.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

engine::EngineSettings Settings() {
    engine::EngineSettings s;
    s.virtualTime = true;
    s.app.screenWidth = 1280;
    s.app.screenHeight = 720;
    s.workerThreads = 1;
    return s;
}

engine::SceneObject& FullScreenCanvas(const char* name) {
    auto* canvas = engine::SceneObject::Create(name);
    canvas->AddComponent<engine::Canvas>();
    auto& rt = engine::RequireRectTransform(*canvas);
    rt.SetAnchorMin({0, 0});
    rt.SetAnchorMax({1, 1});
    rt.SetSizeDelta({0, 0});
    rt.SetAnchoredPosition({0, 0});
    return *canvas;
}

struct ParticleScene {
    engine::Engine eng{Settings()};
    engine::OffscreenFrame frame{1280, 720};

    ParticleScene() {
        auto texture = std::make_shared<engine::Texture2D>(8, 8);
        texture->SetPixels32(std::vector<engine::Color32>(64, engine::Color32{255, 255, 255, 255}));
        auto material = std::make_shared<engine::Material>();
        material->SetMainTexture(texture);
        auto* o = engine::SceneObject::Create("Effect", &FullScreenCanvas("Canvas"));
        o->SetActive(false);
        auto* fx = o->AddComponent<resident::Particle2DUGUI>();
        fx->configValues->maxParticles = resident::Particle2D::MAX_NUM_PARTICLES;
        fx->configValues->startSize = 8;
        fx->configValues->endSize = 4;
        fx->SetMaterial(material);
        o->SetActive(true);
        eng.RunFrame();
        fx->Emitter()->Populate(resident::Particle2D::MAX_NUM_PARTICLES);
        eng.RunFrame(); // writes the mesh; from here on the particles stand still
        frame.Render();
    }
};

// The next page as its template and the sample's page code make it (version 2: four items).
struct PageScene {
    engine::Engine eng{Settings()};
    engine::OffscreenFrame frame{1280, 720};

    PageScene() {
        engine::SceneObject& page = FullScreenCanvas("NextPage");
        page.AddComponent<engine::GraphicRaycaster>();
        auto* background = engine::SceneObject::Create("Background", &page);
        auto& rt = engine::RequireRectTransform(*background);
        rt.SetAnchorMin({0, 0});
        rt.SetAnchorMax({1, 1});
        rt.SetSizeDelta({0, 0});
        rt.SetAnchoredPosition({0, 0});
        background->AddComponent<engine::Image>();
        auto* title = engine::SceneObject::Create("Title", &page);
        engine::RequireRectTransform(*title).SetSizeDelta({600, 80});
        engine::RequireRectTransform(*title).SetAnchoredPosition({0, 200});
        auto* text = title->AddComponent<engine::Text>();
        text->SetText("Dress-up time!");
        text->SetFontSize(48);
        dressup::BuildPage(page, {{0.62f, 0.82f, 1, 1}, {0.95f, 0.98f, 1, 1}, {"hat", "scarf", "shoes", "crown"}});
        eng.RunFrames(2);
        frame.Render();
    }
};

// Each run builds its scene: one engine runs at a time, and the draw pass draws the running one's, so scenes
// kept across runs would draw the last one built whatever the order the runs come in.
template <class Scene> void DrawPass(benchmark::State& state) {
    Scene scene;
    long frames = 0;
    const long before = testing_support::Allocations();
    for (auto _ : state) {
        scene.frame.Render();
        ++frames;
    }
    const long allocations = testing_support::Allocations() - before; // before the counters' own
    state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
    state.counters["triangles"] = static_cast<double>(scene.frame.drawList().triangleCount());
}

template <class Scene> void BareRenderGeometry(benchmark::State& state) {
    Scene scene;
    const engine::DrawList& list = scene.frame.drawList();
    engine::Renderer& renderer = scene.frame.renderer();
    std::vector<SDL_Texture*> textures;
    for (const engine::DrawBatch& batch : list.batches())
        textures.push_back(renderer.TextureFor(batch.texture));
    const auto* vertices = reinterpret_cast<const SDL_Vertex*>(list.vertices().data());
    const int count = static_cast<int>(list.vertices().size());
    for (auto _ : state) {
        renderer.Clear({0, 0, 0, 255});
        for (std::size_t i = 0; i < textures.size(); ++i) {
            const engine::DrawBatch& batch = list.batches()[i];
            SDL_RenderGeometry(renderer.sdl(), textures[i], vertices, count, list.indices().data() + batch.firstIndex,
                               static_cast<int>(batch.indexCount));
        }
        SDL_RenderPresent(renderer.sdl());
    }
    state.counters["triangles"] = static_cast<double>(list.triangleCount());
    state.counters["calls"] = static_cast<double>(textures.size());
}

} // namespace

BENCHMARK(DrawPass<PageScene>)->Name("DrawPass/page")->Unit(benchmark::kMillisecond);
BENCHMARK(BareRenderGeometry<PageScene>)->Name("BareRenderGeometry/page")->Unit(benchmark::kMillisecond);
BENCHMARK(DrawPass<ParticleScene>)->Name("DrawPass/particles")->Unit(benchmark::kMillisecond);
BENCHMARK(BareRenderGeometry<ParticleScene>)->Name("BareRenderGeometry/particles")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
