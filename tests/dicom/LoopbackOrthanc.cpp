/*
 * Writes a configuration into a temporary folder, runs Orthanc on it as a child process and reads
 * its REST API over a plain socket. The constructor settles the ports and writes the file,
 * useTls() rewrites it, and start() hands it to the process, so a change after that is not seen by
 * the running server. start() polls with get(), on which json() is built too.
 */
#include "dicom/LoopbackOrthanc.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

int freeLoopbackPort()
{
    // Port 0 lets the system choose; the listener closes on return, which frees the number for
    // Orthanc to bind.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

} // namespace

LoopbackOrthanc::LoopbackOrthanc()
{
    m_dicomPort = freeLoopbackPort();
    m_httpPort = freeLoopbackPort();
    // The first listener is closed by the time the second port is asked for, so the system may
    // give the same number again.
    while (m_httpPort == m_dicomPort)
        m_httpPort = freeLoopbackPort();
    QJsonObject station{{QStringLiteral("AET"), QStringLiteral("TAVRELO")},
                        {QStringLiteral("Host"), QStringLiteral("127.0.0.1")},
                        {QStringLiteral("Port"), 104}};
    const QJsonObject config{
        {QStringLiteral("Name"), QStringLiteral("TavreloTest")},
        {QStringLiteral("StorageDirectory"), m_folder.filePath(QStringLiteral("storage"))},
        {QStringLiteral("IndexDirectory"), m_folder.filePath(QStringLiteral("storage"))},
        {QStringLiteral("HttpPort"), m_httpPort},
        {QStringLiteral("DicomPort"), m_dicomPort},
        {QStringLiteral("DicomAet"), QStringLiteral("TESTPACS")},
        {QStringLiteral("DicomCheckCalledAet"), true},
        {QStringLiteral("RemoteAccessAllowed"), false},
        {QStringLiteral("AuthenticationEnabled"), false},
        {QStringLiteral("Plugins"), QJsonArray()},
        {QStringLiteral("DicomAlwaysAllowStore"), false},
        {QStringLiteral("DicomCheckModalityHost"), true},
        {QStringLiteral("DicomModalities"), QJsonObject{{QStringLiteral("station"), station}}},
        {QStringLiteral("StorageCompression"), false},
    };
    QFile file(m_folder.filePath(QStringLiteral("orthanc.json")));
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(config).toJson());
}

void LoopbackOrthanc::useTls(const QString &certificate, const QString &key, const QString &trusted,
                             bool stationCertificateRequired)
{
    QFile file(m_folder.filePath(QStringLiteral("orthanc.json")));
    if (!file.open(QIODevice::ReadWrite))
        return;
    QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
    config.insert(QStringLiteral("DicomTlsEnabled"), true);
    config.insert(QStringLiteral("DicomTlsCertificate"), certificate);
    config.insert(QStringLiteral("DicomTlsPrivateKey"), key);
    config.insert(QStringLiteral("DicomTlsTrustedCertificates"), trusted);
    config.insert(QStringLiteral("DicomTlsRemoteCertificateRequired"), stationCertificateRequired);
    // The file was read to its end: it is emptied and the position set back, or the new text would
    // start after a gap of zero bytes.
    file.resize(0);
    file.seek(0);
    file.write(QJsonDocument(config).toJson());
}

LoopbackOrthanc::~LoopbackOrthanc()
{
    // Ends the server before the members go, and with them the folder that holds its storage.
    stop();
}

bool LoopbackOrthanc::start()
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("Orthanc"), {m_folder.filePath(QStringLiteral("orthanc.json"))});
    if (!m_process.waitForStarted(10000))
        return false;
    // The pauses alone add up to 200 × 50 ms = 10 s; a connection that hangs adds its own
    // timeouts.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (!get(QStringLiteral("/system")).isEmpty())
            return true;
        // A process that has ended, as on a configuration it refuses, will not answer later: no
        // need to use up the attempts.
        if (m_process.state() != QProcess::Running)
            return false;
        QThread::msleep(50);
    }
    return false;
}

void LoopbackOrthanc::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Asked to end first, so that it can close its storage; killed only after 10 s.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void LoopbackOrthanc::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

QByteArray LoopbackOrthanc::get(const QString &path) const
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_httpPort));
    if (!socket.waitForConnected(2000))
        return {};
    // With HTTP/1.0 the server closes the connection after the body, and that ends the reading
    // loop below without a Content-Length to parse.
    socket.write("GET " + path.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray response;
    while (socket.waitForReadyRead(5000))
        response += socket.readAll();
    response += socket.readAll();
    const qsizetype end = response.indexOf("\r\n\r\n");
    // In "HTTP/1.1 200 OK" the status stands at offset 9, three characters long; any other status
    // gives an empty body.
    if (!response.startsWith("HTTP/1.") || !response.mid(9, 3).startsWith("200") || end < 0)
        return {};
    return response.mid(end + 4);
}

QJsonValue LoopbackOrthanc::json(const QString &path) const
{
    // An empty or unreadable body parses to a null document, which comes out as an empty object.
    const QJsonDocument document = QJsonDocument::fromJson(get(path));
    if (document.isArray())
        return document.array();
    return document.object();
}

QString LoopbackOrthanc::log() const
{
    // Reading takes the output out of the process's buffer, hence the cast, and a second call
    // returns only what was logged since.
    return QString::fromUtf8(const_cast<QProcess &>(m_process).readAll());
}
