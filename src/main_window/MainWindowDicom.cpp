// The main window's filing of stills in the clinic's PACS: the start of the sending from the
// profile's [DICOM] section, each saved still handed to it, and the caption's account of it.
#include "main_window/Tavrelo_main.h"

#include "dicom/DicomOutbox.h"
#include "dicom/DicomSettings.h"
#include "platform/MessageBoxes.h"
#include "side_windows/PacsFailureList.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Ctrl+P, on the main window or any of its controls that does not take the key itself, opens the
// list of the objects the PACS refused. No key of the capture commands: those bind N and the
// keypad's decimal key with Ctrl, R, F3, S and F4 with Alt.
class FailureListKey : public QObject {
public:
    FailureListKey(std::function<void()> open, QObject *parent)
        : QObject(parent), m_open(std::move(open))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_P && key->modifiers() == Qt::ControlModifier) {
                m_open();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_open;
};

} // namespace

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
    // The sending changes its state several times a still, and each caption shown is a round
    // trip to the window manager: the count of what waits is shown at most once a quarter of a
    // second, read as it is then. Whether the PACS is reached and what it refused are shown at
    // once: rare, and a refusal is told beside the caption.
    struct CaptionPace {
        bool behind = false; // a change came while it paused
        dicom::OutboxState shown;
    };
    auto pace = std::make_shared<CaptionPace>();
    auto *pause = new QTimer(this);
    pause->setSingleShot(true);
    pause->setInterval(250);
    const auto show = [this, pace, pause] {
        if (!m_dicom)
            return;
        pace->behind = false;
        pace->shown = m_dicom->state();
        showDicomCaption();
        pause->start();
    };
    connect(pause, &QTimer::timeout, this, [pace, show] {
        if (pace->behind)
            show();
    });
    connect(outbox.get(), &dicom::DicomOutbox::stateChanged, this, [this, pace, pause, show] {
        const dicom::OutboxState now = m_dicom->state();
        if (pause->isActive() && now.reached == pace->shown.reached &&
            now.failed == pace->shown.failed) {
            pace->behind = true;
            return;
        }
        show();
    });
    connect(outbox.get(), &dicom::DicomOutbox::stateChanged, this,
            &Tavrelo_main::tellDicomFailures);
    installEventFilter(new FailureListKey([this] { showDicomFailures(); }, this));
    connect(outbox.get(), &dicom::DicomOutbox::movieNotSpooled, this,
            [this](const QString &path, const QString &reason) {
                tellNotSpooled(path, Failure<>{FailureKind::Failed, 0, reason});
            });
    m_dicom = std::move(outbox);
    m_dicomCharacterSet = reading.settings->characterSet;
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

void Tavrelo_main::stillFiledInPacs(const QString &path, const dicom::CaptureIdentity &identity,
                                    const Result<void> &filed)
{
    tellNotSpooled(path, filed);
    tellSentAsUtf8(identity, filed);
}

void Tavrelo_main::fileMovieInPacs(const QString &path, const QString &clockText)
{
    if (!m_dicom)
        return;
    // The patient as the screen shows it at the save; the AVI is read and spooled off this
    // thread, so that the movie's report, sound and pause come as soon as without the PACS.
    const dicom::CaptureIdentity identity =
        m_dicomGrouping.nextMovie(Text3->text(), Text8->text(), examClockOf(clockText));
    m_dicom->queueMovie(identity, path);
    tellSentAsUtf8(identity, Result<void>{});
}

void Tavrelo_main::tellSentAsUtf8(const dicom::CaptureIdentity &identity,
                                  const Result<void> &queued)
{
    if (!queued || m_dicomUtf8Told ||
        !dicom::characterSetFor(m_dicomCharacterSet, {identity.patientName, identity.patientId})
             .fellBack)
        return;
    // Said once a run, after the report of the capture just saved, which stays as it is: the
    // next capture's report replaces both.
    m_dicomUtf8Told = true;
    Text4->setText(Text4->text() +
                   QStringLiteral("（患者名に ISO 2022 IR 87 で表せない文字があるため、"
                                  "PACS へは UTF-8 で送ります）"));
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

void Tavrelo_main::tellDicomFailures()
{
    if (!m_dicom || m_dicomTelling)
        return;
    const QList<dicom::FailedObject> failures = m_dicom->failures();
    if (m_dicomFailureList)
        m_dicomFailureList->setFailures(failures);
    QList<dicom::FailedObject> untold;
    for (const dicom::FailedObject &failed : failures)
        if (!failed.earlierRun)
            untold << failed;
    untold = untold.mid(m_dicomFailuresTold);
    // While the worker goes through what waits, more of the same batch (a burst's) may be
    // refused: one message for all of them once it has gone through or pauses (the PACS gone).
    if (untold.isEmpty() || m_dicom->state().going)
        return;
    // A modal message inside a capture would hold the capture (a burst would take no still
    // until it is closed): it waits until no capture runs.
    if (douga != 0 || m_capture.mode() == 2) {
        if (!m_dicomTellQueued) {
            m_dicomTellQueued = true;
            QTimer::singleShot(500, this, [this] {
                m_dicomTellQueued = false;
                tellDicomFailures();
            });
        }
        return;
    }
    QStringList reasons;
    for (const dicom::FailedObject &failed : untold)
        if (!reasons.contains(failed.reason))
            reasons << failed.reason;
    constexpr int kReasonsShown = 3;
    QString text = QStringLiteral("PACS が受け付けなかったため送れなかったものが %1 件あります。\n")
                       .arg(untold.size());
    for (const QString &reason : reasons.mid(0, kReasonsShown))
        text += QStringLiteral("（") + reason + QStringLiteral("）\n");
    if (reasons.size() > kReasonsShown)
        text += QStringLiteral("（ほか %1 種類の理由）\n").arg(reasons.size() - kReasonsShown);
    text += QStringLiteral("一覧は Ctrl+P で見られます。");
    m_dicomFailuresTold += int(untold.size());
    m_dicomTelling = true;
    m_platform.messages.show(text);
    m_dicomTelling = false;
    // Refused while the message was open: the same batch, in the list and counted as told.
    int thisRun = 0;
    for (const dicom::FailedObject &failed : m_dicom->failures())
        thisRun += failed.earlierRun ? 0 : 1;
    m_dicomFailuresTold = thisRun;
}

void Tavrelo_main::showDicomFailures()
{
    if (!m_dicom)
        return;
    if (!m_dicomFailureList)
        m_dicomFailureList = new PacsFailureList(*this);
    m_dicomFailureList->setFailures(m_dicom->failures());
    m_dicomFailureList->show();
    m_dicomFailureList->raise();
    m_dicomFailureList->activateWindow();
}
