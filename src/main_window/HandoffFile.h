#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class TextCodec;

/// The first three fields of the chart system's patient hand-off file.
struct HandoffRecord {
    QString patientId; // field 1
    QString second;    // field 2, read over and not used
    QString patientName; // field 3
};

/// Reads fields 1 to 3 of the hand-off file in the given code page. Fails (nullopt, with the
/// reason in `error`) when the file is missing or unreadable, or ends before the third field.
std::optional<HandoffRecord> readHandoffFile(const QString &path, const TextCodec &codec,
                                             QString *error = nullptr);
/// The same on the file's bytes.
std::optional<HandoffRecord> parseHandoff(const QByteArray &bytes, const TextCodec &codec,
                                          QString *error = nullptr);
