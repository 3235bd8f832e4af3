/*
 * Sets up a station in a temporary folder and runs the main window on fake services. The
 * constructor writes the hand-off file and makes the save folder; a test may then change these or
 * write a profile before start() builds and loads the window. Profile and hand-off text go through
 * the fake's codec, so the files hold bytes in the station's code page. The window and its
 * settings can be used only after start().
 */
#include "support/MainWindowFixture.h"
#include "support/MainWindowAccess.h"

#include <QDir>
#include <QFile>

BuildPaths stationPaths(const TempFolder &folder, const QString &codePage)
{
    BuildPaths paths;
    paths.handoffFile = folder.file(QStringLiteral("output.csv"));
    paths.captureFile = folder.file(QStringLiteral("cache/Tavrelo_temp.avi"));
    paths.browser = QStringLiteral("/usr/bin/xdg-open");
    paths.chartUrl = QStringLiteral("http://localhost/~kvn/2000.cgi?show=");
    paths.defaultSaveFolder = folder.file(QStringLiteral("gazou"));
    paths.ansiCodePage = codePage;
    paths.clinicName = QStringLiteral("Sample Clinic");
    paths.clinicUrl = QStringLiteral("https://clinic.example.org/");
    paths.programFolder = folder.path();
    paths.programFileName = QStringLiteral("tavrelo");
    return paths;
}

// Members are built in the order they are declared, so fake and process exist before platform is
// made from them, and folder exists before the body derives the paths from it.
MainWindowFixture::MainWindowFixture(const QString &codePage)
    : fake(codePage), platform{fake.clock,    fake.messages,    fake.events,    fake.instance,
                               fake.launcher, fake.fileSystems, fake.clipboard, fake.sound,
                               fake.device,   process,          *fake.codec,    fake.handles}
{
    paths = stationPaths(folder, fake.codec->name());
    writeHandoff(fake.codec->encode(QStringLiteral("P000123,20240514,山田 花子\r\n")));
    QDir().mkpath(paths.defaultSaveFolder);
}

MainWindowFixture::~MainWindowFixture() = default;

Tavrelo_main &MainWindowFixture::start()
{
    // On a second call the new window is built before the assignment destroys the old one, and
    // references to the old one no longer hold. The files stay as they are, so this also serves to
    // see what a restart reads back.
    m_window = std::make_unique<Tavrelo_main>(platform, paths);
    m_window->load();
    return *m_window;
}

QString MainWindowFixture::profilePath() const
{
    return folder.file(QStringLiteral("tavrelo.ini"));
}

void MainWindowFixture::writeProfile(const QMap<QString, QString> &keys)
{
    QByteArray bytes = "[Tavrelo]\r\n";
    // QMap iterates in key order, so the lines come out sorted by key, whatever order the test
    // gave them in.
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        bytes += fake.codec->encode(it.key() + QLatin1Char('=') + it.value()) + "\r\n";
    folder.write(QStringLiteral("tavrelo.ini"), bytes);
}

QMap<QString, QString> MainWindowFixture::readProfile() const
{
    QMap<QString, QString> keys;
    QFile file(profilePath());
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inSection = false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Splitting is done on bytes, with decoding left to the single key and value. Trimming takes
    // off the '\r' of the line end along with outer blanks.
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            // Each header switches reading on or off, so keys under another section are left out.
            // The name must match exactly, including case.
            inSection = line == "[Tavrelo]";
            continue;
        }
        const int equals = line.indexOf('=');
        // Only the first '=' divides, so "a=b=c" gives key "a" with value "b=c". Lines without '='
        // or with nothing before it are skipped, and a repeated key keeps its last value.
        if (inSection && equals > 0)
            keys.insert(fake.codec->decode(line.left(equals)).trimmed(),
                        fake.codec->decode(line.mid(equals + 1)));
    }
    return keys;
}

void MainWindowFixture::writeHandoff(const QByteArray &bytes)
{
    folder.write(QStringLiteral("output.csv"), bytes);
}

void MainWindowFixture::removeHandoff()
{
    QFile::remove(paths.handoffFile);
}

void MainWindowFixture::removeSaveFolder()
{
    QDir(paths.defaultSaveFolder).removeRecursively();
}

QStringList MainWindowFixture::settingsLines() const
{
    const AppSettings &s = settingsOf(*m_window);
    return {"My_Save_Path_root=" + s.My_Save_Path_root,
            "VideoWidth=" + s.VideoWidth,
            "VideoHeight=" + s.VideoHeight,
            "capture_time=" + s.capture_time,
            "jpeg_q=" + s.jpeg_q,
            "sound_off=" + s.sound_off,
            "clip_open_on_off=" + s.clip_open_on_off,
            "rensya=" + s.rensya,
            "KVT_open_on_off=" + s.KVT_open_on_off,
            "Frame_Rate=" + s.Frame_Rate};
}
