/*
 * Checks the AVI reader against files assembled byte by byte in memory. Small helpers nest into
 * one another: little-endian numbers go into chunks, chunks into lists, and lists into a complete
 * two-RIFF file. That file is written to a temporary folder and read back for the good case, and a
 * cut-off copy of it serves as one of the broken ones. The frame payloads are filler, so only
 * structure, headers and counts are tested, not decoding.
 */
#include "engine/AviFile.h"
#include "support/TempFolder.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

QByteArray le32(quint32 v)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(v, bytes.data());
    return bytes;
}

QByteArray le64(quint64 v)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(v, bytes.data());
    return bytes;
}

// The size field holds the payload length without the pad byte that keeps the next chunk on an
// even offset: 101 bytes of payload give a size of 101 and 110 bytes in all.
QByteArray chunk(const QByteArray &id, const QByteArray &payload)
{
    QByteArray c = id + le32(payload.size()) + payload;
    if (payload.size() & 1)
        c += '\0';
    return c;
}

// The type counts towards the list's size, so it is joined to the children before chunk() measures
// them.
QByteArray list(const QByteArray &form, const QByteArray &type, const QByteArray &children)
{
    return chunk(form, type + children);
}

// Payloads run 101, 102, 103 bytes, so padded and unpadded chunks both occur.
QByteArray frames(int count)
{
    QByteArray movi;
    for (int i = 0; i < count; ++i)
        movi += chunk("00dc", QByteArray(101 + i, 'j')); // odd sizes: padded chunks
    return movi;
}

QByteArray standardIndex(int entries)
{
    // The explicit length 4 keeps the zero bytes, at which a plain literal would end. The entries
    // are all zeros: their number is right, but they point at no frame.
    QByteArray ix = QByteArray("\x02\x00\x00\x01", 4) + le32(entries) + "00dc" + le64(0) + le32(0);
    for (int i = 0; i < entries; ++i)
        ix += le32(0) + le32(0);
    return chunk("ix00", ix);
}

/// An OpenDML file of two RIFFs, 2 frames in the first and 3 in the second, 320 x 240 at
/// 30000/1001 frames per second.
QByteArray openDmlFile()
{
    // 33367 is the microseconds per frame, 1001/30000 s rounded. The frame count here is 2, the
    // first RIFF's; the total of 5 is in dmlh.
    const QByteArray avih = le32(33367) + le32(0) + le32(0) + le32(0x10) + le32(2) + le32(0) +
                            le32(1) + le32(0) + le32(320) + le32(240) + QByteArray(16, '\0');
    const QByteArray strh = QByteArray("vidsMJPG") + le32(0) + le32(0) + le32(0) + le32(1001) +
                            le32(30000) + le32(0) + le32(2) + QByteArray(20, '\0');
    const QByteArray strf = le32(40) + le32(320) + le32(240) + QByteArray("\x01\x00\x18\x00", 4) +
                            "MJPG" + QByteArray(20, '\0');
    const QByteArray indx = QByteArray("\x04\x00\x00\x00", 4) + le32(2) + "00dc" +
                            QByteArray(12, '\0') + le64(0) + le32(0) + le32(2) + le64(0) + le32(0) +
                            le32(3);
    const QByteArray hdrl = list(
        "LIST", "hdrl",
        chunk("avih", avih) +
            list("LIST", "strl", chunk("strh", strh) + chunk("strf", strf) + chunk("indx", indx)) +
            list("LIST", "odml", chunk("dmlh", le32(5))));
    QByteArray idx1;
    for (int i = 0; i < 2; ++i)
        idx1 += QByteArray("00dc") + le32(0x10) + le32(0) + le32(0);
    QByteArray file =
        list("RIFF", "AVI ",
             hdrl + list("LIST", "movi", frames(2) + standardIndex(2)) + chunk("idx1", idx1));
    file += list("RIFF", "AVIX", list("LIST", "movi", frames(3) + standardIndex(3)));
    // The super index names where each standard index starts.
    const int indxAt = file.indexOf("indx") + 8;
    const int first = file.indexOf("ix00");
    const int second = file.indexOf("ix00", first + 4);
    // The super index has a 24-byte header and 16-byte entries, so the offsets sit at 24 and 40.
    // Overwriting 8 bytes with 8 moves nothing, which keeps the positions found above valid.
    file.replace(indxAt + 24, 8, le64(first));
    file.replace(indxAt + 40, 8, le64(second));
    return file;
}

TEST(AviFile, ReadsAnOpenDmlFileOfTwoRiffs)
{
    TempFolder folder;
    const AviInfo avi = readAviFile(folder.write(QStringLiteral("a.avi"), openDmlFile()));
    ASSERT_TRUE(avi.ok()) << avi.error.toStdString();
    EXPECT_EQ(avi.riffCount, 2);
    EXPECT_EQ(avi.width, 320u);
    EXPECT_EQ(avi.height, 240u);
    EXPECT_EQ(avi.handler, "MJPG");
    EXPECT_EQ(avi.compression, "MJPG");
    EXPECT_EQ(avi.bitmapWidth, 320);
    EXPECT_EQ(avi.bitmapHeight, 240);
    EXPECT_NEAR(avi.frameRate(), 29.97, 0.001);
    EXPECT_EQ(avi.moviVideoChunks, 5);
    EXPECT_EQ(avi.idx1VideoEntries, 2); // the first RIFF only
    EXPECT_EQ(avi.odmlIndexEntries, 5);
    EXPECT_EQ(avi.odmlTotalFrames, 5);
    EXPECT_EQ(avi.indexedFrames(), 5);
}

struct BrokenCase {
    const char *name;
    QByteArray bytes;
};

class AviFileBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(AviFileBroken, IsReportedNotRead)
{
    TempFolder folder;
    const AviInfo avi = readAviFile(folder.write(QStringLiteral("b.avi"), GetParam().bytes));
    EXPECT_FALSE(avi.ok());
    // A failed read gives -1, which cannot be mistaken for a file with no frames.
    EXPECT_EQ(avi.indexedFrames(), -1);
}

// The first RIFF is 620 bytes long, so the cut at 600 falls inside its idx1 chunk and drops the
// second RIFF. The names become test names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(
    Files, AviFileBroken,
    ::testing::Values(BrokenCase{"Empty", {}}, BrokenCase{"NotRiff", QByteArray(64, 'x')},
                      BrokenCase{"WaveFile",
                                 list("RIFF", "WAVE", chunk("fmt ", QByteArray(16, 0)))},
                      BrokenCase{"Truncated", openDmlFile().left(600)},
                      BrokenCase{"NoVideoStream", list("RIFF", "AVI ", list("LIST", "hdrl", {}))}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
