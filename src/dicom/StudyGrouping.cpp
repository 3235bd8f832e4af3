/*
 * Gives each capture its study, series and instance identifiers. Both public calls go through
 * begin, which runs follow first, so a changed patient ID renews the study and resets both
 * counters before a number is drawn from them.
 */
#include "dicom/StudyGrouping.h"

namespace dicom {

void StudyGrouping::follow(const QString &patientId)
{
    // m_started lets the first capture through even when its ID is empty and equals the unset
    // m_patientId. Patients A, B, A give three studies.
    if (m_started && patientId == m_patientId)
        return;
    m_started = true;
    m_patientId = patientId;
    m_studyUid = newUid();
    m_stillSeriesUid = newUid();
    m_stills = 0;
    m_series = 1;
}

CaptureIdentity StudyGrouping::begin(const QString &patientId, const QString &patientName,
                                     const QDateTime &examClock)
{
    follow(patientId);
    CaptureIdentity identity;
    identity.patientId = patientId;
    identity.patientName = patientName;
    identity.studyUid = m_studyUid;
    identity.instanceUid = newUid();
    identity.contentTime = examClock;
    return identity;
}

CaptureIdentity StudyGrouping::nextMovie(const QString &patientId, const QString &patientName,
                                         const QDateTime &examClock)
{
    CaptureIdentity identity = begin(patientId, patientName, examClock);
    identity.seriesUid = newUid();
    // Counts on from the stills' 1: a study's first movie is series 2.
    identity.seriesNumber = ++m_series;
    identity.instanceNumber = 1;
    return identity;
}

CaptureIdentity StudyGrouping::nextStill(const QString &patientId, const QString &patientName,
                                         const QDateTime &examClock)
{
    CaptureIdentity identity = begin(patientId, patientName, examClock);
    identity.seriesUid = m_stillSeriesUid;
    identity.seriesNumber = 1;
    identity.instanceNumber = ++m_stills;
    return identity;
}

} // namespace dicom
