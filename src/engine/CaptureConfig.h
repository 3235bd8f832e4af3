#pragma once

#include "platform/Defaults.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class TextCodec;

/// The capture device's own choices, kept in capture.ini beside the program, section
/// [capture]: the source ("v4l2:/dev/videoN", "test-camera", "test", "none") and the movie's
/// compression: the camera's own JPEG frames or frames encoded again, at a quality. The capture
/// size is the profile's setting, not kept here.
class CaptureConfig {
public:
    static constexpr int kDefaultQuality = Defaults::kMovieQuality;

    explicit CaptureConfig(const QString &programFolder);
    ~CaptureConfig();
    CaptureConfig(const CaptureConfig &) = delete;
    CaptureConfig &operator=(const CaptureConfig &) = delete;

    QString path() const { return m_path; }

    /// The source as written in the file; empty when the file or the key is missing.
    QString source() const;
    /// The setters return false when the file could not be written.
    bool setSource(const QString &source);

    int quality() const;
    bool setQuality(int quality);

    /// True (the default) when a movie stores the camera's own JPEG frames where the camera
    /// sends them; false when every movie is encoded again at quality().
    bool passThrough() const;
    bool setPassThrough(bool cameraFrames);

private:
    /// The file's bytes (none for a missing file); nullopt when it is there but not read.
    std::optional<QByteArray> contents() const;
    QString value(const QString &key) const;
    bool setValue(const QString &key, const QString &value);

    QString m_path;
    std::unique_ptr<TextCodec> m_codec;
};
