/*
 * Asks the user for a capture size, a source or a compression setting, each in a modal dialog that
 * lives on the stack of its call. A shared frame supplies the prompt and the buttons, and the body
 * goes between them. The two list dialogs keep each entry's value in the list item beside its
 * label and hand that value back, so the label is never parsed. The calls block in exec(), whose
 * event loop also runs the timer that refreshes the source list.
 */
#include "engine/CaptureDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

/// A dialog with a caption, a prompt, the given body and OK / キャンセル buttons.
class ChoiceDialog : public QDialog {
public:
    ChoiceDialog(QWidget *parent, const QString &objectName, const QString &title,
                 const QString &prompt)
        : QDialog(parent)
    {
        setObjectName(objectName);
        setWindowTitle(title);
        setModal(true);
        m_layout = new QVBoxLayout(this);
        m_layout->addWidget(new QLabel(prompt, this));
        // Created here but laid out only in setBody(), so that the buttons end up below the body
        // while okButton() already works.
        m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
        m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
        connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

    void setBody(QWidget *body)
    {
        m_layout->addWidget(body);
        m_layout->addWidget(m_buttons);
    }

    QPushButton *okButton() const { return m_buttons->button(QDialogButtonBox::Ok); }

private:
    QVBoxLayout *m_layout;
    QDialogButtonBox *m_buttons;
};

QListWidget *makeList(ChoiceDialog &dialog, const QString &objectName)
{
    auto *list = new QListWidget(&dialog);
    list->setObjectName(objectName);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    // Emitted only when the current row changes, so the callers also set the button once after
    // filling: an empty list stays at row -1 and sends nothing.
    QObject::connect(list, &QListWidget::currentRowChanged, &dialog,
                     [&dialog](int row) { dialog.okButton()->setEnabled(row >= 0); });
    dialog.setBody(list);
    return list;
}

} // namespace

namespace CaptureDialogs {

std::optional<QSize> chooseFormat(QWidget *parent, const QList<FormatEntry> &formats, QSize current)
{
    ChoiceDialog dialog(parent, QStringLiteral("FormatDialog"), QStringLiteral("ビデオ形式"),
                        formats.isEmpty() ? QStringLiteral("映像ソースがありません。")
                                          : QStringLiteral("取込サイズ（横 x 高）"));
    QListWidget *list = makeList(dialog, QStringLiteral("FormatList"));
    for (const FormatEntry &format : formats) {
        auto *item = new QListWidgetItem(format.label, list);
        item->setData(Qt::UserRole, format.size);
        // When two formats have the same size, the later one ends up selected, since each match
        // moves the current item.
        if (format.size == current)
            list->setCurrentItem(item);
    }
    dialog.okButton()->setEnabled(list->currentRow() >= 0);
    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return std::nullopt;
    return list->currentItem()->data(Qt::UserRole).toSize();
}

namespace {

void fillSources(QListWidget *list, const QList<SourceEntry> &sources, const QString &current)
{
    list->clear();
    for (const SourceEntry &source : sources) {
        auto *item = new QListWidgetItem(source.label, list);
        item->setData(Qt::UserRole, source.id);
        if (source.id == current)
            list->setCurrentItem(item);
    }
}

} // namespace

std::optional<QString>
chooseSource(QWidget *parent, const QList<SourceEntry> &sources, const QString &current,
             const std::function<std::optional<QList<SourceEntry>>()> &changes)
{
    ChoiceDialog dialog(parent, QStringLiteral("SourceDialog"), QStringLiteral("ビデオソース"),
                        QStringLiteral("映像ソース"));
    QListWidget *list = makeList(dialog, QStringLiteral("SourceList"));
    fillSources(list, sources, current);
    // Declared after the dialog and so destroyed before it: the timer's lambda refers to the
    // locals of this call and must not outlive them.
    QTimer watch;
    if (changes) {
        QObject::connect(&watch, &QTimer::timeout, &dialog, [&] {
            const auto next = changes();
            // No value means no change and leaves the list and its selection alone; an empty list
            // is a change and empties the dialog.
            if (!next)
                return;
            // What the user had picked stays picked while it is still there.
            const QString picked =
                list->currentItem() ? list->currentItem()->data(Qt::UserRole).toString() : current;
            // `picked` is a copy taken before the refill, because clear() deletes the item it came
            // from. If that source is gone, no row matches and OK is disabled until a row is
            // current again.
            fillSources(list, *next, picked);
            dialog.okButton()->setEnabled(list->currentRow() >= 0);
        });
        watch.start(500);
    }
    dialog.okButton()->setEnabled(list->currentRow() >= 0);
    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return std::nullopt;
    return list->currentItem()->data(Qt::UserRole).toString();
}

std::optional<Compression> chooseCompression(QWidget *parent, Compression current)
{
    ChoiceDialog dialog(parent, QStringLiteral("CompressionDialog"), QStringLiteral("圧縮"),
                        QStringLiteral("動画の圧縮"));
    auto *body = new QWidget(&dialog);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto *cameraFrames = new QRadioButton(
        QStringLiteral("カメラの JPEG フレームをそのまま記録する（再圧縮しない）"), body);
    cameraFrames->setObjectName(QStringLiteral("CameraFramesButton"));
    auto *reencode = new QRadioButton(QStringLiteral("JPEG に圧縮し直す（画質 1〜100）"), body);
    reencode->setObjectName(QStringLiteral("ReencodeButton"));
    (current.cameraFrames ? cameraFrames : reencode)->setChecked(true);
    auto *row = new QHBoxLayout;
    auto *slider = new QSlider(Qt::Horizontal, body);
    auto *box = new QSpinBox(body);
    box->setObjectName(QStringLiteral("QualityBox"));
    // The ranges come before the values, because both widgets start with 0 to 99 and would cut a
    // quality of 100 to 99. A value outside 1 to 100 is clamped, so 0 becomes 1.
    slider->setRange(1, 100);
    box->setRange(1, 100);
    slider->setValue(current.quality);
    box->setValue(current.quality);
    // The two follow each other without looping: moving the slider to 70 sets the box to 70, whose
    // signal sets the slider to 70 again, and an unchanged value emits nothing.
    QObject::connect(slider, &QSlider::valueChanged, box, &QSpinBox::setValue);
    QObject::connect(box, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    row->addWidget(slider, 1);
    row->addWidget(box);
    column->addWidget(cameraFrames);
    column->addWidget(reencode);
    column->addLayout(row);
    column->addWidget(
        new QLabel(QStringLiteral("カメラが JPEG で送らないときは、この画質で圧縮します。"), body));
    dialog.setBody(body);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The quality is returned with either button chosen, since the label above promises it for
    // cameras that send no JPEG.
    return Compression{cameraFrames->isChecked(), box->value()};
}

} // namespace CaptureDialogs
