#pragma once

#include "dicom/DicomSettings.h"

#include <QString>

#include <memory>

class DcmDataset;

namespace dicom {

/// What became of one object sent.
struct SendOutcome {
    enum class Kind {
        Stored,  // the PACS took it (success or a warning)
        Refused, // the PACS refused it in a way no re-send can change
        Retry,   // not reached, timed out, aborted, or refused for now: send again later
    };
    Kind kind = Kind::Retry;
    QString reason; // for Refused and Retry: why, in DCMTK's or the PACS's words
};

/// Time limits in seconds: a PACS that does not answer holds the sending, never the station.
struct SendLimits {
    int connectSeconds = 10;     // the TCP connection
    int associationSeconds = 15; // the association's opening and release
    int messageSeconds = 30;     // each message, a C-STORE's response included
};

/// Sets what DCMTK takes from the process for every association (no Nagle delay, its log kept
/// to warnings). Called once before any other thread starts.
void prepareProcessForSending();

/// Sends DICOM files to the PACS with C-STORE on one association that it keeps open between
/// objects, with time limits on connecting, on the association and on each message. Used by
/// one thread at a time.
class StoreSender {
public:
    explicit StoreSender(const DicomSettings &settings, const SendLimits &limits = {});
    ~StoreSender();
    StoreSender(const StoreSender &) = delete;
    StoreSender &operator=(const StoreSender &) = delete;

    /// Sends the file, opening the association first where none is open.
    SendOutcome send(const QString &path);
    /// Sends the object's data set, as `send` sends a file of it.
    SendOutcome send(DcmDataset &dataset);
    /// Whether an association is open now.
    bool connected() const;
    /// Releases the association, if one is open.
    void close();

    /// A C-STORE response status as an outcome: success and warnings stored, the statuses
    /// that say the object or its class is refused final, the rest (out of resources, unknown)
    /// worth a retry.
    static SendOutcome::Kind kindOfStatus(unsigned status);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace dicom
