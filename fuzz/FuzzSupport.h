#pragma once

#include "platform/TextCodec.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken property is a finding: report it and abort, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

/// The two code pages the station runs in, the first input byte choosing one.
inline const TextCodec &codecFor(std::uint8_t selector)
{
    static const auto utf8 = TextCodec::forName(QStringLiteral("UTF-8"));
    static const auto cp932 = TextCodec::forName(QStringLiteral("CP932"));
    return (selector & 1) ? *cp932 : *utf8;
}

inline QByteArray bytesOf(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}
