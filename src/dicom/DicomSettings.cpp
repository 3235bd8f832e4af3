/*
 * Turns the profile's DICOM section into checked settings, or into one Japanese message about the
 * first value found wrong. Each key is read through the caller's `value` function with a default,
 * checked, and kept in a local DicomSettings that is handed out only after the last check has
 * passed. A result therefore never holds both settings and a problem, and it holds neither when
 * sending is off. The order matters in places: the character set must be known before the fixed
 * texts are tried in it, and the TLS paths are checked one by one before checkTlsFiles gets them.
 */
#include "dicom/DicomSettings.h"

#include "dicom/JapaneseText.h"
#include "dicom/TlsLayer.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace dicom {

namespace {

QString wrongValue(const QString &key, const QString &value)
{
    // Both texts go into one arg call, so a %1 or %2 typed in the profile is shown as typed and
    // not replaced in turn.
    return QStringLiteral("プロファイルの [DICOM] の %1 の値「%2」が正しくありません。"
                          "PACS への送信は行いません。")
        .arg(key, value);
}

QString unusableFile(const QString &key, const QString &path, const QString &reason)
{
    return QStringLiteral("プロファイルの [DICOM] の %1 のファイル「%2」を使えません（%3）。"
                          "PACS への送信は行いません。")
        .arg(key, path, reason);
}

// An application entity title: 1 to 16 characters of the default repertoire, no backslash,
// not only spaces.
bool isAeTitle(const QString &text)
{
    // The length includes surrounding spaces, which readDicomSettings does not trim from titles:
    // 16 letters and a trailing space are refused, while "PACS " passes with its space kept.
    if (text.isEmpty() || text.size() > 16 || text.trimmed().isEmpty())
        return false;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == QLatin1Char('\\'))
            return false;
    return true;
}

std::optional<int> numberIn(const QString &text, int low, int high)
{
    bool ok = false;
    // Both bounds are inclusive and spaces around the number are allowed: for 1 to 65535, " 104 "
    // gives 104, while "0", "65536", "104a" and an empty text give nothing.
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

} // namespace

