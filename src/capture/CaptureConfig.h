#pragma once

#include <QSize>
#include <QString>

/// The capture device's own choices, kept in capture.ini beside the program, section
/// [capture]: the source ("v4l2:/dev/videoN", "test", "none"), the movie's JPEG quality and
/// the size last chosen in the format dialog.
class CaptureConfig {
public:
    static constexpr int kDefaultQuality = 85;

    explicit CaptureConfig(const QString &programFolder);

    QString path() const { return m_path; }

    /// The source as written in the file; empty when the file or the key is missing.
    QString source() const;
    /// The setters return false when the file could not be written.
    bool setSource(const QString &source);

    int quality() const;
    bool setQuality(int quality);

    /// The size chosen in the format dialog; invalid when none was chosen.
    QSize size() const;
    bool setSize(QSize size);

private:
    QString m_path;
};
