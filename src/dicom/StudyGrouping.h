#pragma once

#include "dicom/DicomObjects.h"

#include <QDateTime>
#include <QString>

namespace dicom {

/// How the captures of one run are grouped: one study per patient, a new one whenever the
/// patient ID differs from the last capture's; in it one series for the stills, numbered in
/// the order they were taken, and one series for each movie.
class StudyGrouping {
public:
    /// The identity of the next still of the patient shown on screen.
    CaptureIdentity nextStill(const QString &patientId, const QString &patientName,
                              const QDateTime &examClock);

    /// The identity of a movie of the patient shown on screen, in a series of its own.
    CaptureIdentity nextMovie(const QString &patientId, const QString &patientName,
                              const QDateTime &examClock);

private:
    /// Follows the patient on screen into its study and fills what every capture of it shares.
    CaptureIdentity begin(const QString &patientId, const QString &patientName,
                          const QDateTime &examClock);
    void follow(const QString &patientId);

    bool m_started = false;
    QString m_patientId;
    QString m_studyUid;
    QString m_stillSeriesUid;
    int m_stills = 0;
    int m_series = 1; // the stills' series is the first
};

} // namespace dicom
