#pragma once

#include <QString>

/// Names of stills: folder + "/" + hhmmss + "_" + NN + ".jpg", NN a counter of at least two
/// digits (00 to 99, then 100), taken from the exam clock's time of day.
namespace StillNaming {

/// The counter of the first candidate of a second.
constexpr int kFirstCounter = 0;

/// The last counter of a second: after 100 the lenient reading gives 1 again.
constexpr int kLastCounter = 100;

/// folder + "/" + hhmmss + "_" + the counter of at least two digits + ".jpg".
QString candidate(const QString &folder, const QString &clockText, int counter);

/// hhmmss: the last eight characters of the exam clock text ("yyyy/mm/dd hh:mm:ss") with every
/// ":" removed.
QString timePart(const QString &clockText);

/// The counter after `candidatePath`: the two characters in front of ".jpg" read leniently,
/// plus 1. After 100 this is 1 again (its last two digits are "00"): no name of that second is
/// left.
int nextCounter(const QString &candidatePath);

} // namespace StillNaming
