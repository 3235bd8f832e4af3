#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

/// Debian's Orthanc run by a test on a configuration of its own: its storage in a fresh
/// folder, its DICOM and HTTP ports on free loopback ports, storing only from the station's
/// AE title on 127.0.0.1 and answering HTTP only there.
class LoopbackOrthanc {
public:
    LoopbackOrthanc();
    ~LoopbackOrthanc();

    /// Makes its DICOM port TLS only, with this certificate and key, verifying the station's
    /// certificate against `trusted` and, with `stationCertificateRequired`, refusing a
    /// station without one. Before start().
    void useTls(const QString &certificate, const QString &key, const QString &trusted,
                bool stationCertificateRequired);
    /// Starts it and waits (bounded) until its HTTP side answers. False when it did not come up.
    bool start();
    void stop();
    /// Ends it at once, as a crash or a power cut would, with no association closed.
    void kill();
    int dicomPort() const { return m_dicomPort; }
    /// The body of a GET on its REST API; empty when it did not answer.
    QByteArray get(const QString &path) const;
    QJsonValue json(const QString &path) const;
    /// What it logged, for a failing test's message.
    QString log() const;

private:
    QTemporaryDir m_folder;
    int m_dicomPort = 0;
    int m_httpPort = 0;
    QProcess m_process;
};
