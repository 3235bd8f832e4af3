#pragma once

#include "dicom/DicomSettings.h"

#include <QString>

#include <memory>

class DcmTLSTransportLayer;
class DcmTransportLayer;

namespace dicom {

/// Which key of the section names a file TLS cannot use, and why (Japanese); empty when all
/// can be used.
struct TlsFileProblem {
    QString key;
    QString reason;
};

/// The TLS side of the associations with the PACS: its certificate required and verified
/// against the trusted certificate, its name against the section's `Host` (DCMTK verifies
/// the chain only); the station's certificate and key when the section gives them.
class TlsLayer {
public:
    explicit TlsLayer(const DicomSettings &settings);
    ~TlsLayer();
    TlsLayer(const TlsLayer &) = delete;
    TlsLayer &operator=(const TlsLayer &) = delete;

    const TlsFileProblem &problem() const { return m_problem; }
    /// The layer for DCMTK's associations; none when a file could not be used.
    DcmTransportLayer *transportLayer();

private:
    std::unique_ptr<DcmTLSTransportLayer> m_layer;
    TlsFileProblem m_problem;
};

/// Loads the section's TLS files as the sending would, for the start-up to name a wrong one.
TlsFileProblem checkTlsFiles(const DicomSettings &settings);

} // namespace dicom
