/*
 * Stores pictures from a fake clipboard as JPEG files and judges the result by what is on disk. A
 * picture is put on the clipboard, the writer is called with a path, a quality and a last argument
 * of 0, and the file is then parsed or decoded and compared with the source. The failure tests
 * check the result code and that the target name is absent afterwards. The fixture is built anew
 * for each test, so no still carries over from one to the next.
 */
#include "jpeg/JpegWriter.h"
#include "support/FakePlatform.h"
#include "support/FileSizeLimit.h"
#include "support/JpegProbe.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>
#include <turbojpeg.h>

namespace {

/// A frame with gradients, edges and flat areas, like a scope picture with an overlay.
QImage testFrame(int width, int height, QImage::Format format = QImage::Format_RGB888)
{
    // Painted as RGB888 whatever format is asked for, because the loop writes three bytes per
    // pixel; the conversion comes last.
    QImage frame(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar *line = frame.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Dividing by the width keeps the ramp inside a byte: at width 640 the last column
            // gives 255 * 639 / 640 = 254.
            line[3 * x] = static_cast<uchar>(255 * x / width);
            line[3 * x + 1] = static_cast<uchar>(255 * y / height);
            // Blue alternates between 128 and 228 in squares of 40 pixels, which gives the hard
            // edges.
            line[3 * x + 2] = static_cast<uchar>(128 + 100 * ((x / 40 + y / 40) % 2));
        }
    }
    QPainter painter(&frame);
    painter.fillRect(width / 4, height / 4, width / 3, height / 3, QColor(240, 200, 40));
    // Painting ends before the conversion, which can return an image sharing these pixels when the
    // format is already RGB888.
    painter.end();
    return frame.convertToFormat(format);
}

class JpegWriterTest : public ::testing::Test {
protected:
    QString stillPath() const { return folder.file("101530_00.jpg"); }

    TempFolder folder;
    FakeClipboard clipboard;
    // Built from the clipboard, so it must stay declared after it. Tests set the image later, and
    // the writer picks it up when called.
    JpegWriter writer{clipboard};
};

class JpegQuality : public JpegWriterTest, public ::testing::WithParamInterface<int> {};

TEST_P(JpegQuality, WritesTheClipboardImageAtThatQuality)
{
    const int quality = GetParam();
    const QImage frame = testFrame(640, 480);
    clipboard.setImage(frame);

    ASSERT_EQ(writer.CliptoJPEG(stillPath(), static_cast<quint8>(quality), 0), JpegResult::Ok)
        << qPrintable(writer.lastError());

    const QByteArray jpeg = JpegProbe::readFile(stillPath());
    const auto header = JpegProbe::header(jpeg);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 640);
    EXPECT_EQ(header->height, 480);
    EXPECT_EQ(header->subsampling, TJSAMP_420);

    // The quality is in the file itself: its tables are the standard ones scaled for it.
    const auto tables = JpegProbe::quantisationTables(jpeg);
    ASSERT_EQ(tables.size(), 2);
    EXPECT_EQ(tables[0], JpegProbe::standardTable(0, quality));
    EXPECT_EQ(tables[1], JpegProbe::standardTable(1, quality));

    const QImage decoded = JpegProbe::decode(jpeg);
    // Coarser tables lose more detail: 100 and 80 must stay under a mean difference of 3, while
    // 60, 40 and 20 are allowed up to 6.
    const double limit = quality >= 80 ? 3.0 : 6.0;
    EXPECT_LT(JpegProbe::meanAbsoluteDifference(decoded, frame), limit);
}

INSTANTIATE_TEST_SUITE_P(SettingValues, JpegQuality, ::testing::Values(100, 80, 60, 40, 20));

class JpegPixelFormat : public JpegWriterTest,
                        public ::testing::WithParamInterface<QImage::Format> {};

