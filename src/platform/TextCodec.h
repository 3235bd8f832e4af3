#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

/// The code page of the profile, the hand-off file and the chart ID bytes: UTF-8 or CP932.
class TextCodec {
public:
    virtual ~TextCodec() = default;
    virtual QString name() const = 0;
    virtual QByteArray encode(const QString &text) const = 0;
    /// Invalid byte sequences decode to U+FFFD; never fails. A byte-order mark at the start is
    /// a character like any other: a file's own mark is its reader's business.
    virtual QString decode(const QByteArray &bytes) const = 0;
    /// True when every byte belongs to a character of the code page, so that decode() gives
    /// the text as it was written, with no U+FFFD standing in for a broken sequence.
    virtual bool decodesWhole(const QByteArray &bytes) const = 0;
    /// The longest prefix of `bytes` of at most `maxBytes` bytes that does not end in the
    /// middle of a character of this code page.
    virtual QByteArray truncate(const QByteArray &bytes, int maxBytes) const = 0;

    /// The bytes of `text` when they read back as `text`; nullopt when a character has no place
    /// in the code page or is stored as another one (CP932 keeps "〜" U+301C as 0x8160, which
    /// reads back as "～" U+FF5E).
    std::optional<QByteArray> encodeExactly(const QString &text) const;

    /// "UTF-8" or "CP932" (also "Shift_JIS", "SJIS", case-insensitive); nullptr for others.
    static std::unique_ptr<TextCodec> forName(const QString &name);
};
