#pragma once

#include "platform/RegularFile.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class TextCodec;

/// The first three fields of the chart system's patient hand-off file.
struct HandoffRecord {
    QString patientId;   // field 1
    QString second;      // field 2, read over and not used
    QString patientName; // field 3
};

/// One reading of the hand-off file: its bytes from the start as far as the three fields need
/// them, and what tells whether the file changed while it was read.
struct HandoffReading {
    enum class State { Read, Missing, NotRegular, Failed };
    State state = State::Missing;
    QByteArray bytes;  // Read: from the start of the file
    QByteArray beyond; // Read: the bytes that followed where the reading was cut, if it was
    FileStamp opened;  // Read: the file's stamp when it was opened
    std::optional<FileStamp> after; // Read: the stamp of the file at the path once read
    QString error;                  // Failed, NotRegular: why, in the system's words
    bool operator==(const HandoffReading &) const = default;
};

/// Reads the hand-off file at `path` once.
HandoffReading readHandoffOnce(const QString &path);

/// Where the hand-off readings come from, and how the reader waits between two of them.
struct HandoffSource {
    std::function<HandoffReading()> read;
    std::function<void(int msecs)> pause;
};

/// Reads fields 1 to 3 of the hand-off file in the given code page. Fails, with the reason and
/// the path, when the file is missing or unreadable, ends before the third field, or holds an
/// ID or a name with bytes that are no character of the code page. The chart system may be
/// rewriting the file: the fields are taken from a reading that the next one, a moment later,
/// finds unchanged (bytes and stamp), and the file is read again until two agree, for about a
/// second at most.
Result<HandoffRecord> readHandoffFile(const QString &path, const TextCodec &codec);
/// The same from the readings of `source`; the reason names no path.
Result<HandoffRecord> readHandoffFile(const HandoffSource &source, const TextCodec &codec);
/// The fields of the file's bytes, with the same failures.
Result<HandoffRecord> parseHandoff(const QByteArray &bytes, const TextCodec &codec);
