#pragma once

#include <QString>
#include <QTemporaryDir>

/// PEM files made once per test program with openssl: a clinic's certificate authority, the
/// PACS's certificate from it for 127.0.0.1 and localhost, one from it for another host, the
/// station's certificate from it, and a second authority that issued none of them. Each key
/// beside its certificate (NAME.key), unencrypted, and one key locked by a passphrase.
class TestCertificates {
public:
    /// The files, made at the first call; empty paths when openssl failed.
    static const TestCertificates &get();

    QString authority;      // the clinic's authority's certificate
    QString otherAuthority; // an authority that issued nothing here
    QString server;         // the PACS's, for 127.0.0.1 and localhost
    QString serverKey;
    QString otherHost; // the PACS's key, certified for pacs.elsewhere.example only
    QString otherHostKey;
    QString client; // the station's
    QString clientKey;
    QString lockedKey; // the station's key under a passphrase
    QString error;     // what openssl said when it failed

private:
    TestCertificates();
    QTemporaryDir m_folder;
};
