/*
 * Presents failed objects as rows of a flat four-column table and gives the same rows back as
 * text. The tree widget holds the only copy of them: setFailures replaces its content as a whole,
 * and lines reads the cells back, so the text matches what the user sees.
 */
#include "side_windows/PacsFailureList.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

PacsFailureList::PacsFailureList(QWidget &mainWindow)
    : QWidget(&mainWindow, Qt::Window), m_list(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("PacsFailureList"));
    setWindowTitle(QStringLiteral("PACS へ送れなかったもの - Tavrelo"));
    // The exit is the main window's alone.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_list->setHeaderLabels({QStringLiteral("撮影日時"), QStringLiteral("種類"),
                             QStringLiteral("患者ID"), QStringLiteral("理由")});
    // The rows have no children, so no space is kept for expand arrows.
    m_list->setRootIsDecorated(false);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->header()->setStretchLastSection(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    resize(720, 280);
}

void PacsFailureList::setFailures(const QList<dicom::FailedObject> &failures)
{
    m_list->clear();
    for (const dicom::FailedObject &failed : failures) {
        // An invalid time would format to an empty cell; a word stands in for it.
        const QString captured =
            failed.captured.isValid()
                ? failed.captured.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))
                : QStringLiteral("不明");
        m_list->addTopLevelItem(new QTreeWidgetItem(
            {captured, failed.movie ? QStringLiteral("動画") : QStringLiteral("静止画"),
             failed.patientId, failed.reason}));
    }
    // The fourth column, the reason, is left out because it stretches over the remaining width.
    for (int column = 0; column < 3; ++column)
        m_list->resizeColumnToContents(column);
    // Brings the last row into view.
    m_list->scrollToBottom();
}

QStringList PacsFailureList::lines() const
{
    QStringList lines;
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        QStringList columns;
        for (int column = 0; column < m_list->columnCount(); ++column)
            columns << m_list->topLevelItem(row)->text(column);
        lines << columns.join(u'\t');
    }
    return lines;
}
