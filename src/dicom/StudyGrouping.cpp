#include "dicom/StudyGrouping.h"

namespace dicom {

CaptureIdentity StudyGrouping::nextStill(const QString &patientId, const QString &patientName,
                                         const QDateTime &examClock)
{
    if (!m_started || patientId != m_patientId) {
        m_started = true;
        m_patientId = patientId;
        m_studyUid = newUid();
        m_stillSeriesUid = newUid();
        m_stills = 0;
    }
    CaptureIdentity identity;
    identity.patientId = patientId;
    identity.patientName = patientName;
    identity.studyUid = m_studyUid;
    identity.seriesUid = m_stillSeriesUid;
    identity.instanceUid = newUid();
    identity.seriesNumber = 1;
    identity.instanceNumber = ++m_stills;
    identity.contentTime = examClock;
    return identity;
}

} // namespace dicom
