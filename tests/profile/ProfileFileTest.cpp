#include "platform/RegularFile.h"
#include "platform/TextCodec.h"
#include "profile/AppSettings.h"
#include "profile/ProfileStore.h"
#include "support/ShareMount.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray utf16(const char *utf8)
{
    // A byte-order mark at the start of the text is kept: it is the file's second one.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(QByteArray(utf8));
    return QByteArray("\xff\xfe", 2) +
           QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// Where the Windows profile calls and a plain reading of the format part, the station follows
// the Windows calls: a file shared with a Windows station reads and updates the same there.
struct AgreementCase {
    const char *name;
    const char *codePage;
    QByteArray file;
    const char *key;
    const char *expected; // read back, UTF-8
    const char *value;    // then written to `key`
    QByteArray after;     // the file after that write
};

void PrintTo(const AgreementCase &c, std::ostream *os)
{
    *os << c.name;
}

class WindowsAgreement : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(WindowsAgreement, ReadsAndWritesAsTheWindowsCallsDo)
{
    const AgreementCase &c = GetParam();
    TempFolder folder;
    const auto codec = TextCodec::forName(QString::fromLatin1(c.codePage));
    const ProfileStore store(BuildPaths{}, *codec);
    const QString file = folder.write(QStringLiteral("tavrelo.ini"), c.file);
    const QString key = QString::fromLatin1(c.key);
    EXPECT_EQ(store.ReadIni(file, QStringLiteral("Tavrelo"), key, QStringLiteral("<default>")),
              QString::fromUtf8(c.expected));
    ASSERT_TRUE(store.WriteIni(file, QStringLiteral("Tavrelo"), key, QString::fromUtf8(c.value)));
    EXPECT_EQ(readBytes(file), c.after);
    EXPECT_EQ(store.ReadIni(file, QStringLiteral("Tavrelo"), key, QString()),
              QString::fromUtf8(c.value));
}

INSTANTIATE_TEST_SUITE_P(
    Files, WindowsAgreement,
    ::testing::Values(
        // A key line without "=" hides a later "foo=bar" of its section, and a write fills it.
        AgreementCase{"no_equals_shadows", "UTF-8", "[Tavrelo]\r\nfoo\r\nfoo=bar\r\n", "foo",
                      "<default>", "1", "[Tavrelo]\r\nfoo=1\r\nfoo=bar\r\n"},
        AgreementCase{"no_equals_blanks", "UTF-8", "[Tavrelo]\r\n  FOO \t\r\nfoo=bar\r\n", "foo",
                      "<default>", "2", "[Tavrelo]\r\nFOO=2\r\nfoo=bar\r\n"},
        AgreementCase{"no_equals_other_key", "UTF-8", "[Tavrelo]\r\nfoo\r\nbar=1\r\n", "bar", "1",
                      "3", "[Tavrelo]\r\nfoo\r\nbar=3\r\n"},
        // A lone CR ends a line.
        AgreementCase{"lone_cr", "UTF-8", "[Tavrelo]\rLeft=1\rTop=2\r", "Top", "2", "5",
                      "[Tavrelo]\r\nLeft=1\r\nTop=5\r\n"},
        AgreementCase{"lone_cr_in_value", "UTF-8", "[Tavrelo]\r\nLeft=1\rTop=2\r\n", "Left", "1",
                      "7", "[Tavrelo]\r\nLeft=7\r\nTop=2\r\n"},
        AgreementCase{"cr_cr_lf", "UTF-8", "[Tavrelo]\r\r\nLeft=1\r\n", "Left", "1", "8",
                      "[Tavrelo]\r\n\r\nLeft=8\r\n"},
        // "Unicode" as Notepad saves it: read as text, written back in the same form.
        AgreementCase{"utf16_read_and_update", "UTF-8",
                      utf16("[Tavrelo]\r\nMy_Save_Path_root=/home/kvn/画像\r\nLeft=1\r\n"),
                      "My_Save_Path_root", "/home/kvn/画像", "/srv/保存",
                      utf16("[Tavrelo]\r\nMy_Save_Path_root=/srv/保存\r\nLeft=1\r\n")},
        AgreementCase{"utf16_new_key", "CP932", utf16("; 設定\r\n[Tavrelo]\r\nLeft=1\r\n"), "Top",
                      "<default>", "表示", utf16("; 設定\r\n[Tavrelo]\r\nLeft=1\r\nTop=表示\r\n")},
        AgreementCase{"utf16_lf_only", "UTF-8", utf16("[Tavrelo]\nLeft=1\n"), "Left", "1", "2",
                      utf16("[Tavrelo]\r\nLeft=2\r\n")},
        // Only the file's first mark is a byte-order mark: a U+FEFF at the head of a later
        // line is part of that key's name, which is then another key.
        AgreementCase{"utf16_mark_heads_a_later_key", "UTF-8",
                      utf16("[Tavrelo]\r\n\xef\xbb\xbfLeft=5\r\nTop=2\r\n"), "Left", "<default>",
                      "7", utf16("[Tavrelo]\r\n\xef\xbb\xbfLeft=5\r\nTop=2\r\nLeft=7\r\n")},
        AgreementCase{"utf16_mark_heads_a_later_key_cp932", "CP932",
                      utf16("[Tavrelo]\r\nTop=2\r\n\xef\xbb\xbfLeft=5\r\n"), "Left", "<default>",
                      "7", utf16("[Tavrelo]\r\nTop=2\r\n\xef\xbb\xbfLeft=5\r\nLeft=7\r\n")},
        AgreementCase{"utf8_mark_heads_a_later_key", "UTF-8", "[Tavrelo]\r\n\xef\xbb\xbfLeft=5\r\n",
                      "Left", "<default>", "7", "[Tavrelo]\r\n\xef\xbb\xbfLeft=5\r\nLeft=7\r\n"}));

// Found by fuzzing: a value that began with U+FEFF lost it on its way into a UTF-16 profile,
// and the blanks behind it then went as the value was trimmed.
TEST(Utf16Profile, KeepsAValueThatBeginsWithAByteOrderMark)
{
    TempFolder folder;
    const auto codec = TextCodec::forName(QStringLiteral("UTF-8"));
    const ProfileStore store(BuildPaths{}, *codec);
    const QString file =
        folder.write(QStringLiteral("tavrelo.ini"), utf16("\xef\xbb\xbf[Tavrelo]\r\nLeft=1\r\n"));
    ASSERT_TRUE(store.WriteIni(file, QStringLiteral("Tavrelo"), QStringLiteral("Top"),
                               QStringLiteral("\ufeff\vA")));
    EXPECT_EQ(readBytes(file), utf16("\xef\xbb\xbf[Tavrelo]\r\nLeft=1\r\nTop=\xef\xbb\xbf\vA\r\n"));
    EXPECT_EQ(store.ReadIni(file, QStringLiteral("Tavrelo"), QStringLiteral("Left"), QString()),
              QStringLiteral("1"));
}

// CP932 keeps some characters as others of the same look ("〜" U+301C as 0x8160, which reads
// back as "～" U+FF5E) and those it has no place for as "?". A value with one is refused: its
// key keeps what the file held, the other keys of the same save go in, and the save says false.
struct UnkeptCase {
    const char *what;
    QString character;
    bool kept;
    bool utf16File;
};

void PrintTo(const UnkeptCase &c, std::ostream *os)
{
    *os << c.what;
}

class ValueInCp932 : public ::testing::TestWithParam<UnkeptCase> {};

TEST_P(ValueInCp932, IsStoredOnlyWhenItReadsBackUnchanged)
{
    const UnkeptCase &c = GetParam();
    TempFolder folder;
    const auto codec = TextCodec::forName(QStringLiteral("CP932"));
    const ProfileStore store(BuildPaths{}, *codec);
    const char *before = "[Tavrelo]\r\nMy_Save_Path_root=/srv/old\r\nLeft=1\r\n";
    const QString file = folder.write(QStringLiteral("tavrelo.ini"),
                                      c.utf16File ? utf16(before) : QByteArray(before));
    const QString value = QStringLiteral("/srv/検査") + c.character + QStringLiteral("画像");

    EXPECT_EQ(store.writeKeys(file, QStringLiteral("Tavrelo"),
                              {{QStringLiteral("My_Save_Path_root"), value},
                               {QStringLiteral("Left"), QStringLiteral("5")}}),
              c.kept);
    EXPECT_EQ(store.ReadIni(file, QStringLiteral("Tavrelo"), QStringLiteral("My_Save_Path_root"),
                            QString()),
              c.kept ? value : QStringLiteral("/srv/old"));
    EXPECT_EQ(store.ReadIni(file, QStringLiteral("Tavrelo"), QStringLiteral("Left"), QString()),
              QStringLiteral("5"));
    // Asked again, the refusal stands: nothing answers it from what an earlier save found.
    EXPECT_EQ(
        store.WriteIni(file, QStringLiteral("Tavrelo"), QStringLiteral("My_Save_Path_root"), value),
        c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, ValueInCp932,
    ::testing::Values(
        UnkeptCase{"wave_dash", QStringLiteral("\u301c"), false, false},
        UnkeptCase{"minus_sign", QStringLiteral("\u2212"), false, false},
        UnkeptCase{"double_vertical_line", QStringLiteral("\u2016"), false, false},
        UnkeptCase{"em_dash", QStringLiteral("\u2014"), false, false},
        UnkeptCase{"cent_sign", QStringLiteral("\u00a2"), false, false},
        UnkeptCase{"pound_sign", QStringLiteral("\u00a3"), false, false},
        UnkeptCase{"not_sign", QStringLiteral("\u00ac"), false, false},
        UnkeptCase{"outside_the_code_page", QStringLiteral("\u00e9"), false, false},
        UnkeptCase{"fullwidth_tilde", QStringLiteral("\uff5e"), true, false},
        UnkeptCase{"fullwidth_signs", QStringLiteral("\uffe0\uffe1\uffe2"), true, false},
        // A UTF-16 file holds any character, but the value passes through the code
        // page as the ANSI call passes it.
        UnkeptCase{"wave_dash_in_utf16", QStringLiteral("\u301c"), false, true},
        UnkeptCase{"fullwidth_tilde_in_utf16", QStringLiteral("\uff5e"), true, true}));

/// A profile beside a program in a fresh folder.
class ProfileFile : public ::testing::Test {
protected:
    ProfileFile() : codec(TextCodec::forName(QStringLiteral("UTF-8"))), store(paths(), *codec)
    {
        mainWindow.move(30, 40);
        mainWindow.resize(300, 200);
    }
    BuildPaths paths() const
    {
        BuildPaths p;
        p.programFolder = folder.path();
        p.programFileName = QStringLiteral("tavrelo");
        p.defaultSaveFolder = QStringLiteral("/home/kvn/gazou");
        return p;
    }
    QString iniPath() const { return store.IniFileName(); }
    static struct stat statusOf(const QString &path)
    {
        struct stat status {};
        ::lstat(QFile::encodeName(path).constData(), &status);
        return status;
    }

    TempFolder folder;
    std::unique_ptr<TextCodec> codec;
    ProfileStore store;
    AppSettings settings;
    QWidget mainWindow;
};

// One save of the fifteen keys gives the file that fifteen WriteIni calls in the same order give.
class OneCommit : public ProfileFile, public ::testing::WithParamInterface<QByteArray> {};

TEST_P(OneCommit, GivesTheFileOfTheKeysWrittenOneByOne)
{
    if (!GetParam().isNull())
        folder.write(QStringLiteral("tavrelo.ini"), GetParam());
    const QString stepwise = folder.write(QStringLiteral("stepwise.ini"), GetParam());
    if (GetParam().isNull())
        QFile::remove(stepwise);
    store.LoadSettingsAndPlacement(&mainWindow, settings);
    settings.My_Save_Path_root = QStringLiteral("/srv/画像");
    settings.jpeg_q = QStringLiteral("60");

    EXPECT_TRUE(store.SaveSettingsAndPlacement(&mainWindow, settings).ok());

    const char *keys[] = {"My_Save_Path_root",
                          "VideoWidth",
                          "VideoHeight",
                          "capture_time",
                          "jpeg_q",
                          "sound_off",
                          "clip_open_on_off",
                          "rensya",
                          "KVT_open_on_off",
                          "Frame_Rate",
                          "Left",
                          "Right",
                          "Top",
                          "Bottom",
                          "showCmd"};
    for (const char *key : keys) {
        const QString value = store.ReadIni(iniPath(), QStringLiteral("Tavrelo"),
                                            QString::fromLatin1(key), QString());
        ASSERT_TRUE(
            store.WriteIni(stepwise, QStringLiteral("Tavrelo"), QString::fromLatin1(key), value));
    }
    EXPECT_EQ(readBytes(iniPath()), readBytes(stepwise));
}

INSTANTIATE_TEST_SUITE_P(
    Files, OneCommit,
    ::testing::Values(QByteArray(), QByteArray(""),
                      QByteArray("; chart installer\r\n[Other]\r\nLeft=9\r\n\r\n[Tavrelo]\r\n"
                                 "jpeg_q = 80\r\nLeft=1\r\n\r\n[Later]\r\nx=1\r\n"),
                      QByteArray("[Tavrelo]\rVideoWidth\rVideoWidth=800\rTop=5"),
                      utf16("[Tavrelo]\r\nFrame_Rate=30\r\n")));

TEST_F(ProfileFile, SaveThatChangesNothingLeavesTheFileAlone)
{
    store.LoadSettingsAndPlacement(&mainWindow, settings);
    EXPECT_TRUE(store.SaveSettingsAndPlacement(&mainWindow, settings).ok());
    const struct stat before = statusOf(iniPath());
    const QByteArray bytes = readBytes(iniPath());
    ASSERT_FALSE(bytes.isEmpty());
    // Back-dated, so that any rewrite would show in the times as well as in the inode.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(iniPath()).constData(), old, 0), 0);

    EXPECT_TRUE(store.SaveSettingsAndPlacement(&mainWindow, settings).ok());
    QWidget clip;
    clip.move(5, 6);
    for (int still = 0; still < 3; ++still)
        EXPECT_TRUE(
            store.SaveClipPlacement(&clip).ok()); // the first writes, the others find nothing new
    const struct stat afterClip = statusOf(iniPath());
    EXPECT_TRUE(store.SaveClipPlacement(&clip).ok());
    EXPECT_TRUE(store.SaveSettingsAndPlacement(&mainWindow, settings).ok());

    const struct stat after = statusOf(iniPath());
    EXPECT_NE(afterClip.st_ino, before.st_ino) << "the clip window's keys were new";
    EXPECT_EQ(after.st_ino, afterClip.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, afterClip.st_mtim.tv_sec);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("tavrelo.ini")});
}

