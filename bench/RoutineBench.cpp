// Cost of resuming frame-stepped routines, against calling the same number of std::functions in a loop, and
// of starting many routines on one behaviour.
//
//   build/ci/bench/bench_routines
//
// The resume and call benchmarks count one item per resumed routine (or called function); compare their time
// per item. The start benchmark starts n routines on one behaviour and stops them all; its time per item
// stays flat as n grows when starting takes constant time.
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace {

constexpr int kRoutines = 10000;

class Host : public engine::Behaviour {};

engine::Routine EveryFrame(int64_t* counter) {
    for (;;) {
        ++*counter;
        co_await engine::NextFrame{};
    }
}

void BM_RoutineResumes(benchmark::State& state) {
    engine::Log::SetEcho(false);
    engine::EngineSettings settings;
    settings.virtualTime = true;
    settings.workerThreads = 1;
    engine::Engine e(std::move(settings));
    auto* host = engine::SceneObject::Create("Host")->AddComponent<Host>();
    int64_t resumed = 0;
    for (int i = 0; i < kRoutines; ++i)
        host->StartRoutine(EveryFrame(&resumed));
    // Only the scheduler pass is measured: the rest of the frame is the same with or without routines.
    for (auto _ : state)
        e.Routines().Step(false), e.GetTime().frameCount++;
    benchmark::DoNotOptimize(resumed);
    state.SetItemsProcessed(state.iterations() * kRoutines);
}
BENCHMARK(BM_RoutineResumes);

void BM_PlainFunctionCalls(benchmark::State& state) {
    int64_t called = 0;
    std::vector<std::function<void()>> functions(kRoutines, [&called] { ++called; });
    for (auto _ : state)
        for (auto& f : functions)
            f();
    benchmark::DoNotOptimize(called);
    state.SetItemsProcessed(state.iterations() * kRoutines);
}
BENCHMARK(BM_PlainFunctionCalls);

engine::Routine WaitForever() {
    for (;;)
        co_await engine::NextFrame{};
}

void BM_RoutineStarts(benchmark::State& state) {
    engine::Log::SetEcho(false);
    engine::EngineSettings settings;
    settings.virtualTime = true;
    settings.workerThreads = 1;
    engine::Engine e(std::move(settings));
    auto* host = engine::SceneObject::Create("Host")->AddComponent<Host>();
    const auto n = state.range(0);
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i)
            host->StartRoutine(WaitForever());
        host->StopAllRoutines();
        e.Routines().Step(false); // frees the stopped routines
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RoutineStarts)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(60000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
