/*
 * Builds a throwaway set of PEM files by running the openssl command line tool, once per process.
 * The constructor chains the commands so that both authorities exist before anything is signed,
 * and the first failure stops the rest. The path members are filled in only after the whole chain
 * has succeeded, so a test can check one of them for emptiness and print the error text instead of
 * running against half a set. The files live in the object's temporary folder and go with it.
 */
#include "dicom/TestCertificates.h"

#include <QFile>
#include <QProcess>

namespace {

// Returns true only when openssl started, finished within 60 seconds, did not crash and exited
// with 0. On failure it replaces the error with the full command line and everything openssl
// printed.
bool run(const QStringList &arguments, QString &error)
{
    QProcess openssl;
    // Merged so that the single readAll below also picks up what openssl writes to standard error,
    // where its diagnostics go.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        error = QStringLiteral("openssl ") + arguments.join(u' ') + u'\n' +
                QString::fromLocal8Bit(openssl.readAll());
        return false;
    }
    return true;
}

} // namespace

// The function-local static is constructed once, even with concurrent first calls. A failed
// construction is kept too: later calls return the same empty paths and do not run openssl again.
const TestCertificates &TestCertificates::get()
{
    static const TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates()
{
    const auto file = [this](const QString &name) { return m_folder.filePath(name); };
    const auto authorityOf = [&](const QString &name, const QString &subject) {
        return run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    file(name + QStringLiteral(".key")), QStringLiteral("-out"),
                    file(name + QStringLiteral(".pem")), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"), subject,
                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                    QStringLiteral("-addext"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                   error);
    };
    // A certificate from the clinic's authority with these subject alternative names.
    const auto issued = [&](const QString &name, const QString &subject, const QString &names) {
        // The extensions go through a file because "openssl x509 -req" takes them from -extfile
        // here; the request itself carries only the subject and the key.
        QFile extensions(file(name + QStringLiteral(".ext")));
        if (!extensions.open(QIODevice::WriteOnly))
            return false;
        extensions.write(QStringLiteral("basicConstraints=CA:FALSE\n"
                                        "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                        "extendedKeyUsage=serverAuth,clientAuth\n")
                             .toUtf8());
        // An empty list leaves the line out altogether, as for the station's certificate, which is
        // not matched against a host name.
        if (!names.isEmpty())
            extensions.write((QStringLiteral("subjectAltName=") + names + u'\n').toUtf8());
        // Closed before openssl runs, so that the buffered text is on disk when it reads the file.
        extensions.close();
        return run({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    file(name + QStringLiteral(".key")), QStringLiteral("-out"),
                    file(name + QStringLiteral(".csr")), QStringLiteral("-subj"), subject},
                   error) &&
               run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    file(name + QStringLiteral(".csr")), QStringLiteral("-CA"),
                    file(QStringLiteral("authority.pem")), QStringLiteral("-CAkey"),
                    file(QStringLiteral("authority.key")), QStringLiteral("-CAcreateserial"),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-out"),
                    file(name + QStringLiteral(".pem")), QStringLiteral("-extfile"),
                    file(name + QStringLiteral(".ext"))},
                   error);
    };
    // The order matters: issued() signs with authority.pem and authority.key, and the locked key
    // is an encrypted copy of client.key, so each must already exist.
    const bool made =
        authorityOf(QStringLiteral("authority"), QStringLiteral("/CN=Clinic Test Authority")) &&
        authorityOf(QStringLiteral("other-authority"),
                    QStringLiteral("/CN=Another Test Authority")) &&
        issued(QStringLiteral("server"), QStringLiteral("/CN=localhost"),
               QStringLiteral("DNS:localhost,IP:127.0.0.1")) &&
        issued(QStringLiteral("other-host"), QStringLiteral("/CN=pacs.elsewhere.example"),
               QStringLiteral("DNS:pacs.elsewhere.example")) &&
        issued(QStringLiteral("client"), QStringLiteral("/CN=TAVRELO"), QString()) &&
        run({QStringLiteral("pkey"), QStringLiteral("-in"), file(QStringLiteral("client.key")),
             QStringLiteral("-aes-256-cbc"), QStringLiteral("-passout"),
             QStringLiteral("pass:secret"), QStringLiteral("-out"),
             file(QStringLiteral("locked.key"))},
            error);
    if (!made)
        return;
    authority = file(QStringLiteral("authority.pem"));
    otherAuthority = file(QStringLiteral("other-authority.pem"));
    server = file(QStringLiteral("server.pem"));
    serverKey = file(QStringLiteral("server.key"));
    otherHost = file(QStringLiteral("other-host.pem"));
    otherHostKey = file(QStringLiteral("other-host.key"));
    client = file(QStringLiteral("client.pem"));
    clientKey = file(QStringLiteral("client.key"));
    lockedKey = file(QStringLiteral("locked.key"));
}
