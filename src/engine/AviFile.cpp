/*
 * Reads the structure of an AVI file without decoding it and gathers what its headers and indexes
 * say into an AviInfo. The parser steps through the top-level RIFF chunks, descends into their
 * lists, and hands the chunks outside movi to chunk(), which fills the fields. Offsets collected
 * from the super index are followed only after that walk. The first text put in the error field
 * ends the loops, since they test ok(), and indexedFrames() then reports -1.
 */
#include "engine/AviFile.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

class AviParser {
public:
    // Keeps references, so the file and the info must outlive the parser. The size is taken once
    // and bounds the whole walk.
    AviParser(QFile &file, AviInfo &info, bool scanChunks)
        : m_file(file), m_info(info), m_scan(scanChunks), m_size(file.size())
    {
    }

    void parse()
    {
        qint64 pos = 0;
        while (pos + 12 <= m_size && m_info.ok()) {
            const QByteArray head = readAt(pos, 12);
            if (head.size() < 12 || head.left(4) != "RIFF") {
                // Foreign bytes after the first RIFF just end the walk; only at the file's start
                // are they an error. A file under 12 bytes never enters the loop and is reported
                // below by its zero riffCount.
                if (pos == 0)
                    m_info.error = QStringLiteral("RIFF ファイルではありません");
                break;
            }
            const QByteArray form = head.mid(8, 4);
            if ((pos == 0 && form != "AVI ") || (pos > 0 && form != "AVIX")) {
                m_info.error =
                    QStringLiteral("予期しない RIFF 形式 %1").arg(QString::fromLatin1(form));
                break;
            }
            ++m_info.riffCount;
            const qint64 size = le32(head, 4);
            // The end is clipped to the file, so a RIFF size that claims too much cannot lead the
            // walk past it.
            parseList(pos + 12, qMin(pos + 8 + size, m_size), QByteArray());
            // The size field leaves out the 8 header bytes, and odd chunks are padded to even:
            // size 101 moves on by 110.
            pos += 8 + size + (size & 1);
        }
        if (m_info.ok() && m_info.riffCount == 0)
            m_info.error = QStringLiteral("空のファイルです");
        // The super index holds absolute file offsets, so its targets are read by seeking, apart
        // from the walk.
        if (m_info.ok() && m_superIndex.size() > 0)
            readStandardIndexes();
        if (m_info.ok() && !m_sawVideo)
            m_info.error = QStringLiteral("映像ストリームがありません");
    }

private:
    static quint32 le32(const QByteArray &bytes, int at)
    {
        return qFromLittleEndian<quint32>(bytes.constData() + at);
    }
    static quint64 le64(const QByteArray &bytes, int at)
    {
        return qFromLittleEndian<quint64>(bytes.constData() + at);
    }

    // Gives an empty array when the seek fails and a short one at the file's end; the length must
    // be known good before le32 or le64 decodes from it.
    QByteArray readAt(qint64 pos, qint64 length)
    {
        if (!m_file.seek(pos))
            return {};
        return m_file.read(length);
    }

    // Calls itself for nested lists; listType is the type of the innermost list around the chunks
    // between pos and end.
    void parseList(qint64 pos, qint64 end, const QByteArray &listType)
    {
        while (pos + 8 <= end && m_info.ok()) {
            // Asks for 12 bytes to have a list's type at once, but 8 are enough, as an empty chunk
            // may be the last thing in the file.
            const QByteArray head = readAt(pos, 12);
            if (head.size() < 8) {
                m_info.error = QStringLiteral("チャンクの見出しが途切れています");
                return;
            }
            const QByteArray id = head.left(4);
            const qint64 size = le32(head, 4);
            const qint64 dataStart = pos + 8;
            // Keeps the payload reads in chunk() inside the file, which lets them decode fixed
            // offsets after testing only the size field.
            if (dataStart + size > m_size) {
                m_info.error = QStringLiteral("チャンク %1 がファイルの終わりを越えています")
                                   .arg(QString::fromLatin1(id));
                return;
            }
            if (id == "LIST" && head.size() == 12) {
                const QByteArray type = head.mid(8, 4);
                if (type == "movi") {
                    // Without the scan the list is stepped over whole and moviVideoChunks stays 0,
                    // whatever the file holds.
                    if (m_scan)
                        parseList(dataStart + 4, dataStart + size, type);
                } else {
                    parseList(dataStart + 4, dataStart + size, type);
                }
            } else if (listType == "movi" || listType == "rec ") {
                // Frames grouped in a "rec " list inside movi arrive here too, by the recursion
                // above.
                if (id == "00dc" || id == "00db")
                    ++m_info.moviVideoChunks;
            } else {
                chunk(id, dataStart, size);
            }
            pos = dataStart + size + (size & 1);
        }
    }

