#pragma once

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <memory>

/// A mapping of 8-bit sample values, as a table, and where it has one its affine form
/// `v + ((v * k + c) >> 8)` clipped to 0-255, which runs sixteen samples at a time.
struct SampleLevels {
    std::array<uchar, 256> table{};
    bool affine = false;
    int k = 0;
    int c = 0;
};

/// The levels of `table`: where an affine form gives every entry exactly, or else within one
/// level, that form (and the table it gives); otherwise the table as it is.
constexpr SampleLevels sampleLevels(const std::array<uchar, 256> &table)
{
    SampleLevels levels;
    levels.table = table;
    // For each slope the entries bound the offset from both sides; an offset between the
    // bounds fits all of them. Products and offsets stay within 16 bits, as the vector form
    // computes them.
    for (int tolerance = 0; tolerance <= 1 && !levels.affine; ++tolerance) {
        for (int k = 0; k <= 64 && !levels.affine; ++k) {
            int low = -16000, high = 16000;
            for (int v = 0; v < 256; ++v) {
                const int t = table[static_cast<size_t>(v)];
                if (t - tolerance > 0)
                    low = std::max(low, 256 * (t - tolerance - v) - v * k);
                if (t + tolerance < 255)
                    high = std::min(high, 256 * (t + tolerance - v + 1) - v * k - 1);
            }
            if (low <= high) {
                levels.affine = true;
                levels.k = k;
                levels.c = low + (high - low) / 2;
            }
        }
    }
    if (levels.affine) {
        for (int v = 0; v < 256; ++v)
            levels.table[static_cast<size_t>(v)] =
                static_cast<uchar>(std::clamp(v + ((v * levels.k + levels.c) >> 8), 0, 255));
    }
    return levels;
}

/// `height` rows of `width` samples through `levels`, into rows of `width` bytes.
void applySampleLevels(const uchar *from, int fromStride, uchar *to, int width, int height,
                       const SampleLevels &levels);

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
    std::shared_ptr<const SampleLevels> greyLevels;
    /// QImage::cacheKey() of the picture the same grab put on the clipboard: the planes stand
    /// for that picture only.
    qint64 pictureKey = 0;
    /// Keeps the frame's memory mapped for as long as any copy of these planes lives.
    std::shared_ptr<const void> owner;
};
