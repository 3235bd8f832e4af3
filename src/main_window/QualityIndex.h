#pragma once

#include <QString>

#include <optional>

/// The image quality list: item index to JPEG quality and back.
namespace QualityIndex {

constexpr int kItems = 5; // "最高", "高", "中", "低", "最低"

/// "100", "80", "60", "40", "20" for the indexes 0 to 4; nullopt for any other index.
std::optional<QString> qualityOf(int index);

/// The item for a stored quality: 4 - (q - 20) / 20, halves to even. -1 (a quality above 110
/// and below 130) means no item. nullopt when the text is not a number or the index falls
/// outside -1 to 4.
std::optional<int> indexOf(const QString &jpegQ);

} // namespace QualityIndex