// Files a user or a broken disk may leave at the profile's path: a clear message or the
// defaults, never a crash or a hang, and nothing of it replaced that is not a profile.
struct HostileCase {
    const char *name;
    std::function<void(const QString &path)> plant;
    bool message;       // the start-up says the file could not be read
    bool keptAfterSave; // the save leaves the path as it was
    const char *videoWidth;
};

void PrintTo(const HostileCase &c, std::ostream *os)
{
    *os << c.name;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray noise(int size)
{
    QRandomGenerator random(7);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    bytes[0] = 'x'; // not a byte-order mark
    return bytes;
}

// A save that found nothing to change is not taken for the next one's answer: a file changed
// since then (by hand, by another program) or a window moved since gets the keys again.
TEST_F(ProfileFile, SaveAfterOneThatChangedNothingStillSeesAChangedFile)
{
    QWidget clip;
    clip.move(5, 6);
    EXPECT_TRUE(store.SaveClipPlacement(&clip).ok());
    EXPECT_TRUE(store.SaveClipPlacement(&clip).ok()); // nothing new
    const QByteArray saved = readBytes(iniPath());
    ASSERT_TRUE(saved.contains("Left1=5\r\n"));

    QByteArray edited = saved;
    edited.replace("Left1=5\r\n", "Left1=70\r\nAdded=1\r\n");
    writeFile(iniPath(), edited);
    EXPECT_TRUE(store.SaveClipPlacement(&clip).ok());
    QByteArray expected = saved;
    expected.replace("Left1=5\r\n", "Left1=5\r\nAdded=1\r\n");
    EXPECT_EQ(readBytes(iniPath()), expected);

    EXPECT_TRUE(store.SaveClipPlacement(&clip).ok()); // nothing new
    clip.move(9, 6);
    EXPECT_TRUE(store.SaveClipPlacement(&clip).ok());
    EXPECT_TRUE(readBytes(iniPath()).contains("Left1=9\r\n"));
    EXPECT_EQ(store.ReadIni(iniPath(), QStringLiteral("Tavrelo"), QStringLiteral("Added"), {}),
              QStringLiteral("1"));
}

// A save that found nothing to change answers the next one from the file's stamp alone, but
// only while nobody has written the file since: an edit of the same size, in place or as a new
// file renamed over it with the old times copied, is seen, and the keys go in again.
TEST_F(ProfileFile, SaveThatChangedNothingSeesAnEditOfTheSameSize)
{
    const struct {
        const char *label;
        bool renamedOver;
    } cases[] = {{"in place", false}, {"renamed over", true}};
    for (const auto &c : cases) {
        QWidget clip;
        clip.move(5, 6);
        EXPECT_TRUE(store.SaveClipPlacement(&clip).ok());
        EXPECT_TRUE(store.SaveClipPlacement(&clip).ok()); // nothing new
        const QByteArray saved = readBytes(iniPath());
        ASSERT_TRUE(saved.contains("Left1=5\r\n")) << c.label;
        const struct stat before = statusOf(iniPath());

        QByteArray edited = saved;
        edited.replace("Left1=5\r\n", "Left1=7\r\n");
        ASSERT_EQ(edited.size(), saved.size());
        if (c.renamedOver) {
            const QString other = folder.file(QStringLiteral("edited.ini"));
            writeFile(other, edited);
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
            ASSERT_EQ(::rename(QFile::encodeName(other).constData(),
                               QFile::encodeName(iniPath()).constData()),
                      0);
        } else {
            QFile file(iniPath());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_EQ(file.write(edited), edited.size());
            file.close();
            // Another time of change than the save's, also where the clock ticks coarsely.
            const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(iniPath()).constData(), times, 0), 0);
        }
        EXPECT_TRUE(store.SaveClipPlacement(&clip).ok());
        EXPECT_EQ(readBytes(iniPath()), saved) << c.label;
    }
}

