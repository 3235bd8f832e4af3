#pragma once

#include "dicom/DicomOutbox.h"

#include <QList>
#include <QWidget>

class QTreeWidget;

/// The objects the PACS refused for good, one line each (when it was taken, still or movie, the
/// patient ID, the PACS's reason), for the user to read: nothing in it can be changed. A window
/// of its own owned by the main window, which it never outlives and never keeps the program for.
class PacsFailureList : public QWidget {
    Q_OBJECT

public:
    explicit PacsFailureList(QWidget &mainWindow);

    /// Shows these, newest last.
    void setFailures(const QList<dicom::FailedObject> &failures);
    /// The lines as shown, the columns separated by tabs.
    QStringList lines() const;

private:
    QTreeWidget *m_list;
};
