#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

/// The code page of the profile, the hand-off file and the chart ID bytes: UTF-8 or CP932.
class TextCodec {
public:
    virtual ~TextCodec() = default;
    virtual QString name() const = 0;
    virtual QByteArray encode(const QString &text) const = 0;
    /// Invalid byte sequences decode to U+FFFD; never fails.
    virtual QString decode(const QByteArray &bytes) const = 0;
    /// The longest prefix of `bytes` of at most `maxBytes` bytes that does not end in the
    /// middle of a character of this code page.
    virtual QByteArray truncate(const QByteArray &bytes, int maxBytes) const = 0;

    /// "UTF-8" or "CP932" (also "Shift_JIS", "SJIS", case-insensitive); nullptr for others.
    static std::unique_ptr<TextCodec> forName(const QString &name);
};