// A profile in a program folder on a share: while the clip window's placement stays, its save
// with every still costs no more than finding where the profile's name leads, whether the file
// is there itself or through a link the station may follow; each look is a round trip there.
TEST(ProfileOnShare, PlacementThatStaysCostsOneLookAtTheFile)
{
    const struct {
        const char *label;
        bool linked;
    } cases[] = {{"file", false}, {"link", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ShareMount share;
        if (!share.whyNot().isEmpty())
            GTEST_SKIP() << share.whyNot().toStdString();
        BuildPaths paths;
        paths.programFolder = share.path();
        paths.programFileName = QStringLiteral("tavrelo");
        const auto codec = TextCodec::forName(QStringLiteral("UTF-8"));
        const ProfileStore store(paths, *codec);
        if (c.linked) {
            writeFile(share.path() + QStringLiteral("/kept.ini"), "[Tavrelo]\r\n");
            ASSERT_TRUE(QFile::link(QStringLiteral("kept.ini"), store.IniFileName()));
        }
        QWidget clip;
        clip.move(5, 6);
        ASSERT_TRUE(store.SaveClipPlacement(&clip).ok());
        ASSERT_TRUE(store.SaveClipPlacement(&clip).ok());

        // What finding where the name leads costs on this share: one look at a file, and for a
        // link the looks its rule takes.
        share.reset();
        ASSERT_TRUE(followPermittedLinks(store.IniFileName()).refused.isEmpty());
        const long look = share.total();
        ASSERT_GT(look, 0);

        share.reset();
        constexpr int kStills = 10;
        for (int i = 0; i < kStills; ++i)
            ASSERT_TRUE(store.SaveClipPlacement(&clip).ok());
        const QMap<QString, long> counts = share.counts();
        EXPECT_EQ(share.total(), kStills * look) << "operations: " << counts.size();
        EXPECT_EQ(counts.value("open"), 0);
        EXPECT_EQ(counts.value("read"), 0);
    }
}

class HostileProfile : public ProfileFile, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileProfile, GivesAMessageOrTheDefaults)
{
    const QString path = iniPath();
    GetParam().plant(path);
    const struct stat planted = statusOf(path);

