/*
 * Maps list rows to JPEG qualities in steps of 20 and back.
 */
#include "main_window/QualityIndex.h"

#include "platform/Numbers.h"

namespace QualityIndex {

std::optional<QString> qualityOf(int index)
{
    if (index < 0 || index >= kItems)
        return std::nullopt;
    return QString::number(100 - 20 * index);
}

std::optional<int> indexOf(const QString &jpegQ)
{
    const Numbers::Converted<double> q = Numbers::toDouble(jpegQ);
    if (!q.ok())
        return std::nullopt;
    // A stored "75" gives 4 - 2.75 = 1.25, hence index 1.
    const double index = Numbers::roundHalfEven(4.0 - (q.value - 20.0) / 20.0);
    // The negated test also refuses a NaN before the cast to int.
    if (!(index >= -1.0 && index <= kItems - 1))
        return std::nullopt;
    return static_cast<int>(index);
}

} // namespace QualityIndex
