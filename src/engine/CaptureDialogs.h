#pragma once

#include "platform/Defaults.h"

#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

/// The capture device's own modal dialogs, as the engine asks for them; the widgets live in
/// capture/CaptureDialogs.cpp. Each returns the choice when the user confirms it, nothing when
/// the dialog is cancelled or closed.
namespace CaptureDialogs {

/// One entry of the source dialog: the value kept in capture.ini and the text the list shows.
struct SourceEntry {
    QString id;
    QString label;
};

/// One entry of the format dialog: a frame size and how the list shows it.
struct FormatEntry {
    QSize size;
    QString label;
};

/// How a movie is compressed: the camera's own JPEG frames as they came, where it sends them,
/// or frames encoded again at a JPEG quality.
struct Compression {
    bool cameraFrames = true;
    int quality = Defaults::kMovieQuality;
};

std::optional<QSize> chooseFormat(QWidget *parent, const QList<FormatEntry> &formats,
                                  QSize current);
/// `changes`, asked every half second while the dialog is open, gives the new list when the
/// cameras changed (one plugged in or out), nothing otherwise.
std::optional<QString>
chooseSource(QWidget *parent, const QList<SourceEntry> &sources, const QString &current,
             const std::function<std::optional<QList<SourceEntry>>()> &changes = {});
std::optional<Compression> chooseCompression(QWidget *parent, Compression current);

} // namespace CaptureDialogs
