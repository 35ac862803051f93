// The step and the rebuild of the largest scene: the 96 x 142 window at the largest amount,
// 545 flakes, in each effect. The tick period is 30 ms.
#include <benchmark/benchmark.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VELMORA_ZERO_CALLGRIND() CALLGRIND_ZERO_STATS
#else
#define VELMORA_ZERO_CALLGRIND() ((void)0)
#endif

#include "art/art.hpp"
#include "platform/headless/headless_platform.hpp"
#include "scene/snow_scene.hpp"
#include "shell/form.hpp"

namespace {

using namespace velmora;

class Settings : public scene::SettingsReader {
  public:
    explicit Settings(scene::EffectMode effect) : effect_(effect) {}
    int SnowAmount() const override { return 3; }
    int SnowStrength() const override { return 2; }
    bool IsEffect(scene::EffectMode mode) const override { return mode == effect_; }

  private:
    scene::EffectMode effect_;
};

struct LargestScene {
    explicit LargestScene(scene::EffectMode effect)
        : window(platform.createWindow("Form1")),
          canvas(window->surface(), platform.screenScale()),
          settings(effect),
          context{canvas, settings, random, art::backdrop().view(),
                  [this] { shell::ShowAndLetEventsRun(*window, platform); }} {
        window->setPixelSize({96, 142});
        window->setVisible(true);
        snow.FillTables();
        scene::RebuildScene(snow, context);
    }

    platform::headless::HeadlessPlatform platform;
    std::unique_ptr<platform::Window> window;
    scene::Canvas canvas;
    Settings settings;
    scene::Random random{12345};
    scene::SnowScene snow;
    scene::SceneContext context;
};

void StepScene(benchmark::State& state) {
    LargestScene s(static_cast<scene::EffectMode>(state.range(0)));
    // Past the first fall, so that landings and respawns happen at their steady rate.
    for (int i = 0; i < 400; ++i) {
        scene::StepScene(s.snow, s.context);
    }
    // Under callgrind (bench/scene_callgrind.sh) only the measured steps are counted.
    VELMORA_ZERO_CALLGRIND();
    for (auto _ : state) {
        scene::StepScene(s.snow, s.context);
        benchmark::ClobberMemory();
    }
    state.counters["flakes"] = s.snow.flakeCount;
    state.SetLabel(state.range(0) == 0 ? "None" : state.range(0) == 1 ? "Fog" : "Backdrop");
}
BENCHMARK(StepScene)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
// The same over a fixed number of steps, so that instruction counts compare run to run.
BENCHMARK(StepScene)
    ->Name("StepSceneCounted")
    ->DenseRange(0, 2)
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

void RebuildScene(benchmark::State& state) {
    LargestScene s(scene::EffectMode::None);
    for (auto _ : state) {
        scene::RebuildScene(s.snow, s.context);
        benchmark::ClobberMemory();
    }
    state.counters["flakes"] = s.snow.flakeCount;
}
BENCHMARK(RebuildScene)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