DicomSettingsReading readDicomSettings(
    const std::function<QString(const QString &key, const QString &defaultValue)> &value,
    const QString &programFolder)
{
    DicomSettingsReading reading;
    const QString enabled = value(QStringLiteral("Enabled"), QStringLiteral("0")).trimmed();
    if (enabled == QLatin1String("0"))
        return reading;
    // Any other text, an empty one included, is reported, so a mistyped value does not silently
    // turn sending off.
    if (enabled != QLatin1String("1")) {
        reading.problem = wrongValue(QStringLiteral("Enabled"), enabled);
        return reading;
    }

    DicomSettings s;
    // `reading.settings` is still empty whenever this runs, so the returned copy carries the
    // message alone.
    auto fail = [&reading](const QString &key, const QString &text) {
        reading.problem = wrongValue(key, text);
        return reading;
    };

    s.host = value(QStringLiteral("Host"), QString()).trimmed();
    if (s.host.isEmpty())
        return fail(QStringLiteral("Host"), s.host);
    // The default goes through text and back, so it meets the same check as a typed value; a
    // refusal quotes the text as it was read.
    const QString port = value(QStringLiteral("Port"), QString::number(s.port));
    const auto portNumber = numberIn(port, 1, 65535);
    if (!portNumber)
        return fail(QStringLiteral("Port"), port);
    s.port = *portNumber;
    s.calledAE = value(QStringLiteral("CalledAE"), QString());
    if (!isAeTitle(s.calledAE))
        return fail(QStringLiteral("CalledAE"), s.calledAE);
    s.callingAE = value(QStringLiteral("CallingAE"), s.callingAE);
    if (!isAeTitle(s.callingAE))
        return fail(QStringLiteral("CallingAE"), s.callingAE);
    s.modality = value(QStringLiteral("Modality"), s.modality).trimmed();
    if (s.modality != QLatin1String("XC") && s.modality != QLatin1String("ES"))
        return fail(QStringLiteral("Modality"), s.modality);
    s.institution = value(QStringLiteral("Institution"), QString());
    s.stationName = value(QStringLiteral("StationName"), QString());

    const CodedRegion region = s.anatomicRegion;
    const QString regionText = value(QStringLiteral("AnatomicRegion"),
                                     region.value + u'^' + region.scheme + u'^' + region.meaning);
    // split keeps empty parts, so "38266002^^Entire body" still gives three and is refused for its
    // empty scheme, while a fourth part is refused by the count.
    const QStringList parts = regionText.split(u'^');
    if (parts.size() != 3 || parts[0].trimmed().isEmpty() || parts[1].trimmed().isEmpty() ||
        parts[2].trimmed().isEmpty())
        return fail(QStringLiteral("AnatomicRegion"), regionText);
    s.anatomicRegion = {parts[0].trimmed(), parts[1].trimmed(), parts[2].trimmed()};

    s.characterSet = value(QStringLiteral("CharacterSet"), s.characterSet).trimmed();
    if (s.characterSet != utf8CharacterSet() && s.characterSet != jisCharacterSet())
        return fail(QStringLiteral("CharacterSet"), s.characterSet);
    // A patient's name that the Japanese sets cannot carry goes as UTF-8 in its own object;
    // the texts of the section go into every object, and one of them that does not fit would
    // turn every object to UTF-8 against the administrator's choice.
    const struct {
        QString key;
        QString text;
    } fixedTexts[] = {{QStringLiteral("Institution"), s.institution},
                      {QStringLiteral("StationName"), s.stationName},
                      {QStringLiteral("AnatomicRegion"), regionText}};
    // Only the Japanese choice can fail here, as characterSetFor never reports a fallback for
    // UTF-8. The region is tried as its whole text; its ^ separators are ASCII and fit either way.
    for (const auto &fixed : fixedTexts)
        if (characterSetFor(s.characterSet, {fixed.text}).fellBack)
            return fail(fixed.key, fixed.text);

    const QString tls = value(QStringLiteral("TLS"), QStringLiteral("0")).trimmed();
    if (tls != QLatin1String("0") && tls != QLatin1String("1"))
        return fail(QStringLiteral("TLS"), tls);
    s.tls = tls == QLatin1String("1");
    // With TLS off the file keys are not read: their paths stay empty, and a wrong path there does
    // not stop the sending.
    if (s.tls) {
        s.trustedCertificate = value(QStringLiteral("TrustedCertificate"), QString()).trimmed();
        s.certificate = value(QStringLiteral("Certificate"), QString()).trimmed();
        s.privateKey = value(QStringLiteral("PrivateKey"), QString()).trimmed();
        // The certificate and its key each make the other required: both may be left out, but one
        // alone is refused under the key of the missing one.
        const struct {
            QString key;
            QString path;
            bool required;
        } files[] = {{QStringLiteral("TrustedCertificate"), s.trustedCertificate, true},
                     {QStringLiteral("Certificate"), s.certificate, !s.privateKey.isEmpty()},
                     {QStringLiteral("PrivateKey"), s.privateKey, !s.certificate.isEmpty()}};
        for (const auto &file : files) {
            if (file.path.isEmpty() && !file.required)
                continue;
            // A relative path would depend on the folder the process happens to run in.
            if (file.path.isEmpty() || QDir::isRelativePath(file.path))
                return fail(file.key, file.path);
            if (!QFileInfo(file.path).isFile() || !QFileInfo(file.path).isReadable()) {
                reading.problem = unusableFile(file.key, file.path, QStringLiteral("読めません"));
                return reading;
            }
        }
        // The files are judged together only once each given path is known to be a readable file.
        // An empty key means no problem; otherwise it selects which path the message shows.
        if (const TlsFileProblem problem = checkTlsFiles(s); !problem.key.isEmpty()) {
            reading.problem = unusableFile(
                problem.key,
                problem.key == QLatin1String("TrustedCertificate") ? s.trustedCertificate
                : problem.key == QLatin1String("Certificate")      ? s.certificate
                                                                   : s.privateKey,
                problem.reason);
            return reading;
        }
    }

    s.spool = value(QStringLiteral("Spool"), QString()).trimmed();
    // Only an empty value falls back to the program's folder: "/opt/station" gives
    // "/opt/station/dicom-spool".
    if (s.spool.isEmpty())
        s.spool = QDir(programFolder).filePath(QStringLiteral("dicom-spool"));
    else if (QDir::isRelativePath(s.spool))
        return fail(QStringLiteral("Spool"), s.spool);
    const QString keep = value(QStringLiteral("KeepSentDays"), QString::number(s.keepSentDays));
    const auto keepDays = numberIn(keep, 0, 36500);
    if (!keepDays)
        return fail(QStringLiteral("KeepSentDays"), keep);
    s.keepSentDays = *keepDays;

    reading.settings = s;
    return reading;
}

} // namespace dicom
