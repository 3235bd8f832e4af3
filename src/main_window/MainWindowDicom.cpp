// The main window's filing of stills in the clinic's PACS: the start of the sending from the
// profile's [DICOM] section, each saved still handed to it, and the caption's account of it.
#include "main_window/Tavrelo_main.h"

#include "dicom/DicomOutbox.h"
#include "dicom/DicomSettings.h"
#include "platform/MessageBoxes.h"

#include <QLineEdit>

void Tavrelo_main::startDicom()
{
    const ProfileStore::Contents profile = m_profile.load(m_profile.IniFileName());
    const dicom::DicomSettingsReading reading = dicom::readDicomSettings(
        [&profile](const QString &key, const QString &defaultValue) {
            return profile.read(dicom::dicomSection(), key, defaultValue);
        },
        m_paths.programFolder);
    if (!reading.problem.isEmpty()) {
        m_platform.messages.show(reading.problem);
        return;
    }
    if (!reading.settings)
        return;
    auto outbox = std::make_unique<dicom::DicomOutbox>(*reading.settings);
    const Result<void> started = outbox->start();
    if (!started) {
        m_platform.messages.show(QStringLiteral("PACS への送信の保管フォルダを作れませんでした。"
                                                "PACS への送信は行いません。\n") +
                                 reading.settings->spool + QStringLiteral("\n（") +
                                 started.failure().reason + QStringLiteral("）"));
        return;
    }
    connect(outbox.get(), &dicom::DicomOutbox::stateChanged, this, &Tavrelo_main::showDicomCaption);
    m_dicom = std::move(outbox);
    showDicomCaption();
}

namespace {

QDateTime examClockOf(const QString &clockText)
{
    const QDateTime clock = QDateTime::fromString(clockText, QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    return clock.isValid() ? clock : QDateTime::currentDateTime();
}

} // namespace

std::optional<dicom::CaptureIdentity> Tavrelo_main::stillIdentityForPacs(const QString &clockText)
{
    if (!m_dicom)
        return std::nullopt;
    // The patient as the screen shows it at the key: after an edit of the ID box the name is
    // empty.
    return m_dicomGrouping.nextStill(Text3->text(), Text8->text(), examClockOf(clockText));
}

std::function<Result<void>(const QByteArray &, const QString &)>
Tavrelo_main::stillFiling(const dicom::CaptureIdentity &identity)
{
    // Run by the still writer with the very bytes it wrote, once they are on the disk.
    dicom::DicomOutbox *outbox = m_dicom.get();
    return [outbox, identity](const QByteArray &jpeg, const QString &) {
        return outbox->addStill(identity, jpeg);
    };
}

void Tavrelo_main::stillFiledInPacs(const QString &path, const dicom::CaptureIdentity &,
                                    const Result<void> &filed)
{
    tellNotSpooled(path, filed);
}

void Tavrelo_main::fileMovieInPacs(const QString &path, const QString &clockText)
{
    if (!m_dicom)
        return;
    const dicom::CaptureIdentity identity =
        m_dicomGrouping.nextMovie(Text3->text(), Text8->text(), examClockOf(clockText));
    tellNotSpooled(path, m_dicom->addMovie(identity, path));
}

void Tavrelo_main::tellNotSpooled(const QString &path, const Result<void> &queued)
{
    if (queued || m_dicomSpoolFailureTold)
        return;
    // The capture itself is saved; only its copy for the PACS is missing. Said once a run:
    // a message for each still would hold up every still of a burst.
    m_dicomSpoolFailureTold = true;
    m_platform.messages.show(path + QStringLiteral("を PACS へ送る準備ができませんでした。\n（") +
                             queued.failure().reason + QStringLiteral("）"));
}

void Tavrelo_main::showDicomCaption()
{
    if (!m_dicom)
        return;
    const dicom::OutboxState state = m_dicom->state();
    setWindowTitle(m_caption +
                   QStringLiteral("  PACS: %1  送信待ち %2  送信失敗 %3")
                       .arg(state.reached ? QStringLiteral("接続") : QStringLiteral("未接続"))
                       .arg(state.waiting)
                       .arg(state.failed));
}
