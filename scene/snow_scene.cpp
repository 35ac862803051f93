#include "scene/snow_scene.hpp"

#include <algorithm>
#include <cmath>

#include "scene/units.hpp"

namespace velmora::scene {
namespace {

// Rounding down, for the values that are never negative.
float down(float v) {
    return std::floor(v);
}

// The pixels under a flake: its corner and, for a two-by-two flake, one pixel of twips
// right and down; columns and rows found once for the four reads or writes.
struct Under {
    std::int32_t left, top, right, bottom;
};
Under PixelsUnder(const Flake& f, const Canvas& canvas, float dx, float dy) {
    return {canvas.column(f.x), canvas.row(f.y), canvas.column(f.x + dx), canvas.row(f.y + dy)};
}

void SaveUnder(Flake& f, const Canvas& canvas, float dx, float dy) {
    if (f.size > 0) {
        const Under u = PixelsUnder(f, canvas, dx, dy);
        f.savedTopLeft = canvas.PointAt(u.left, u.top);
        f.savedTopRight = canvas.PointAt(u.right, u.top);
        f.savedBottomLeft = canvas.PointAt(u.left, u.bottom);
        f.savedBottomRight = canvas.PointAt(u.right, u.bottom);
    } else {
        f.savedTopLeft = canvas.Point(f.x, f.y);
    }
}

void RestoreUnder(const Flake& f, Canvas& canvas, float dx, float dy) {
    if (f.size > 0) {
        const Under u = PixelsUnder(f, canvas, dx, dy);
        canvas.PSetAt(u.left, u.top, f.savedTopLeft);
        canvas.PSetAt(u.right, u.top, f.savedTopRight);
        canvas.PSetAt(u.left, u.bottom, f.savedBottomLeft);
        canvas.PSetAt(u.right, u.bottom, f.savedBottomRight);
    } else {
        canvas.PSet(f.x, f.y, f.savedTopLeft);
    }
}

void Spawn(SnowScene& scene, SceneContext& context, std::int32_t index, bool backdrop);

}  // namespace

void SnowScene::FillTables() {
    countDivisors[0] = 800;
    countDivisors[1] = 400;
    countDivisors[2] = 100;
    countDivisors[3] = 25;
    strengthFactors[0] = 1;
    strengthFactors[1] = 2;
    strengthFactors[2] = 10;
}

void RebuildScene(SnowScene& scene, SceneContext& context) {
    Canvas& canvas = context.canvas;
    const platform::ScreenScale& scale = canvas.scale();
    scene.backgroundColor = 0;
    scene.strengthFactor = scene.strengthFactors[context.settings.SnowStrength()];
    const std::int32_t pixels =
        TwipsToPixelsY(scale, canvas.Height()) * TwipsToPixelsX(scale, canvas.Width());
    scene.flakeCount = pixels / scene.countDivisors[context.settings.SnowAmount()];
    scene.flakes.assign(static_cast<std::size_t>(std::max(scene.flakeCount, 0)), Flake{});
    canvas.SetBackColor(scene.backgroundColor);
    canvas.Line(0, 0, canvas.Width(), canvas.Height(), 0);
    for (std::int32_t i = 1; i <= scene.flakeCount; ++i) {
        SpawnFlake(scene, context, i);
    }
}

void SpawnFlake(SnowScene& scene, SceneContext& context, std::int32_t index) {
    Spawn(scene, context, index, context.settings.IsEffect(EffectMode::Backdrop));
}

namespace {

void Spawn(SnowScene& scene, SceneContext& context, std::int32_t index, bool backdrop) {
    Flake& f = scene.flakes[static_cast<std::size_t>(index - 1)];
    const Canvas& canvas = context.canvas;
    const platform::ScreenScale& scale = canvas.scale();
    Random& r = context.random;
    const float w = canvas.Width();
    const float h = canvas.Height();

    f.x = down(r.Next() * w);
    const std::int32_t n = roundHalfEven(r.Next() * h);
    f.y = -static_cast<float>(n / 2);
    f.phaseStep = down(r.Next() * 100.0f) / 1000.0f;
    f.phaseLimit = down(r.Next() * 36.0f + 5.0f);
    f.phase = f.phaseLimit - down(r.Next() * 18.0f);
    f.fallStep = down(r.Next() * 5.0f * static_cast<float>(scene.strengthFactor)) + 5.0f;
    const auto grey = backdrop ? static_cast<Colour>(down(r.Next() * 64.0f)) + 192
                               : static_cast<Colour>(down(r.Next() * 128.0f)) + 128;
    f.color = grey + 256 * grey + 65536 * grey;
    const std::int32_t m = roundHalfEven(r.Next() * 3.0f);
    f.size = static_cast<float>((m / 2) * PixelsToTwipsX(scale, 1));
    SaveUnder(f, canvas, static_cast<float>(PixelsToTwipsX(scale, 1)),
              static_cast<float>(PixelsToTwipsY(scale, 1)));
    f.floorInset = down(r.Next() * static_cast<float>(PixelsToTwipsY(scale, 5)));
}

}  // namespace

void StepScene(SnowScene& scene, SceneContext& context) {
    Canvas& canvas = context.canvas;
    const platform::ScreenScale& scale = canvas.scale();
    const SettingsReader& settings = context.settings;
    Random& r = context.random;
    const float dx = static_cast<float>(PixelsToTwipsX(scale, 1));
    const float dy = static_cast<float>(PixelsToTwipsY(scale, 1));
    const float w = canvas.Width();
    const float h = canvas.Height();
    // No event runs before the last flake is done, so the effect is the same at every
    // decision of one tick: reading it once here is reading it at each.
    const bool fog = settings.IsEffect(EffectMode::Fog);
    const bool backdrop = settings.IsEffect(EffectMode::Backdrop);

    if (backdrop) {
        const float pictureHeight =
            static_cast<float>(context.backdrop.height) * scale.twipsPerPixelY;
        canvas.PaintPicture(context.backdrop, 0, 0, w, h, SourceRect{0, pictureHeight - h, w, h});
    }

    for (std::int32_t i = 1; i <= scene.flakeCount; ++i) {
        Flake& f = scene.flakes[static_cast<std::size_t>(i - 1)];

        if (fog) {
            RestoreUnder(f, canvas, dx, dy);
        } else if (!backdrop) {
            canvas.LineExtent(f.x, f.y, f.size, f.size, scene.backgroundColor);
        }

        f.phase += f.phaseStep;
        if (f.phase > f.phaseLimit) {
            f.phaseStep = down(r.Next() * 100.0f + 30.0f) / 10000.0f;
            f.phaseLimit = down(r.Next() * 36.0f + 18.0f);
            f.phase = f.phaseLimit - down(r.Next() * 18.0f);
        }

        const float k = down((r.Next() + 1.0f) * static_cast<float>(scene.strengthFactor * 5));
        f.x = f.x + k * std::cos(f.phase);
        f.y += f.fallStep;

        if (f.y > h - f.floorInset) {
            canvas.LineExtent(f.x, f.y, f.size, f.size, f.color);  // settles for good
            Spawn(scene, context, i, backdrop);
        }

        if (f.x > w) {
            f.x = 0;
        }
        if (f.x < 0) {
            f.x = w;
        }

        if (fog) {
            SaveUnder(f, canvas, dx, dy);
        }
        canvas.LineExtent(f.x, f.y, f.size, f.size, f.color);
    }

    if (context.window != nullptr && !context.window->isVisible()) {
        context.window->setVisible(true);
    }
    if (context.platform != nullptr) {
        context.platform->processPendingEvents();
    }
}

}  // namespace velmora::scene
