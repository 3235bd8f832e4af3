#pragma once

#include "dicom/DicomObjects.h"

#include <QDateTime>
#include <QString>

namespace dicom {

/// How the captures of one run are grouped: one study per patient, a new one whenever the
/// patient ID differs from the last capture's; in it one series for the stills, numbered in
/// the order they were taken.
class StudyGrouping {
public:
    /// The identity of the next still of the patient shown on screen.
    CaptureIdentity nextStill(const QString &patientId, const QString &patientName,
                              const QDateTime &examClock);

private:
    bool m_started = false;
    QString m_patientId;
    QString m_studyUid;
    QString m_stillSeriesUid;
    int m_stills = 0;
};

} // namespace dicom
