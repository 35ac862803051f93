// The snow: the flakes of the main window, how they are spawned, and the step of one tick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/surface.hpp"
#include "scene/canvas.hpp"
#include "scene/random.hpp"

namespace velmora::scene {

enum class EffectMode : int { None = 0, Fog = 1, Backdrop = 2 };

// What the scene reads of the current choices; the menu's check marks answer.
class SettingsReader {
  public:
    virtual ~SettingsReader() = default;
    virtual int SnowAmount() const = 0;    // 0..3
    virtual int SnowStrength() const = 0;  // 0..2
    virtual bool IsEffect(EffectMode mode) const = 0;
};

// Thirteen 32-bit fields in this order.
struct Flake {
    float phaseStep;
    float phase;
    float phaseLimit;
    float x;
    float y;
    float floorInset;
    Colour color;
    float size;
    Colour savedTopLeft;
    Colour savedTopRight;
    Colour savedBottomLeft;
    Colour savedBottomRight;
    float fallStep;
};
static_assert(sizeof(Flake) == 13 * 4);
static_assert(offsetof(Flake, phaseStep) == 0 && offsetof(Flake, x) == 12 &&
              offsetof(Flake, y) == 16 && offsetof(Flake, color) == 24 &&
              offsetof(Flake, savedTopLeft) == 32 && offsetof(Flake, fallStep) == 48);

struct SnowScene {
    std::int32_t flakeCount = 0;
    std::vector<Flake> flakes;  // flake i of the program is flakes[i - 1]
    Colour backgroundColor = 0;
    std::int32_t strengthFactor = 0;
    std::int32_t countDivisors[4] = {};
    std::int32_t strengthFactors[3] = {};

    // The two fixed tables; the main window fills them when it loads.
    void FillTables();

    // Where the last tick left each flake's pixels, so that the next tick takes the flake off
    // without finding them again. An entry serves only while its flake still lies where the
    // pixels were found, and all of them only for the effect, scale and size they were found
    // with.
    struct DrawnBox {
        std::uint64_t place;  // the bits of the flake's x and y
        float size;           // NaN where nothing was found
        PixelBox box;         // Fog: the four saved pixels; None: the box drawn
        bool small;           // whether it is of one or two pixels each way and inside the Canvas
    };
    std::vector<DrawnBox> drawn;
    struct DrawnFor {
        int effect = -1;
        float twipsPerPixelX = 0, twipsPerPixelY = 0;
        std::int32_t width = 0, height = 0;
        bool operator==(const DrawnFor&) const = default;
    } drawnFor;
};

// Everything a rebuild and a tick work on besides the scene itself.
struct SceneContext {
    Canvas& canvas;
    const SettingsReader& settings;
    Random& random;
    platform::ImageView backdrop;
    // Runs at the end of every tick, after the last flake: the main window shows itself if it
    // is hidden and lets the pending events run once.
    std::function<void()> afterTick = {};
};

void RebuildScene(SnowScene& scene, SceneContext& context);
void SpawnFlake(SnowScene& scene, SceneContext& context, std::int32_t index);
void StepScene(SnowScene& scene, SceneContext& context);

}  // namespace velmora::scene
