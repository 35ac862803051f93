#include "scene/snow_scene.hpp"

#include <algorithm>
#include <cmath>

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

void RestoreUnder(const Flake& f, Canvas& canvas, float dx, float dy) {
    const Under u = PixelsUnder(f, canvas, dx, dy);
    if (f.size > 0) {
        canvas.PSetAt(u.columns.first, u.rows.first, f.savedTopLeft);
        canvas.PSetAt(u.columns.last, u.rows.first, f.savedTopRight);
        canvas.PSetAt(u.columns.first, u.rows.last, f.savedBottomLeft);
        canvas.PSetAt(u.columns.last, u.rows.last, f.savedBottomRight);
    } else {
        canvas.PSetAt(u.columns.first, u.rows.first, f.savedTopLeft);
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
        PaintBackdrop(canvas, context.backdrop);
    }
    const double swayFactor = scene.strengthFactor * 5.0;

    for (std::int32_t i = 1; i <= scene.flakeCount; ++i) {
        Flake& f = scene.flakes[static_cast<std::size_t>(i - 1)];

        if (fog) {
            RestoreUnder(f, canvas, dx, dy);
        } else if (!backdrop) {
            canvas.LineExtent(f.x, f.y, f.size, f.size, scene.backgroundColor);
        }

        f.phase += f.phaseStep;
        if (f.phase > f.phaseLimit) {
            f.phaseStep = down(static_cast<double>(r.Next()) * 100.0 + 30.0) / 10000.0f;
            f.phaseLimit = down(static_cast<double>(r.Next()) * 36.0 + 18.0);
            f.phase = f.phaseLimit - down(static_cast<double>(r.Next()) * 18.0);
        }

        const float k = down((static_cast<double>(r.Next()) + 1.0) * swayFactor);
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
            // The save and the draw share the one lookup of the columns and rows.
            const Under u = PixelsUnder(f, canvas, dx, dy);
            SaveUnder(f, canvas, u);
            if (!canvas.surface().clip() && (f.size == 0 || (f.size == dx && dx == dy))) {
                const Canvas::PixelSpan columns{u.columns.first,
                                                f.size > 0 ? u.columns.last : u.columns.first};
                const Canvas::PixelSpan rows{u.rows.first, f.size > 0 ? u.rows.last : u.rows.first};
                canvas.FillSpans(columns, rows, toPixel(f.color));
                continue;
            }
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
