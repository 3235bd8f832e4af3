/*
 * Picks the camera mode to capture with and prepares modes for display. chooseCameraMode() is a
 * chain of searches, each made by first() with a filter that says which modes qualify and an
 * ordering that says which of them wins. The first search that finds something decides, so the
 * order of the searches is the policy. bestModePerSize() shares the ordering faster() with the
 * later searches, and both pass over modes with an empty size.
 */
#include "engine/CameraModes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

qint64 area(QSize size)
{
    // Widened before multiplying, so the product is computed in 64 bits.
    return qint64(size.width()) * size.height();
}

bool covers(QSize big, QSize wanted)
{
    return big.width() >= wanted.width() && big.height() >= wanted.height();
}

bool reaches(const CameraMode &mode, double fps)
{
    return reachesRate(mode, fps);
}

// Scaled up to a size of another shape the picture would be stretched: 640 x 360 is no
// source for 640 x 480, though it is one for 1280 x 720.
bool sameShape(QSize a, QSize b)
{
    // Cross-multiplied to stay in integers, with one percent of slack: 854 x 480 against 1280 x
    // 720 gives 614880 - 614400 = 480, and 48000 <= 614400 passes.
    const qint64 cross = qint64(a.width()) * b.height() - qint64(b.width()) * a.height();
    return std::abs(cross) * 100 <= qint64(b.width()) * a.height();
}

/// The better of two modes of the same size: the faster, raw on a tie (no decoding).
bool faster(const CameraMode &a, const CameraMode &b)
{
    if (a.fps() != b.fps())
        return a.fps() > b.fps();
    return !a.isMjpeg() && b.isMjpeg();
}

const CameraMode *first(const QList<CameraMode> &modes, auto &&accept, auto &&better)
{
    const CameraMode *best = nullptr;
    for (const CameraMode &mode : modes) {
        if (mode.size.isEmpty() || !accept(mode))
            continue;
        // Only a strictly better mode replaces the best, so the earlier one in the list wins a
        // tie. The result points into `modes` and is null when nothing qualifies.
        if (!best || better(mode, *best))
            best = &mode;
    }
    return best;
}

} // namespace

// A mode that states no rate has fps() 0 and reaches nothing, not even a wanted rate of 0. For 30,
// a mode of 29.97 passes (30.02) and one of 29.9 does not (29.95).
bool reachesRate(const CameraMode &mode, double fps)
{
    // A rate a little under the wanted one still reaches it: cameras say 29.97 for 30.
    return mode.fps() > 0 && mode.fps() + 0.05 >= fps;
}

std::optional<CameraMode> chooseCameraMode(const QList<CameraMode> &modes, QSize size, double fps,
                                           ModePurpose purpose)
{
    const auto atSize = [&](const CameraMode &m) { return m.size == size; };
    // Among modes that reach the rate, the slowest does the job with the least bandwidth; a
    // raw one needs no decoding.
    const auto leastWork = [](const CameraMode &a, const CameraMode &b) {
        if (a.isMjpeg() != b.isMjpeg())
            return !a.isMjpeg();
        return a.fps() < b.fps();
    };
    if (auto *m = first(
            modes,
            [&](const CameraMode &c) { return atSize(c) && !c.isMjpeg() && reaches(c, fps); },
            leastWork))
        return *m;
    if (auto *m = first(
            modes, [&](const CameraMode &c) { return atSize(c) && c.isMjpeg() && reaches(c, fps); },
            leastWork))
        return *m;
    const auto nearerLarger = [&](const CameraMode &a, const CameraMode &b) {
        if (area(a.size) != area(b.size))
            return area(a.size) < area(b.size);
        return leastWork(a, b);
    };
    const auto larger = [&](const CameraMode &c) { return c.size != size && covers(c.size, size); };
    if (auto *m = first(
            modes, [&](const CameraMode &c) { return larger(c) && reaches(c, fps); }, nearerLarger))
        return *m;
    const auto nearerSmaller = [&](const CameraMode &a, const CameraMode &b) {
        if (area(a.size) != area(b.size))
            return area(a.size) > area(b.size);
        return leastWork(a, b);
    };
    const auto smallerOfTheShape = [&](const CameraMode &c) {
        return !covers(c.size, size) && c.size.width() <= size.width() &&
               c.size.height() <= size.height() && sameShape(c.size, size);
    };
    // Asked for 1280 x 720 at 30 from a camera that has this size at 10 fps and 640 x 360 at 30, a
    // movie takes 640 x 360 here; stills go on to the next search and get 1280 x 720 at 10.
    if (purpose == ModePurpose::Movie) {
        if (auto *m = first(
                modes, [&](const CameraMode &c) { return smallerOfTheShape(c) && reaches(c, fps); },
                nearerSmaller))
            return *m;
    }
    // The rate is no longer required from here on, so modes that state none can win too; faster()
    // ranks them last within a size.
    if (auto *m = first(modes, atSize, faster))
        return *m;
    const auto nearerLargerFaster = [&](const CameraMode &a, const CameraMode &b) {
        if (area(a.size) != area(b.size))
            return area(a.size) < area(b.size);
        return faster(a, b);
    };
    if (auto *m = first(modes, larger, nearerLargerFaster))
        return *m;
    const auto largest = [&](const CameraMode &a, const CameraMode &b) {
        if (area(a.size) != area(b.size))
            return area(a.size) > area(b.size);
        return faster(a, b);
    };
    // Accepts everything, yet first() still drops empty sizes, so a list holding only such modes
    // ends in nullopt.
    if (auto *m = first(
            modes, [](const CameraMode &) { return true; }, largest))
        return *m;
    return std::nullopt;
}

QList<CameraMode> bestModePerSize(const QList<CameraMode> &modes)
{
    QList<CameraMode> best;
    for (const CameraMode &mode : modes) {
        if (mode.size.isEmpty())
            continue;
        auto same = std::find_if(best.begin(), best.end(),
                                 [&](const CameraMode &b) { return b.size == mode.size; });
        if (same == best.end())
            best << mode;
        else if (faster(mode, *same))
            *same = mode;
    }
    // Sizes are unique by now, so area and then width order them completely: 480 x 640 comes
    // before 640 x 480, both 307200 pixels.
    std::sort(best.begin(), best.end(), [](const CameraMode &a, const CameraMode &b) {
        return area(a.size) != area(b.size) ? area(a.size) < area(b.size)
                                            : a.size.width() < b.size.width();
    });
    return best;
}

QString modeLabel(const CameraMode &mode)
{
    QString text = QStringLiteral("%1 x %2").arg(mode.size.width()).arg(mode.size.height());
    if (mode.fps() > 0) {
        const double fps = mode.fps();
        // 30000/1001 becomes 29.97, and 'g' writes a whole 30 without decimals.
        const double rounded = std::round(fps * 100) / 100;
        text += QStringLiteral(", %1 fps").arg(rounded, 0, 'g', 6);
    }
    text += QStringLiteral(", ") + (mode.isMjpeg() ? QStringLiteral("MJPEG") : mode.format);
    return text;
}
