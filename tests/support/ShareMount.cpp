#include "support/ShareMount.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr long kFuseMagic = 0x65735546;

bool isFuseMount(const QString &path)
{
    struct statfs info {};
    return ::statfs(QFile::encodeName(path).constData(), &info) == 0 && info.f_type == kFuseMagic;
}

QString controlPath(const QString &mountPoint)
{
    return mountPoint + QStringLiteral("/.sharefs");
}

} // namespace

ShareMount::ShareMount(long delayUs)
{
    const QString program = QStringLiteral(TAVRELO_SHAREFS_PROGRAM);
    if (::geteuid() != 0) {
        m_whyNot = QStringLiteral("mounting the share file system needs root");
        return;
    }
    if (program.isEmpty() || !QFile::exists(program) || !QFile::exists("/dev/fuse")) {
        m_whyNot = QStringLiteral("no share file system built or no /dev/fuse");
        return;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The file system ends with the test, however the test ends, and auto_unmount then takes the
    // mount away; the destructor unmounts it on every ordinary exit.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(program, {m_backing.path(), m_mountPoint.path(), QStringLiteral("--delay-us"),
                               QString::number(delayUs), QStringLiteral("-f"), QStringLiteral("-o"),
                               QStringLiteral("auto_unmount")});
    if (!m_process->waitForStarted()) {
        m_whyNot = QStringLiteral("the share file system did not start");
        return;
    }
    // A wait for the mount to be there, not a measure of time: the loop ends as soon as it is.
    for (int attempt = 0; attempt < 1000 && m_process->state() == QProcess::Running; ++attempt) {
        if (isFuseMount(m_mountPoint.path()) && QFile::exists(controlPath(m_mountPoint.path()))) {
            m_mounted = true;
            return;
        }
        QThread::msleep(10);
    }
    m_whyNot = QStringLiteral("the share file system did not mount");
    unmount();
}

ShareMount::~ShareMount()
{
    unmount();
}

void ShareMount::unmount()
{
    if (!m_process)
        return;
    if (isFuseMount(m_mountPoint.path()))
        QProcess::execute(QStringLiteral("fusermount3"),
                          {QStringLiteral("-u"), m_mountPoint.path()});
    m_mounted = false;
    if (!m_process->waitForFinished(10000)) {
        m_process->kill();
        m_process->waitForFinished();
    }
    if (isFuseMount(m_mountPoint.path()))
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint.path()});
    m_process.reset();
}

QMap<QString, long> ShareMount::counts() const
{
    QMap<QString, long> counts;
    if (!m_mounted)
        return counts;
    QFile file(controlPath(m_mountPoint.path()));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return counts;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 2 || words[0] == "delay-us")
            continue;
        counts.insert(QString::fromLatin1(words[0]), words[1].toLong());
    }
    return counts;
}

long ShareMount::total() const
{
    long total = 0;
    const QMap<QString, long> all = counts();
    for (const long count : all)
        total += count;
    return total;
}

void ShareMount::stall(const QByteArray &kind, long ms)
{
    control(ms > 0 ? "stall " + kind + " " + QByteArray::number(qlonglong(ms))
                   : QByteArray("stall off"));
}

bool ShareMount::control(const QByteArray &line)
{
    if (!m_mounted)
        return false;
    QFile file(controlPath(m_mountPoint.path()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    return file.write(line + '\n') == line.size() + 1;
}