TEST_P(JpegPixelFormat, ReadsEveryClipboardFormatAsItsColours)
{
    // The reference is the frame after conversion, so the colour bits RGB16 drops are not counted
    // as the writer's error. Quality 100 keeps the encoding loss small, leaving swapped channels
    // to stand out.
    const QImage frame = testFrame(320, 240, GetParam());
    clipboard.setImage(frame);
    ASSERT_EQ(writer.CliptoJPEG(stillPath(), 100, 0), JpegResult::Ok);
    const QImage decoded = JpegProbe::decode(JpegProbe::readFile(stillPath()));
    EXPECT_LT(JpegProbe::meanAbsoluteDifference(decoded, frame), 3.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, JpegPixelFormat,
                         ::testing::Values(QImage::Format_RGB888, QImage::Format_BGR888,
                                           QImage::Format_RGB32, QImage::Format_ARGB32,
                                           QImage::Format_RGBX8888,
                                           QImage::Format_ARGB32_Premultiplied,
                                           QImage::Format_RGB16));

TEST_F(JpegWriterTest, OddSizesKeepTheirSize)
{
    // With 4:2:0 the chroma planes round up to 161 x 121, yet the header must give the picture's
    // own odd size.
    clipboard.setImage(testFrame(321, 241));
    ASSERT_EQ(writer.CliptoJPEG(stillPath(), 80, 0), JpegResult::Ok);
    const auto header = JpegProbe::header(JpegProbe::readFile(stillPath()));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 321);
    EXPECT_EQ(header->height, 241);
}

TEST_F(JpegWriterTest, NeverReplacesAFile)
{
    folder.write("101530_00.jpg", "the earlier still");
    clipboard.setImage(testFrame(64, 48));
    EXPECT_EQ(writer.CliptoJPEG(stillPath(), 80, 0), JpegResult::Exists);
    EXPECT_EQ(JpegProbe::readFile(stillPath()), QByteArray("the earlier still"));
}

struct FailureCase {
    const char *label;
    bool withImage;
    // Cast to quint8 for the call, so cases must lie within 0 to 255: 256 would arrive as 0.
    int quality;
    QString relativePath;
    qint32 expected;
};

class JpegFailure : public JpegWriterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(JpegFailure, ReportsAndLeavesNoFile)
{
    const FailureCase &c = GetParam();
    // A plain file used as a parent folder by the "folder is a file" case; the folder "gone" is
    // never created.
    folder.write("a-file", "x");
    if (c.withImage)
        clipboard.setImage(testFrame(64, 48));
    const QString path = folder.file(c.relativePath);
    EXPECT_EQ(writer.CliptoJPEG(path, static_cast<quint8>(c.quality), 0), c.expected);
    EXPECT_FALSE(writer.lastError().isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, JpegFailure,
    ::testing::Values(
        FailureCase{"no image", false, 80, "101530_00.jpg", JpegResult::NoImage},
        FailureCase{"quality 0", true, 0, "101530_00.jpg", JpegResult::BadQuality},
        FailureCase{"quality 101", true, 101, "101530_00.jpg", JpegResult::BadQuality},
        FailureCase{"folder gone", true, 80, "gone/101530_00.jpg", JpegResult::WriteFailed},
        FailureCase{"folder is a file", true, 80, "a-file/101530_00.jpg", JpegResult::WriteFailed}),
    [](const auto &info) {
        // Test names may hold only letters, digits and underscores, so "quality 101" becomes
        // "quality_101". Labels must still differ after this replacement.
        std::string name = info.param.label;
        for (char &ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(JpegWriterTest, ReadOnlyFolderFails)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    // Execute permission stays so that the folder can still be entered and only creating a file in
    // it fails. The check below is an EXPECT, which lets the test run on and give write permission
    // back even on a mismatch.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner);
    clipboard.setImage(testFrame(64, 48));
    EXPECT_EQ(writer.CliptoJPEG(stillPath(), 80, 0), JpegResult::WriteFailed);
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(QFile::exists(stillPath()));
}

/// The disk fills up in the middle of the file: the file size limit makes write() fail after
/// part of the JPEG is on disk, as ENOSPC would.
TEST_F(JpegWriterTest, DiskFullHalfwayLeavesNoPartialFile)
{
    clipboard.setImage(testFrame(640, 480));
    qint32 result = 0;
    {
        // The limit lives only for this block, and the result is declared outside it so that the
        // checks run after the limit object is gone.
        const FileSizeLimit diskFull(4096);
        result = writer.CliptoJPEG(stillPath(), 100, 0);
    }
    EXPECT_EQ(result, JpegResult::WriteFailed);
    EXPECT_FALSE(writer.lastError().isEmpty());
    EXPECT_FALSE(QFile::exists(stillPath()));
}

} // namespace
