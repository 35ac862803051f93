#include "scene/snow_scene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/units.hpp"

namespace velmora::scene {
namespace {

// Rounding down, for the values that are never negative. The products and sums of the random
// draws are taken in double, where they are exact, so that rounding down sees the true value:
// a float product of r and 100 or a float sum r + 1 can round up onto the next whole number.
float down(double v) {
    return static_cast<float>(static_cast<std::int64_t>(v));
}

// The pixels under a flake: its corner and, for a two-by-two flake, one pixel of twips
// right and down; columns and rows found once for the four reads or writes.
struct Under {
    Canvas::PixelSpan columns, rows;
};
Under PixelsUnder(const Flake& f, const Canvas& canvas, float dx, float dy) {
    return {canvas.columnsOf(f.x, dx), canvas.rowsOf(f.y, dy)};
}

void SaveUnder(Flake& f, const Canvas& canvas, const Under& u) {
    if (f.size > 0) {
        f.savedTopLeft = canvas.PointAt(u.columns.first, u.rows.first);
        f.savedTopRight = canvas.PointAt(u.columns.last, u.rows.first);
        f.savedBottomLeft = canvas.PointAt(u.columns.first, u.rows.last);
        f.savedBottomRight = canvas.PointAt(u.columns.last, u.rows.last);
    } else {
        f.savedTopLeft = canvas.PointAt(u.columns.first, u.rows.first);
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

    f.x = down(static_cast<double>(r.Next()) * w);
    const std::int32_t n = roundHalfEven(static_cast<double>(r.Next()) * h);
    f.y = -static_cast<float>(n / 2);
    f.phaseStep = down(static_cast<double>(r.Next()) * 100.0) / 1000.0f;
    f.phaseLimit = down(static_cast<double>(r.Next()) * 36.0 + 5.0);
    f.phase = f.phaseLimit - down(static_cast<double>(r.Next()) * 18.0);
    f.fallStep = down(static_cast<double>(r.Next()) * 5.0 * scene.strengthFactor) + 5.0f;
    const auto grey = backdrop ? static_cast<Colour>(down(r.Next() * 64.0)) + 192
                               : static_cast<Colour>(down(r.Next() * 128.0)) + 128;
    f.color = grey + 256 * grey + 65536 * grey;
    const std::int32_t m = roundHalfEven(static_cast<double>(r.Next()) * 3.0);
    const float dx = static_cast<float>(PixelsToTwipsX(scale, 1));
    f.size = static_cast<float>((m / 2) * PixelsToTwipsX(scale, 1));
    SaveUnder(f, canvas, PixelsUnder(f, canvas, dx, static_cast<float>(PixelsToTwipsY(scale, 1))));
    f.floorInset = down(static_cast<double>(r.Next()) * PixelsToTwipsY(scale, 5));
}

// The bottom-left part of the picture over the whole Canvas, placed in whole pixels. Where
// the Canvas is larger than the picture, what the picture leaves uncovered is cleared first.
void PaintBackdrop(Canvas& canvas, const platform::ImageView& picture) {
    const std::int32_t width = canvas.surface().width(), height = canvas.surface().height();
    if (width > picture.width || height > picture.height) {
        canvas.Cls();
    }
    canvas.PaintPicturePixels(picture, 0, 0, width, height, 0, picture.height - height);
}

}  // namespace

namespace {

VELMORA_HOT void RestoreUnder(const Flake& f, FlakeRaster& raster, const FlakeRaster::Box& u) {
    if (f.size > 0) {
        raster.PSet4(u, {f.savedTopLeft, f.savedTopRight, f.savedBottomLeft, f.savedBottomRight});
    } else {
        raster.PSet(u.left, u.top, f.savedTopLeft);
    }
}

VELMORA_HOT void SaveUnder(Flake& f, const FlakeRaster& raster, const FlakeRaster::Box& u) {
    if (f.size > 0) {
        const FlakeRaster::Corners c = raster.Point4(u);
        f.savedTopLeft = c.topLeft;
        f.savedTopRight = c.topRight;
        f.savedBottomLeft = c.bottomLeft;
        f.savedBottomRight = c.bottomRight;
    } else {
        f.savedTopLeft = raster.Point(u.left, u.top);
    }
}

VELMORA_HOT void FillBox(const Flake& f, FlakeRaster& raster, Colour colour) {
    raster.Fill(raster.boxOf(f.x, f.y, f.size, f.size), f.x, f.y, f.size, f.size, colour);
}

// What every flake of one tick reads.
struct Tick {
    float dx, dy;  // one pixel in twips
    float w, h;
    bool fog, backdrop;
    double swayFactor;
};

// Steps a to h for one flake, for one effect.
template <EffectMode effect>
VELMORA_HOT void StepFlake(SnowScene& scene, SceneContext& context, FlakeRaster& raster,
                           std::int32_t i, const Tick& t) {
    Flake& f = scene.flakes[static_cast<std::size_t>(i - 1)];
    const float dx = t.dx, dy = t.dy;
    constexpr bool fog = effect == EffectMode::Fog, backdrop = effect == EffectMode::Backdrop;
    Random& r = context.random;
    SnowScene::DrawnBox& drawn = scene.drawn[static_cast<std::size_t>(i - 1)];
    const bool known = drawn.x == f.x && drawn.y == f.y && drawn.size == f.size;

    if constexpr (fog) {
        RestoreUnder(f, raster, known ? drawn.box : raster.boxOf(f.x, f.y, dx, dy));
    } else if constexpr (!backdrop) {
        raster.Fill(known ? drawn.box : raster.boxOf(f.x, f.y, f.size, f.size), f.x, f.y, f.size,
                    f.size, scene.backgroundColor);
    }

    f.phase += f.phaseStep;
    if (f.phase > f.phaseLimit) {
        f.phaseStep = down(static_cast<double>(r.Next()) * 100.0 + 30.0) / 10000.0f;
        f.phaseLimit = down(static_cast<double>(r.Next()) * 36.0 + 18.0);
        f.phase = f.phaseLimit - down(static_cast<double>(r.Next()) * 18.0);
    }

    const float k = down((static_cast<double>(r.Next()) + 1.0) * t.swayFactor);
    f.x = f.x + k * std::cos(f.phase);
    f.y += f.fallStep;

    if (f.y > t.h - f.floorInset) {
        FillBox(f, raster, f.color);  // settles for good
        Spawn(scene, context, i, backdrop);
    }

    if (f.x > t.w) {
        f.x = 0;
    }
    if (f.x < 0) {
        f.x = t.w;
    }

    if constexpr (fog) {
        // The save and the draw share the one lookup of the columns and rows.
        const FlakeRaster::Box u = raster.boxOf(f.x, f.y, dx, dy);
        drawn = {f.x, f.y, f.size, u};
        SaveUnder(f, raster, u);
        if (f.size == 0 || (f.size == dx && dx == dy)) {
            const FlakeRaster::Box box =
                f.size > 0 ? u : FlakeRaster::Box{u.left, u.top, u.left, u.top};
            raster.Fill(box, f.x, f.y, f.size, f.size, f.color);
            return;
        }
        FillBox(f, raster, f.color);
    } else {
        const FlakeRaster::Box box = raster.boxOf(f.x, f.y, f.size, f.size);
        if constexpr (!backdrop) {
            drawn = {f.x, f.y, f.size, box};
        }
        raster.Fill(box, f.x, f.y, f.size, f.size, f.color);
    }
}

template <EffectMode effect>
void StepFlakes(SnowScene& scene, SceneContext& context, const Tick& tick) {
    const Canvas& canvas = context.canvas;
    const SnowScene::DrawnFor now{static_cast<int>(effect), canvas.scale().twipsPerPixelX,
                                  canvas.scale().twipsPerPixelY, canvas.surface().width(),
                                  canvas.surface().height()};
    const auto count = static_cast<std::size_t>(std::max(scene.flakeCount, 0));
    if (scene.drawnFor != now || scene.drawn.size() != count) {
        const float nowhere = std::numeric_limits<float>::quiet_NaN();  // equal to no position
        scene.drawn.assign(count, {nowhere, nowhere, nowhere, {}});
        scene.drawnFor = now;
    }
    FlakeRaster raster(context.canvas);
    for (std::int32_t i = 1; i <= scene.flakeCount; ++i) {
        StepFlake<effect>(scene, context, raster, i, tick);
    }
}

}  // namespace

void StepScene(SnowScene& scene, SceneContext& context) {
    Canvas& canvas = context.canvas;
    const platform::ScreenScale& scale = canvas.scale();
    const SettingsReader& settings = context.settings;
    // No event runs before the last flake is done, so the effect is the same at every
    // decision of one tick: reading it once here is reading it at each.
    const Tick tick{static_cast<float>(PixelsToTwipsX(scale, 1)),
                    static_cast<float>(PixelsToTwipsY(scale, 1)),
                    canvas.Width(),
                    canvas.Height(),
                    settings.IsEffect(EffectMode::Fog),
                    settings.IsEffect(EffectMode::Backdrop),
                    scene.strengthFactor * 5.0};

    if (tick.backdrop) {
        PaintBackdrop(canvas, context.backdrop);
    }
    if (tick.fog) {
        StepFlakes<EffectMode::Fog>(scene, context, tick);
    } else if (tick.backdrop) {
        StepFlakes<EffectMode::Backdrop>(scene, context, tick);
    } else {
        StepFlakes<EffectMode::None>(scene, context, tick);
    }

    if (context.window != nullptr && !context.window->isVisible()) {
        context.window->setVisible(true);
    }
    if (context.platform != nullptr) {
        context.platform->processPendingEvents();
    }
}

}  // namespace velmora::scene
