#include "main_window/Tavrelo_main.h"

#include "capture/VideoCap.h"
#include "engine/CaptureDevice.h"
#include "main_window/CheckBox3.h"
#include "main_window/QualityIndex.h"
#include "main_window/RangeRule.h"
#include "platform/MessageBoxes.h"
#include "platform/Numbers.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

/// The range rule of a number box, with its failure path. `store` keeps the box's text in its
/// setting (and pushes it where it goes). Resetting the box changes its text and so runs the
/// rule once more, nested, before the outer run stores the same text again.
void runRangeRule(MessageBoxes &messages, QLineEdit *box, const RangeRule &rule,
                  const std::function<void()> &store)
{
    const RangeRule::Result result = rule.check(box->text());
    if (result.verdict == RangeRule::Verdict::NotANumber) {
        messages.show(Numbers::describe(result.failure), MessageButtons::Ok, MessageIcon::Critical);
        messages.show(rule.message());
        box->setText(rule.resetText());
        store();
        return;
    }
    if (result.verdict == RangeRule::Verdict::OutOfRange) {
        messages.show(rule.message());
        box->setText(rule.resetText());
    }
    store();
}

/// A size the capture control reports, as the 16-bit integer the boxes show.
std::optional<qint16> sizeOf(const QVariant &value)
{
    const Numbers::Converted<qint16> size = Numbers::toInt16(value.toString());
    if (!size.ok())
        return std::nullopt;
    return size.value;
}

} // namespace

void Tavrelo_main::connectSettingsControls()
{
    connect(Text3, &QLineEdit::textChanged, this, &Tavrelo_main::Text3_Change);
    connect(Timer1, &QTimer::timeout, this, &Tavrelo_main::Timer1_Timer);

    connect(Check1, &QCheckBox::stateChanged, this, &Tavrelo_main::Check1_Click);
    connect(Check2, &QCheckBox::stateChanged, this, &Tavrelo_main::Check2_Click);
    connect(Check6, &QCheckBox::stateChanged, this, &Tavrelo_main::Check6_Click);
    connect(Check7, &QCheckBox::stateChanged, this, &Tavrelo_main::Check7_Click);
    connect(List1, &QListWidget::itemSelectionChanged, this, &Tavrelo_main::List1_SelectionChanged);
    connect(Text1, &QLineEdit::textChanged, this, &Tavrelo_main::Text1_Change);
    connect(Text10, &QLineEdit::textChanged, this, &Tavrelo_main::Text10_Change);
    connect(Text11, &QLineEdit::textChanged, this, &Tavrelo_main::Text11_Change);
    connect(Text2, &QLineEdit::textChanged, this, &Tavrelo_main::Text2_Change);
    connect(Text5, &QLineEdit::textChanged, this, &Tavrelo_main::Text5_Change);
    connect(Command3, &QPushButton::clicked, this, &Tavrelo_main::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Tavrelo_main::Command4_Click);
    connect(Command11, &QPushButton::clicked, this, &Tavrelo_main::Command11_Click);
    connect(Command6, &QPushButton::clicked, this, &Tavrelo_main::Command6_Click);
}

void Tavrelo_main::setCheckValue(QCheckBox *box, int value)
{
    box->setCheckState(CheckBox3::stateOf(value));
}

int Tavrelo_main::checkValue(const QCheckBox *box)
{
    return CheckBox3::valueOf(box->checkState());
}

void Tavrelo_main::Check1_Click()
{
    m_settings.rensya = QString::number(checkValue(Check1));
    const Numbers::Converted<double> mode = Numbers::toDouble(m_settings.rensya);
    Command1->setText(mode.ok() && mode.value == 1 ? QStringLiteral("連写取込")
                                                   : QStringLiteral("動画取込"));
}

void Tavrelo_main::Check2_Click()
{
    m_settings.KVT_open_on_off = QString::number(checkValue(Check2));
}

void Tavrelo_main::Check6_Click()
{
    m_settings.sound_off = QString::number(checkValue(Check6));
}

void Tavrelo_main::Check7_Click()
{
    m_settings.clip_open_on_off = QString::number(checkValue(Check7));
}

void Tavrelo_main::setList1Index(int index)
{
    if (index < 0 || index >= List1->count())
        List1->clearSelection();
    else
        List1->setCurrentRow(index);
}

void Tavrelo_main::List1_SelectionChanged()
{
    // The list's click comes with a change of the selected item, by the user or by code; a
    // change of the current item alone (focus arriving by the keyboard) is no selection.
    const QList<QListWidgetItem *> selected = List1->selectedItems();
    const int index = selected.isEmpty() ? -1 : List1->row(selected.first());
    if (index == m_list1Index)
        return;
    m_list1Index = index;
    List1_Click();
}

void Tavrelo_main::List1_Click()
{
    if (const std::optional<QString> quality = QualityIndex::qualityOf(m_list1Index))
        m_settings.jpeg_q = *quality;
    if (const std::optional<int> index = QualityIndex::indexOf(m_settings.jpeg_q))
        setList1Index(*index);
}

void Tavrelo_main::Text1_Change()
{
    VideoCap1->put(DispatchId::CaptureWidth, Text1->text());
    m_settings.VideoWidth = Text1->text();
}

void Tavrelo_main::Text10_Change()
{
    VideoCap1->put(DispatchId::CaptureHeight, Text10->text());
    m_settings.VideoHeight = Text10->text();
}

void Tavrelo_main::Text11_Change()
{
    runRangeRule(m_platform.messages, Text11, RangeRule::captureTime(), [this] {
        m_settings.capture_time = Text11->text();
        VideoCap1->put(DispatchId::CaptureTime, Text11->text());
    });
}

void Tavrelo_main::Text2_Change()
{
    // The movie capture puts the frame rate before each recording; nothing goes to the
    // control here.
    runRangeRule(m_platform.messages, Text2, RangeRule::frameRate(),
                 [this] { m_settings.Frame_Rate = Text2->text(); });
}

void Tavrelo_main::Text5_Change()
{
    // Only stored: the start-up and each capture test the folder themselves.
    m_settings.My_Save_Path_root = Text5->text();
}

void Tavrelo_main::Command3_Click()
{
    VideoCap1->invoke(DispatchId::FormatDialog);
    // Filling the boxes runs their rules, which push the size back and store it when it
    // changed; the settings are stored again below in any case.
    if (const std::optional<qint16> width = sizeOf(VideoCap1->get(DispatchId::CaptureWidth)))
        Text1->setText(QString::number(*width));
    if (const std::optional<qint16> height = sizeOf(VideoCap1->get(DispatchId::CaptureHeight)))
        Text10->setText(QString::number(*height));
    if (const std::optional<qint16> width = sizeOf(VideoCap1->get(DispatchId::CaptureWidth)))
        m_settings.VideoWidth = QString::number(*width);
    if (const std::optional<qint16> height = sizeOf(VideoCap1->get(DispatchId::CaptureHeight)))
        m_settings.VideoHeight = QString::number(*height);
}

void Tavrelo_main::Command4_Click()
{
    VideoCap1->invoke(DispatchId::SourceDialog);
}

void Tavrelo_main::Command11_Click()
{
    VideoCap1->invoke(DispatchId::CompressionDialog);
}