    void chunk(const QByteArray &id, qint64 dataStart, qint64 size)
    {
        if (id == "avih" && size >= 40) {
            const QByteArray d = readAt(dataStart, 40);
            m_info.microSecPerFrame = le32(d, 0);
            m_info.totalFrames = le32(d, 16);
            m_info.width = le32(d, 32);
            m_info.height = le32(d, 36);
        } else if (id == "strh" && size >= 36) {
            const QByteArray d = readAt(dataStart, 36);
            // True only for the first video stream. It holds for the strf and indx that follow
            // this strh and is recomputed at the next one, so another stream's format and index
            // are not taken.
            m_inVideoStream = !m_sawVideo && d.left(4) == "vids";
            if (m_inVideoStream) {
                m_sawVideo = true;
                m_info.handler = d.mid(4, 4);
                m_info.scale = le32(d, 20);
                m_info.rate = le32(d, 24);
                m_info.length = le32(d, 32);
            }
        } else if (id == "strf" && size >= 20 && m_inVideoStream) {
            const QByteArray d = readAt(dataStart, 20);
            // Signed, since a bitmap height may be negative for rows stored top-down.
            m_info.bitmapWidth = static_cast<qint32>(le32(d, 4));
            m_info.bitmapHeight = static_cast<qint32>(le32(d, 8));
            m_info.compression = d.mid(16, 4);
        } else if (id == "indx" && size >= 24 && m_inVideoStream) {
            const QByteArray d = readAt(dataStart, size);
            const quint32 inUse = le32(d, 4);
            // Entries are 16 bytes after a 24-byte header, and the bytes present limit the
            // declared count: a 56-byte chunk yields at most 2 offsets.
            for (quint32 i = 0; i < inUse && 24 + (i + 1) * 16 <= quint64(d.size()); ++i)
                m_superIndex.append(le64(d, 24 + i * 16));
            // Replaces -1, so an index without entries counts as present with 0 frames;
            // readStandardIndexes() adds to it.
            m_info.odmlIndexEntries = 0;
        } else if (id == "dmlh" && size >= 4) {
            m_info.odmlTotalFrames = le32(readAt(dataStart, 4), 0);
        } else if (id == "idx1") {
            const QByteArray d = readAt(dataStart, size);
            qint64 video = 0;
            for (qint64 at = 0; at + 16 <= d.size(); at += 16) {
                const QByteArray ckid = d.mid(at, 4);
                if (ckid == "00dc" || ckid == "00db")
                    ++video;
            }
            m_info.idx1VideoEntries = video;
        }
    }

    void readStandardIndexes()
    {
        for (const qint64 offset : std::as_const(m_superIndex)) {
            // Covers the 8-byte chunk header and the 24-byte index header; the entry count lies 4
            // bytes into the latter.
            const QByteArray head = readAt(offset, 8 + 24);
            if (head.size() < 32 || head.left(4) != "ix00") {
                m_info.error = QStringLiteral("スーパーインデックスの指す %1 に ix00 がありません")
                                   .arg(offset);
                return;
            }
            m_info.odmlIndexEntries += le32(head, 8 + 4);
        }
    }

    QFile &m_file;
    AviInfo &m_info;
    const bool m_scan;
    const qint64 m_size;
    bool m_sawVideo = false;
    bool m_inVideoStream = false;
    QList<qint64> m_superIndex;
};

} // namespace

qint64 AviInfo::indexedFrames() const
{
    if (!ok() || (idx1VideoEntries < 0 && odmlIndexEntries < 0))
        return -1;
    if (idx1VideoEntries >= 0 && odmlIndexEntries >= 0) {
        // idx1 covers only the first RIFF; the OpenDML index covers the whole file.
        if (riffCount > 1)
            return odmlIndexEntries;
        // Two counts of 300 give 300; 300 against 299 gives -1.
        return idx1VideoEntries == odmlIndexEntries ? odmlIndexEntries : -1;
    }
    return idx1VideoEntries >= 0 ? idx1VideoEntries : odmlIndexEntries;
}

AviInfo readAviFile(int fd, bool scanChunks)
{
    AviInfo info;
    QFile file;
    // A descriptor just written to stands at its end. One that cannot seek, such as a pipe, fails
    // here; errno is read before another call can change it.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        info.error = QString::fromLocal8Bit(std::strerror(errno));
        return info;
    }
    // The local QFile leaves the descriptor open when destroyed, though its offset has moved.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        info.error = file.errorString();
        return info;
    }
    AviParser(file, info, scanChunks).parse();
    return info;
}

AviInfo readAviFile(const QString &path, bool scanChunks)
{
    AviInfo info;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        info.error = file.errorString();
        return info;
    }
    AviParser(file, info, scanChunks).parse();
    return info;
}
