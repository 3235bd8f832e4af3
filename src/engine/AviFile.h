#pragma once

#include <QByteArray>
#include <QString>

/// What an AVI file's own headers and indexes say about its first video stream. Read without
/// decoding, so a recording can be checked right after it was written.
struct AviInfo {
    QString error; // empty when the file could be read as an AVI

    // avih
    quint32 microSecPerFrame = 0;
    quint32 totalFrames = 0; // frames in the first RIFF
    quint32 width = 0;
    quint32 height = 0;
    // strh of the first video stream
    QByteArray handler; // fccHandler, "MJPG" for Motion JPEG
    quint32 scale = 0;
    quint32 rate = 0;
    quint32 length = 0;
    // strf (BITMAPINFOHEADER)
    qint32 bitmapWidth = 0;
    qint32 bitmapHeight = 0;
    QByteArray compression;
    // OpenDML
    qint64 odmlTotalFrames = -1;  // dmlh; -1 without one
    qint64 odmlIndexEntries = -1; // entries of every ix00 the super index names; -1 without indx
    // legacy index
    qint64 idx1VideoEntries = -1; // idx1 entries of stream 00; -1 without idx1
    // the data itself
    qint64 moviVideoChunks = 0; // 00dc / 00db chunks in every movi list
    int riffCount = 0;          // RIFF 'AVI ' plus each RIFF 'AVIX'

    bool ok() const { return error.isEmpty(); }
    /// Frames per second as the stream header gives it (rate / scale).
    double frameRate() const { return scale ? double(rate) / double(scale) : 0.0; }
    /// The frame count the indexes agree on; -1 when they disagree, none is present or the
    /// file could not be read.
    qint64 indexedFrames() const;
};

/// Reads the headers and indexes of the AVI at `path`. With `scanChunks`, also walks the movi
/// lists chunk by chunk (seeks only, no payload is read).
AviInfo readAviFile(const QString &path, bool scanChunks = true);
/// The same for the AVI in the open file `fd`, read from its start; `fd` stays open.
AviInfo readAviFile(int fd, bool scanChunks = true);
