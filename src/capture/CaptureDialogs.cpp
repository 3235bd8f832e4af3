#include "capture/CaptureDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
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
    QObject::connect(list, &QListWidget::currentRowChanged, &dialog,
                     [&dialog](int row) { dialog.okButton()->setEnabled(row >= 0); });
    dialog.setBody(list);
    return list;
}

} // namespace

namespace CaptureDialogs {

std::optional<QSize> chooseFormat(QWidget *parent, const QList<QSize> &sizes, QSize current)
{
    ChoiceDialog dialog(parent, QStringLiteral("FormatDialog"), QStringLiteral("ビデオ形式"),
                        sizes.isEmpty() ? QStringLiteral("映像ソースがありません。")
                                        : QStringLiteral("取込サイズ（横 x 高）"));
    QListWidget *list = makeList(dialog, QStringLiteral("FormatList"));
    for (const QSize size : sizes) {
        auto *item = new QListWidgetItem(
            QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()), list);
        item->setData(Qt::UserRole, size);
        if (size == current)
            list->setCurrentItem(item);
    }
    dialog.okButton()->setEnabled(list->currentRow() >= 0);
    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return std::nullopt;
    return list->currentItem()->data(Qt::UserRole).toSize();
}

std::optional<QString> chooseSource(QWidget *parent, const QList<SourceEntry> &sources,
                                    const QString &current)
{
    ChoiceDialog dialog(parent, QStringLiteral("SourceDialog"), QStringLiteral("ビデオソース"),
                        QStringLiteral("映像ソース"));
    QListWidget *list = makeList(dialog, QStringLiteral("SourceList"));
    for (const SourceEntry &source : sources) {
        auto *item = new QListWidgetItem(source.label, list);
        item->setData(Qt::UserRole, source.id);
        if (source.id == current)
            list->setCurrentItem(item);
    }
    dialog.okButton()->setEnabled(list->currentRow() >= 0);
    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return std::nullopt;
    return list->currentItem()->data(Qt::UserRole).toString();
}

std::optional<int> chooseQuality(QWidget *parent, int current)
{
    ChoiceDialog dialog(parent, QStringLiteral("CompressionDialog"), QStringLiteral("圧縮"),
                        QStringLiteral("動画の画質（JPEG 品質 1〜100）"));
    auto *body = new QWidget(&dialog);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    auto *slider = new QSlider(Qt::Horizontal, body);
    auto *box = new QSpinBox(body);
    box->setObjectName(QStringLiteral("QualityBox"));
    slider->setRange(1, 100);
    box->setRange(1, 100);
    slider->setValue(current);
    box->setValue(current);
    QObject::connect(slider, &QSlider::valueChanged, box, &QSpinBox::setValue);
    QObject::connect(box, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    row->addWidget(slider, 1);
    row->addWidget(box);
    dialog.setBody(body);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return box->value();
}

} // namespace CaptureDialogs
