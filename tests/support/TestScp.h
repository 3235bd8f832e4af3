#pragma once

#include <QString>
#include <QStringList>

#include <memory>

/// A small storage peer on DCMTK's DcmSCP, run on a thread of its own on a free port, that
/// answers as a test tells it: a chosen status for each C-STORE in turn, an association
/// rejected for good or for now, no accepted class, no answer at all, an A-ABORT in the middle
/// of a store, or the TCP connection closed under it. It answers to any called AE title.
class TestScp {
public:
    /// What it does with one C-STORE request, after the data set has come in.
    enum class Answer {
        Status,          // answers with the chosen status
        Silence,         // never answers (the station's message time limit ends it)
        Abort,           // sends an A-ABORT instead of an answer
        CloseConnection, // closes the TCP connection without a word
    };
    struct Store {
        Answer answer = Answer::Status;
        unsigned status = 0x0000;
    };
    /// What it does with one association request.
    enum class Association {
        Accept,
        RejectPermanent, // rejected-permanent: the called AE title not recognised
        RejectTransient, // rejected-transient: too many associations
    };

    /// `acceptedClasses`: the storage classes it takes (in JPEG Baseline); empty: the four the
    /// station sends. A class given here that the station never sends leaves it none.
    explicit TestScp(const QStringList &acceptedClasses = {});
    ~TestScp();
    TestScp(const TestScp &) = delete;
    TestScp &operator=(const TestScp &) = delete;

    /// Starts listening; false when it could not.
    bool start();
    int port() const;

    /// The answers to the next C-STORE requests, in turn; once they are used up, success.
    void answerStores(const QList<Store> &answers);
    /// The answers to the next requests for the object `instanceUid`, in turn, before those of
    /// `answerStores`; the requests for it answered so do not use up the others.
    void answerStoresOf(const QString &instanceUid, const QList<Store> &answers);
    /// The answers to the next association requests, in turn; once used up, acceptance.
    void answerAssociations(const QList<Association> &answers);

    /// The SOP Instance UID of each C-STORE request that came in, in order.
    QStringList requests() const;
    /// Those of them it answered with success or a warning.
    QStringList stored() const;
    /// How many association requests came in.
    int associationRequests() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
