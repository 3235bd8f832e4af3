#pragma once

#include <QString>

#include <optional>

class FileSystem;

/// Names of stills: folder + "/" + hhmmss + "_" + NN + ".jpg", NN a counter of at least two
/// digits (00 to 99, then 100), taken from the exam clock's time of day.
namespace StillNaming {

/// The counter of the first candidate of a search.
constexpr int kFirstCounter = 0;

/// The last counter of a second: after 100 the lenient reading gives 1 again.
constexpr int kLastCounter = 100;

/// folder + "/" + hhmmss + "_" + the counter of at least two digits + ".jpg".
QString candidate(const QString &folder, const QString &clockText, int counter);

/// hhmmss: the last eight characters of the exam clock text ("yyyy/mm/dd hh:mm:ss") with every
/// ":" removed.
QString timePart(const QString &clockText);

/// The counter after `candidatePath`: the two characters in front of ".jpg" read leniently,
/// plus 1. After 100 this is 1 again (its last two digits are "00"), which ends a search.
int nextCounter(const QString &candidatePath);

/// The counter a candidate's name gives: 0 for hhmmss_00.jpg, 100 for hhmmss_100.jpg.
int counterOf(const QString &candidatePath);

/// The first candidate from `firstCounter` on that `fileSystems` says does not exist, or
/// nothing when every remaining name of that second is taken. The folder text is used as
/// typed: one ending in a separator gives a doubled separator.
std::optional<QString> firstFreeStillPath(FileSystem &fileSystem, const QString &folder,
                                          const QString &clockText,
                                          int firstCounter = kFirstCounter);

/// The search resumed after `taken`, a candidate that turned out to exist after all (another
/// program created it between the search and the write). Nothing when the counters wrapped.
std::optional<QString> firstFreeStillPathAfter(FileSystem &fileSystem, const QString &folder,
                                               const QString &clockText, const QString &taken);

} // namespace StillNaming
