/*
 * Takes the JPEG frames out of an AVI file and completes those that lack Huffman tables.
 * movieFrames reads the whole file into memory and lets walk go through the nested RIFF chunks,
 * collecting a copy of each frame in file order. withHuffmanTables works on one frame at a time
 * and is left to the caller, as movieFrames does not apply it.
 */
#include "dicom/MovieFrames.h"

#include <QFile>

namespace dicom {

namespace {

quint32 le32(const QByteArray &b, qsizetype at)
{
    // The cast to unsigned comes first, as a plain char may be signed and a byte above 0x7f would
    // then spread its sign over the higher bits. The bytes 10 27 00 00 (hex) give 10000.
    const auto u = [&b](qsizetype i) { return quint32(static_cast<unsigned char>(b[i])); };
    return u(at) | u(at + 1) << 8 | u(at + 2) << 16 | u(at + 3) << 24;
}

// Walks the chunks in [from, to), descending into the movi lists (and their rec lists).
bool walk(const QByteArray &file, qsizetype from, qsizetype to, bool inMovi,
          QList<QByteArray> &frames)
{
    qsizetype at = from;
    while (at + 8 <= to) {
        const QByteArray id = file.mid(at, 4);
        const qsizetype size = le32(file, at + 4);
        // A chunk that claims to reach past its parent fails the whole walk, so a file cut off
        // inside a chunk yields an error and not its first frames.
        if (at + 8 + size > to)
            return false;
        if (id == "LIST" || id == "RIFF") {
            if (size < 4)
                return false;
            const QByteArray type = file.mid(at + 8, 4);
            // "rec " counts only inside a movi list. Other lists, such as the headers, are stepped
            // over whole, while a RIFF is entered whatever its type.
            const bool movi = type == "movi" || (inMovi && type == "rec ");
            if (id == "RIFF" || movi) {
                if (!walk(file, at + 12, at + 8 + size, movi, frames))
                    return false;
            }
        } else if (inMovi && (id == "00dc" || id == "00db") && size > 0) {
            frames << file.mid(at + 8, size);
        }
        // Chunks start at even offsets, and the padding byte is not part of the size: a chunk of 5
        // bytes advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return true;
}

// The tables of ITU-T T.81 Annex K.3: luminance and chrominance, DC and AC.
QByteArray standardTables()
{
    QByteArray t;
    const auto table = [&t](int classAndId, std::initializer_list<int> bits,
                            const QList<int> &values) {
        // Each table is its class and id byte, 16 counts of codes by length, then the values. The
        // counts must add up to the number of values: 12 for each DC table, 162 for each AC table.
        t.append(char(classAndId));
        for (int b : bits)
            t.append(char(b));
        for (int v : values)
            t.append(char(v));
    };
    const auto run = [](QList<int> &list, int from, int to) {
        for (int v = from; v <= to; ++v)
            list << v;
    };
    table(0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
          {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    table(0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
          {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    QList<int> luma{0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13,
                    0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42,
                    0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a,
                    0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a};
    for (int high : {0x30, 0x40, 0x50, 0x60, 0x70, 0x80})
        run(luma, high + (high == 0x30 ? 4 : 3), high + 10);
    for (int high : {0x90, 0xa0, 0xb0, 0xc0, 0xd0})
        run(luma, high + 2, high + 10);
    run(luma, 0xe1, 0xea);
    run(luma, 0xf1, 0xfa);
    QList<int> chroma{0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51,
                      0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1,
                      0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24,
                      0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a};
    run(chroma, 0x35, 0x3a);
    for (int high : {0x40, 0x50, 0x60, 0x70})
        run(chroma, high + 3, high + 10);
    for (int high : {0x80, 0x90, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0xf0})
        run(chroma, high + 2, high + 10);
    table(0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}, luma);
    table(0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, chroma);
    QByteArray segment("\xff\xc4", 2);
    // The segment's length includes its own two bytes but not the marker: 2 * 29 + 2 * 179 + 2 =
    // 418, written high byte first as 01 a2.
    const int length = int(t.size()) + 2;
    segment.append(char(length >> 8));
    segment.append(char(length & 0xff));
    return segment + t;
}

} // namespace

Result<QList<QByteArray>> movieFrames(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure<>{FailureKind::Failed, 0, file.errorString()};
    const QByteArray bytes = file.readAll();
    QList<QByteArray> frames;
    // Frames gathered before walk fails are dropped with the local list.
    if (!bytes.startsWith("RIFF") || bytes.mid(8, 4) != "AVI " ||
        !walk(bytes, 0, bytes.size(), false, frames))
        return Failure<>{FailureKind::Failed, 0, QStringLiteral("not an AVI file")};
    if (frames.isEmpty())
        return Failure<>{FailureKind::Failed, 0, QStringLiteral("no video frames")};
    return frames;
}

QByteArray withHuffmanTables(const QByteArray &frame)
{
    const auto byte = [&frame](qsizetype i) { return static_cast<unsigned char>(frame[i]); };
    // Starts after the two bytes of the start-of-image marker, which are not checked.
    qsizetype at = 2;
    while (at + 4 <= frame.size() && byte(at) == 0xff) {
        const int marker = byte(at + 1);
        if (marker == 0xc4)
            return frame;
        // The tables go right before the start of scan, as a decoder needs them before the coded
        // data.
        if (marker == 0xda)
            return frame.left(at) + standardTables() + frame.mid(at);
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // leads to 20.
        at += 2 + (byte(at + 2) << 8 | byte(at + 3));
    }
    // Reached when no scan is found or the bytes stop looking like segments; the frame then goes
    // back unchanged.
    return frame;
}

} // namespace dicom
