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

/// Levels given by their affine form.
constexpr SampleLevels affineLevels(int k, int c)
{
    SampleLevels levels;
    levels.affine = true;
    levels.k = k;
    levels.c = c;
    for (int v = 0; v < 256; ++v)
        levels.table[static_cast<size_t>(v)] =
            static_cast<uchar>(std::clamp(v + ((v * k + c) >> 8), 0, 255));
    return levels;
}

// Studio-range samples to the full range a JPEG file and its decoders use: luma 16-235 and
// chroma 16-240 (around 128) to 0-255, within rounding of 255 / 219 and 255 / 224, what lies
// outside clipped.
inline constexpr SampleLevels kFullLuma = affineLevels(42, -4640);
inline constexpr SampleLevels kFullChroma = affineLevels(35, -4352);
inline constexpr SampleLevels kSameSampleLevels = affineLevels(0, 0);
static_assert(kFullLuma.table[16] == 0 && kFullLuma.table[128] == 130 &&
              kFullLuma.table[235] == 255);
static_assert(kFullChroma.table[16] <= 1 && kFullChroma.table[128] == 128 &&
              kFullChroma.table[240] == 255);

/// `height` rows of `width` samples through `levels`, into rows of `width` bytes.
void applySampleLevels(const uchar *from, int fromStride, uchar *to, int width, int height,
                       const SampleLevels &levels);

/// A grabbed frame's own 8-bit Y'CbCr planes, in the form a JPEG file stores its samples: the
/// BT.601 matrix, chroma halved across (4:2:2) or across and down (4:2:0). A grab hands them out
/// beside the picture it put on the clipboard (converted from these very samples), so that the
/// still is encoded from the samples the camera sent instead of from that picture's RGB.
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
    /// ClipPicture::key() of the picture the same grab put on the clipboard: the planes stand
    /// for that picture only.
    qint64 pictureKey = 0;
    /// Keeps the samples' memory for as long as any copy of these planes lives.
    std::shared_ptr<const void> owner;
};
