#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

/// The program's text-to-number rules.
///
/// Strict conversion: ASCII only; blanks (space, tab) around; optional sign; digits with an
/// optional fraction; optional exponent. The empty text, thousands separators and hex fail.
/// Integer conversions round halves to even; results outside the type's range fail.
namespace Numbers {

enum class Failure { None, TypeMismatch, Overflow };

template <typename T> struct Converted {
    T value{};
    Failure failure = Failure::None;
    bool ok() const { return failure == Failure::None; }
};

Converted<double> toDouble(const QString &text);
Converted<qint16> toInt16(const QString &text);
Converted<qint32> toInt32(const QString &text);
/// A number; 0 is false, any other number true.
Converted<bool> toBool(const QString &text);

/// Round to the nearest integer, halves to the even neighbour.
double roundHalfEven(double value);
/// roundHalfEven, then range-checked into 16 or 32 bits.
Converted<qint16> roundToInt16(double value);
Converted<qint32> roundToInt32(double value);

/// The lenient reading: leading blanks, then leading digits, else 0 ("07" 7, "1a" 1, "a1" 0).
int lenient(QStringView text);

/// The platform's words for a failure: "型が一致しません。", "オーバーフローしました。".
QString describe(Failure failure);

} // namespace Numbers
