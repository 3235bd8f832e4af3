#pragma once

// What the tests read of the engine's frame conversion beside its surface.

#include "engine/FrameConversion.h"

namespace FrameConversion {

/// What a converter built for this one frame makes of it: the picture a kept converter must
/// match, frame after frame.
inline QImage freshRgb32(GstBuffer *buffer, const GstVideoInfo &in)
{
    RgbConverter fresh;
    return fresh.convert(buffer, in);
}

struct RgbConverterTesting {
    /// How many converters `converter` built so far: one per change of frame format.
    static int convertersBuilt(const RgbConverter &converter) { return converter.m_built; }
    /// How many pictures `converter` allocated so far.
    static int picturesMade(const RgbConverter &converter) { return converter.m_pool->m_made; }
    /// How many frame-sized stores for grabs' planes `converter` allocated so far.
    static int planesStoresMade(const RgbConverter &converter)
    {
        return converter.m_planes->made();
    }
};

} // namespace FrameConversion
