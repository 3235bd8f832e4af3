#pragma once

#include <QString>
#include <QVariant>

#include <optional>

/// The capture control's values as the engine takes them: the frame rate (id 4) and the capture
/// size's sides (ids 22, 23), put as text.
namespace CaptureValues {

constexpr int kMaxSide = 8192;

struct Fraction {
    int num = 0;
    int den = 1;
};

/// A frame rate as text, exactly when it is a plain decimal ("29.97" is 2997/100).
std::optional<Fraction> parseRate(const QString &text);

std::optional<int> parseSide(const QVariant &value);

} // namespace CaptureValues