    const QString problem = store.LoadSettingsAndPlacement(&mainWindow, settings);

    EXPECT_EQ(!problem.isEmpty(), GetParam().message) << problem.toStdString();
    EXPECT_EQ(settings.VideoWidth, QString::fromUtf8(GetParam().videoWidth));
    EXPECT_EQ(settings.VideoHeight, QStringLiteral("480"));
    EXPECT_EQ(settings.My_Save_Path_root, QStringLiteral("/home/kvn/gazou"));

    settings.VideoHeight = QStringLiteral("720");
    const FileCommit saved = store.SaveSettingsAndPlacement(&mainWindow, settings);
    // What is no regular file is left alone, and the save says it was not made.
    EXPECT_EQ(saved.ok(), !GetParam().keptAfterSave);
    const struct stat after = statusOf(path);
    if (GetParam().keptAfterSave) {
        EXPECT_EQ(after.st_ino, planted.st_ino);
        EXPECT_EQ(after.st_mode, planted.st_mode);
        EXPECT_EQ(after.st_size, planted.st_size);
    } else {
        EXPECT_EQ(store.ReadIni(path, QStringLiteral("Tavrelo"), QStringLiteral("VideoHeight"),
                                QString()),
                  QStringLiteral("720"));
    }
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(folder.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
              QStringList{QStringLiteral("tavrelo.ini")});
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileProfile,
    ::testing::Values(
        HostileCase{"empty", [](const QString &p) { writeFile(p, ""); }, false, false, "640"},
        HostileCase{"binary", [](const QString &p) { writeFile(p, noise(64 * 1024)); }, false,
                    false, "640"},
        HostileCase{"over_16_MiB",
                    [](const QString &p) {
                        writeFile(p, "[Tavrelo]\r\nVideoWidth=800\r\n" +
                                         QByteArray(16 * 1024 * 1024, ';'));
                    },
                    true, true, "640"},
        HostileCase{"fifo",
                    [](const QString &p) {
                        ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
                    },
                    true, true, "640"},
        HostileCase{"directory", [](const QString &p) { ASSERT_TRUE(QDir().mkdir(p)); }, true, true,
                    "640"},
        HostileCase{
            "link_to_dev_zero",
            [](const QString &p) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), p)); },
            true, true, "640"},
        HostileCase{"invalid_code_page_bytes",
                    [](const QString &p) {
                        writeFile(p, "[Tavrelo]\r\nVideoWidth=8\x80\xff"
                                     "0\r\nrensya=1\r\n");
                    },
                    false, false,
                    "8\xef\xbf\xbd\xef\xbf\xbd"
                    "0"},
        HostileCase{"unbalanced_quotes",
                    [](const QString &p) { writeFile(p, "[Tavrelo]\r\nVideoWidth=\"800\r\n"); },
                    false, false, "\"800"},
        HostileCase{"ten_megabyte_line",
                    [](const QString &p) {
                        writeFile(p, "[Tavrelo]\r\nComment=" + QByteArray(10 * 1000 * 1000, 'x') +
                                         "\r\nVideoWidth=1024\r\n");
                    },
                    false, false, "1024"}));

} // namespace

// The DICOM keys share the file: the station's save of its own section leaves theirs as it is.
TEST_F(ProfileFile, SaveKeepsTheDicomSectionAsItIs)
{
    const QByteArray dicom("[DICOM]\r\nEnabled=1\r\nHost=pacs.local\r\nCalledAE=PACS\r\n"
                           "Institution=診療所\r\n; kept comment\r\n\r\n");
    folder.write(QStringLiteral("tavrelo.ini"), "[Tavrelo]\r\njpeg_q=80\r\n\r\n" + dicom);
    store.LoadSettingsAndPlacement(&mainWindow, settings);
    settings.jpeg_q = QStringLiteral("60");

    EXPECT_TRUE(store.SaveSettingsAndPlacement(&mainWindow, settings).ok());

    const QByteArray saved = readBytes(iniPath());
    EXPECT_TRUE(saved.contains(dicom)) << saved.constData();
    EXPECT_TRUE(saved.contains("jpeg_q=60"));
}
