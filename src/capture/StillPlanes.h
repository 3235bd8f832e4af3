#pragma once

#include <QtGlobal>

#include <array>
#include <memory>

/// A grabbed frame's own 8-bit Y'CbCr planes, in the form a JPEG file stores its samples: the
/// BT.601 matrix, chroma halved across (4:2:2) or across and down (4:2:0). A grab hands them out
/// beside the picture it put on the clipboard, so that the still is encoded from the samples the
/// camera sent instead of from that picture's RGB, which shows the same frame.
struct StillPlanes {
    enum class Chroma { Half420, Half422 };

    int width = 0;
    int height = 0;
    Chroma chroma = Chroma::Half420;
    const uchar *data[3] = {}; // Y, Cb, Cr
    int stride[3] = {};
    /// Studio range (Y 16-235, Cb and Cr 16-240), as cameras and video converters deliver it;
    /// a JPEG file holds the full range 0-255, so such samples are stretched when encoded.
    bool studioRange = true;
    /// The grey level the clipboard's picture shows for each luma sample (neutral chroma), as
    /// the frame's RGB conversion gives it; null: the exact stretch of the range.
    std::shared_ptr<const std::array<uchar, 256>> greyLevels;
    /// QImage::cacheKey() of the picture the same grab put on the clipboard: the planes stand
    /// for that picture only.
    qint64 pictureKey = 0;
    /// Keeps the frame's memory mapped for as long as any copy of these planes lives.
    std::shared_ptr<const void> owner;
};
