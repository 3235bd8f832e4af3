#pragma once

/// The values the station takes where nothing else is set, each written once here: the
/// profile, the capture engine and the windows all use these.
namespace Defaults {

/// The number a text of decimal digits spells, for the defaults the profile keeps as text.
constexpr int digitsValue(const char *text)
{
    int value = 0;
    while (*text)
        value = value * 10 + (*text++ - '0');
    return value;
}

/// A movie's frames per second and its length in seconds when the profile has none.
inline constexpr char kFrameRateText[] = "15";
inline constexpr int kFrameRate = digitsValue(kFrameRateText);
inline constexpr char kCaptureSecondsText[] = "10";
inline constexpr int kCaptureSeconds = digitsValue(kCaptureSecondsText);

/// The JPEG quality of a movie's frames when they are encoded again.
inline constexpr int kMovieQuality = 85;

/// What the profile keeps of one value, in bytes of its code page: the profile calls hand
/// values back through a buffer of 256 bytes, NUL included.
inline constexpr int kProfileValueBytes = 255;

} // namespace Defaults
