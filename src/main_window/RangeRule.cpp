/*
 * Judges a box's text against inclusive bounds; check() only reports, leaving the message and the
 * reset to its caller.
 */
#include "main_window/RangeRule.h"

#include <utility>

RangeRule::RangeRule(double minimum, double maximum, QString message, QString resetText)
    : m_minimum(minimum), m_maximum(maximum), m_message(std::move(message)),
      m_resetText(std::move(resetText))
{
}

RangeRule RangeRule::captureTime()
{
    // The reset text must itself lie in the range, since putting it in the box runs the rule
    // again.
    return RangeRule(
        1, 9000,
        QStringLiteral("動画取込秒数を入力します。1～9000までの半角数字を入力してください"),
        QStringLiteral("5"));
}

RangeRule RangeRule::frameRate()
{
    return RangeRule(
        1, 30,
        QStringLiteral("毎秒動画取込フレーム数を入力します。1～30までの半角数字を入力してください"),
        QStringLiteral("15"));
}

RangeRule::Result RangeRule::check(const QString &text) const
{
    const Numbers::Converted<double> number = Numbers::toDouble(text);
    // Only this verdict carries a failure, which the caller describes before showing the rule's
    // message.
    if (!number.ok())
        return {Verdict::NotANumber, number.failure};
    if (number.value < m_minimum || number.value > m_maximum)
        return {Verdict::OutOfRange, Numbers::Failure::None};
    return {Verdict::InRange, Numbers::Failure::None};
}
