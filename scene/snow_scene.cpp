#include "scene/snow_scene.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "scene/flake_raster.hpp"
#include "scene/sway_inline.hpp"
#include "scene/units.hpp"

namespace velmora::scene {
namespace {

// Rounding down, for the values that are never negative. The products and sums of the random
// draws are taken in double, where they are exact, so that rounding down sees the true value:
// a float product of r and 100 or a float sum r + 1 can round up onto the next whole number.
float down(double v) {
    return static_cast<float>(std::floor(v));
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

// The nine draws of a spawn, in their order.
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
    auto next = [&] { return context.random.Next(); };
    Flake& f = scene.flakes[static_cast<std::size_t>(index - 1)];
    const Canvas& canvas = context.canvas;
    const platform::ScreenScale& scale = canvas.scale();
    const float w = canvas.Width();
    const float h = canvas.Height();

    f.x = down(static_cast<double>(next()) * w);
    const std::int32_t n = roundHalfEven(static_cast<double>(next()) * h);
    f.y = static_cast<float>(-(n / 2));  // a whole-number negation: 0 stays +0
    f.phaseStep = down(static_cast<double>(next()) * 100.0) / 1000.0f;
    f.phaseLimit = down(static_cast<double>(next()) * 36.0 + 5.0);
    f.phase = f.phaseLimit - down(static_cast<double>(next()) * 18.0);
    f.fallStep = down(static_cast<double>(next()) * 5.0 * scene.strengthFactor) + 5.0f;
    const auto grey = backdrop ? static_cast<Colour>(down(next() * 64.0)) + 192
                               : static_cast<Colour>(down(next() * 128.0)) + 128;
    f.color = grey + 256 * grey + 65536 * grey;
    const std::int32_t m = roundHalfEven(static_cast<double>(next()) * 3.0);
    const float dx = static_cast<float>(PixelsToTwipsX(scale, 1));
    f.size = static_cast<float>((m / 2) * PixelsToTwipsX(scale, 1));
    SaveUnder(f, canvas, PixelsUnder(f, canvas, dx, static_cast<float>(PixelsToTwipsY(scale, 1))));
    f.floorInset = down(static_cast<double>(next()) * PixelsToTwipsY(scale, 5));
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

VELMORA_HOT void RestoreUnder(const Flake& f, FlakeRaster& raster, const FlakeRaster::Box& u,
                              bool small) {
    if (f.size > 0) {
        raster.PSet4(u, small,
                     {f.savedTopLeft, f.savedTopRight, f.savedBottomLeft, f.savedBottomRight});
    } else {
        raster.PSet(u.left, u.top, f.savedTopLeft);
    }
}

VELMORA_HOT void SaveUnder(Flake& f, const FlakeRaster& raster, const FlakeRaster::Box& u,
                           bool small) {
    if (f.size > 0) {
        const FlakeRaster::Corners c = raster.Point4(u, small);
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

// The bits of a flake's x and y together: where they are the same, so are its pixels.
VELMORA_HOT std::uint64_t placeOf(const Flake& f) {
    std::uint64_t place;
    std::memcpy(&place, reinterpret_cast<const unsigned char*>(&f) + offsetof(Flake, x),
                sizeof place);
    return place;
}

// What every flake of one tick reads.
struct Tick {
    float dx, dy;  // one pixel in twips
    float w, h;
    bool fog, backdrop;
    bool square;  // dx == dy: the box of a two-by-two flake is the four pixels it saves
    std::uint64_t swayFactor;  // 5 x strength
};

VELMORA_HOT float down24(std::uint32_t j, std::uint64_t a) {
    return static_cast<float>(static_cast<std::int64_t>((std::uint64_t{j} * a) >> 24));
}

// Steps a to h for one flake, for one effect.
template <EffectMode effect>
VELMORA_HOT void StepFlake(SnowScene& scene, SceneContext& context, FlakeRaster& raster,
                           std::int32_t i, Tick t) {
    Flake& f = scene.flakes[static_cast<std::size_t>(i - 1)];
    const float dx = t.dx, dy = t.dy;
    constexpr bool fog = effect == EffectMode::Fog, backdrop = effect == EffectMode::Backdrop;
    SnowScene::DrawnBox& drawn = scene.drawn[static_cast<std::size_t>(i - 1)];
    const bool known = drawn.place == placeOf(f) && drawn.size == f.size;

    if constexpr (fog) {
        if (known) {
            RestoreUnder(f, raster, drawn.box, drawn.small);
        } else {
            const FlakeRaster::Box u = raster.boxOf(f.x, f.y, dx, dy);
            RestoreUnder(f, raster, u, raster.Small(u));
        }
    } else if constexpr (!backdrop) {
        if (known) {
            raster.Fill(drawn.box, drawn.small, f.x, f.y, f.size, f.size, scene.backgroundColor);
        } else {
            raster.Fill(raster.boxOf(f.x, f.y, f.size, f.size), f.x, f.y, f.size, f.size,
                        scene.backgroundColor);
        }
    }

    // b. The sway values drawn anew once the phase passes its limit. A draw r is j / 2^24
    // for a whole j, so r x a + b rounded down, for whole a and b >= 0, is (j x a) / 2^24 + b
    // in whole numbers, exactly.
    Random& r = context.random;
    f.phase += f.phaseStep;
    if (f.phase > f.phaseLimit) {
        f.phaseStep = (down24(r.NextSteps(), 100) + 30.0f) / 10000.0f;
        f.phaseLimit = down24(r.NextSteps(), 36) + 18.0f;
        f.phase = f.phaseLimit - down24(r.NextSteps(), 18);
    }
    // c. (r + 1) x 5 x strength rounded down: (j + 2^24) x 5 x strength / 2^24.
    const float k = down24(r.NextSteps() + (1u << 24), t.swayFactor);
    f.x = detail::swayed<false>(f.x, k, f.phase, nullptr);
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
        const bool small = raster.Small(u);
        drawn = {placeOf(f), f.size, u, small};
        SaveUnder(f, raster, u, small);
        if (f.size > 0 && t.square && f.size == dx) {
            raster.Fill(u, small, f.x, f.y, f.size, f.size, f.color);
            return;
        }
        if (f.size == 0) {
            raster.Fill(FlakeRaster::Box{u.left, u.top, u.left, u.top}, f.x, f.y, 0, 0, f.color);
            return;
        }
        FillBox(f, raster, f.color);
    } else {
        const FlakeRaster::Box box = raster.boxOf(f.x, f.y, f.size, f.size);
        const bool small = raster.Small(box);
        if constexpr (!backdrop) {
            drawn = {placeOf(f), f.size, box, small};
        }
        raster.Fill(box, small, f.x, f.y, f.size, f.size, f.color);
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
        const float nowhere = std::numeric_limits<float>::quiet_NaN();
        scene.drawn.assign(count, {0, nowhere, {}, false});  // a NaN size is equal to none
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
                    PixelsToTwipsX(scale, 1) == PixelsToTwipsY(scale, 1),
                    static_cast<std::uint64_t>(std::max(scene.strengthFactor, 0) * 5)};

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

    if (context.afterTick) {
        context.afterTick();
    }
}

}  // namespace velmora::scene
