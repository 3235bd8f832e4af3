#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace dicom {

/// A coded anatomic region: code value, coding scheme, code meaning.
struct CodedRegion {
    QString value;
    QString scheme;
    QString meaning;
    bool operator==(const CodedRegion &) const = default;
};

/// The section "DICOM" of the profile: where the station files its captures as DICOM objects.
struct DicomSettings {
    QString host;
    int port = 104;
    QString calledAE;
    QString callingAE = QStringLiteral("TAVRELO");
    QString modality = QStringLiteral("XC"); // XC camera photography, ES endoscopy
    QString institution;
    QString stationName;
    // Video classes require a region; a station that films anything names the whole body.
    CodedRegion anatomicRegion{QStringLiteral("38266002"), QStringLiteral("SCT"),
                               QStringLiteral("Entire body")};
    QString characterSet = QStringLiteral("ISO_IR 192"); // or ISO 2022 IR 87
    // Sending over TLS, the PACS's certificate verified against the trusted one (its issuer)
    // and its name against the host; the station's own certificate and key, when
    // given, for a PACS that asks the station for one. PEM files.
    bool tls = false;
    QString trustedCertificate;
    QString certificate;
    QString privateKey;
    QString spool;
    int keepSentDays = 7;
};

/// What the section says: the settings when sending is on, nothing when it is off (no section,
/// `Enabled=0`) or when a value is wrong; `problem` is then the Japanese message naming the key.
struct DicomSettingsReading {
    std::optional<DicomSettings> settings;
    QString problem;
};

/// The section "DICOM" read through `value(key, default)`, a profile read of that section.
/// `programFolder` holds the default spool, so that a shared station's pending objects outlive
/// any user's session.
DicomSettingsReading readDicomSettings(
    const std::function<QString(const QString &key, const QString &defaultValue)> &value,
    const QString &programFolder);

/// The profile's section of the station's DICOM keys.
inline QString dicomSection()
{
    return QStringLiteral("DICOM");
}

} // namespace dicom
