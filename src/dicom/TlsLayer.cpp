#include "dicom/TlsLayer.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmtls/tlslayer.h>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace dicom {

namespace {

QString notCertificate()
{
    return QStringLiteral("PEM の証明書として読めません");
}

TlsFileProblem configure(DcmTLSTransportLayer &layer, const DicomSettings &settings)
{
    const auto fail = [](const QString &key, const QString &reason) {
        return TlsFileProblem{key, reason};
    };
    if (!layer || layer.setTLSProfile(TSP_Profile_BCP195).bad() ||
        layer.activateCipherSuites().bad())
        return fail(QStringLiteral("TLS"), QStringLiteral("TLS を準備できませんでした"));
    if (layer
            .addTrustedCertificateFile(settings.trustedCertificate.toLocal8Bit().constData(),
                                       DCF_Filetype_PEM)
            .bad())
        return fail(QStringLiteral("TrustedCertificate"), notCertificate());
    layer.setCertificateVerification(DCV_requireCertificate);
    if (!settings.certificate.isEmpty()) {
        // An empty passphrase: a key locked by one fails to load here rather than have DCMTK
        // ask for it on a console nobody watches.
        layer.setPrivateKeyPasswd("");
        if (layer.setPrivateKeyFile(settings.privateKey.toLocal8Bit().constData(), DCF_Filetype_PEM)
                .bad())
            return fail(QStringLiteral("PrivateKey"),
                        QStringLiteral("PEM の暗号化されていない秘密鍵として読めません"));
        if (layer
                .setCertificateFile(settings.certificate.toLocal8Bit().constData(),
                                    DCF_Filetype_PEM)
                .bad())
            return fail(QStringLiteral("Certificate"), notCertificate());
        if (!layer.checkPrivateKeyMatchesCertificate())
            return fail(QStringLiteral("PrivateKey"),
                        QStringLiteral("Certificate の証明書と対になっていません"));
    }
    // A certificate that the trusted issuer gave another host is no proof of the PACS: its
    // names (or addresses) must hold the one the station connects to.
    X509_VERIFY_PARAM *param = SSL_CTX_get0_param(layer.getNativeHandle());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const QByteArray host = settings.host.toUtf8();
    // An address is taken as one (and matched against the certificate's addresses), anything
    // else as a host name.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.constData()) != 1 &&
        X509_VERIFY_PARAM_set1_host(param, host.constData(), size_t(host.size())) != 1)
        return fail(QStringLiteral("Host"), QStringLiteral("TLS で確かめられない名前です"));
    return {};
}

} // namespace

TlsLayer::TlsLayer(const DicomSettings &settings)
    : m_layer(std::make_unique<DcmTLSTransportLayer>(NET_REQUESTOR, nullptr, OFTrue))
{
    m_problem = configure(*m_layer, settings);
    if (!m_problem.key.isEmpty())
        m_layer.reset();
}

TlsLayer::~TlsLayer() = default;

DcmTransportLayer *TlsLayer::transportLayer()
{
    return m_layer.get();
}

TlsFileProblem checkTlsFiles(const DicomSettings &settings)
{
    return TlsLayer(settings).problem();
}

} // namespace dicom
