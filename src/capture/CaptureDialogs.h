#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

/// The capture device's own modal dialogs. Each returns the choice when the user confirms it,
/// nothing when the dialog is cancelled or closed.
namespace CaptureDialogs {

/// One entry of the source dialog: the value kept in capture.ini and the text the list shows.
struct SourceEntry {
    QString id;
    QString label;
};

std::optional<QSize> chooseFormat(QWidget *parent, const QList<QSize> &sizes, QSize current);
std::optional<QString> chooseSource(QWidget *parent, const QList<SourceEntry> &sources,
                                    const QString &current);
std::optional<int> chooseQuality(QWidget *parent, int current);

} // namespace CaptureDialogs
