/*
 * Shows a folder's ancestors and subfolders as one flat list that is drawn like a tree. A move
 * starts in moveTo, which normalises the path and hands it to the background listing; the answer
 * comes back through listed, which either rebuilds the rows or reports the error. The root and
 * path on show change only on a successful answer, so a failed move leaves them as they were. Each
 * row carries its full path and its depth as item data: opening a row uses the first, drawing it
 * the second.
 */
#include "side_windows/DirectoryList.h"

#include "platform/BackgroundListing.h"
#include "platform/FolderListing.h"

#include <QDir>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Pixels for each level: an entry at depth 3 starts 36 pixels in.
constexpr int kIndent = 12;
// A row holds a 16-pixel folder icon and one line of text, as the list was designed.
constexpr int kRowHeight = 16;

// A root such as "/" already ends with the separator, and adding another would give "//name".
QString childPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Draws each entry shifted right by its depth, so that the list reads as a tree.
class IndentDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // Only the left edge moves; the right edge stays, so a deeper entry has less width for its
        // text.
        QStyleOptionViewItem shifted(option);
        shifted.rect.setLeft(option.rect.left() +
                             kIndent * index.data(DirectoryList::kDepthRole).toInt());
        QStyledItemDelegate::paint(painter, shifted, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += kIndent * index.data(DirectoryList::kDepthRole).toInt();
        // A larger font makes the row taller than the icon needs: a font height of 20 gives 22,
        // one of 12 stays at 16.
        size.setHeight(std::max(kRowHeight, option.fontMetrics.height() + 2));
        return size;
    }
};

} // namespace

DirectoryList::DirectoryList(std::shared_ptr<const FolderLister> lister,
                             std::chrono::milliseconds limit, QWidget *parent)
    : QListWidget(parent), m_listing(new BackgroundListing(std::move(lister), limit, this))
{
    connect(m_listing, &BackgroundListing::finished, this, &DirectoryList::listed);
    setItemDelegate(new IndentDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Every row is one line of text and an icon: the view need not measure thousands of rows.
    setUniformItemSizes(true);
    // Double-click and Enter open an entry, whatever the style does with a single click.
    connect(this, &QListWidget::itemDoubleClicked, this, &DirectoryList::open);
}

QString DirectoryList::path() const
{
    if (m_path.isEmpty())
        return {};
    // moveTo strips the trailing slash with cleanPath, so it is put back here for a root:
    // "/media/usb" is returned as "/media/usb/".
    if (m_path == m_root && !m_path.endsWith(QLatin1Char('/')))
        return m_path + QLatin1Char('/');
    return m_path;
}

void DirectoryList::moveTo(const QString &root, const QString &path)
{
    const QString cleanRoot = QDir::cleanPath(root);
    QString cleanPath = QDir::cleanPath(path);
    // The prefix ends with a slash so that "/media/usb2" does not pass for a folder below
    // "/media/usb".
    const QString rootPrefix =
        cleanRoot.endsWith(QLatin1Char('/')) ? cleanRoot : cleanRoot + QLatin1Char('/');
    if (cleanPath != cleanRoot && !cleanPath.startsWith(rootPrefix))
        cleanPath = cleanRoot;
    // Kept apart from m_root, which must go on matching the rows shown until the listing succeeds.
    m_movingRoot = cleanRoot;
    // The pointer says that the list is being read; the window goes on meanwhile.
    setCursor(Qt::BusyCursor);
    m_listing->start(cleanPath);
}

bool DirectoryList::isMoving() const
{
    return m_listing->isBusy();
}

void DirectoryList::listed(const QString &path, const FolderListing &listing)
{
    unsetCursor();
    if (!listing.ok) {
        emit moveFailed(path, listing.error);
        return;
    }
    showFolders(m_movingRoot, path, listing.folders);
    emit moved();
}

void DirectoryList::showFolders(const QString &root, const QString &path,
                                const QStringList &folders)
{
    const QString rootPrefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    m_root = root;
    m_path = path;

    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    setUpdatesEnabled(false);
    clear();
    // The open folders: the root, then each step down to the current folder.
    QStringList steps;
    QString folder = m_root;
    steps.append(folder);
    // With root "/media/usb" and path "/media/usb/a/b" this is "a/b"; the steps become the root,
    // "/media/usb/a" and "/media/usb/a/b", at depths 0 to 2, and the subfolders get depth 3.
    const QString below = m_path.mid(rootPrefix.size());
    if (m_path != m_root) {
        for (const QString &name : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            folder = childPath(folder, name);
            steps.append(folder);
        }
    }
    QListWidgetItem *current = nullptr;
    for (int depth = 0; depth < steps.size(); ++depth) {
        // The root shows its whole path, each step below it only its last name.
        const QString text = depth == 0 ? steps[0] : steps[depth].section(QLatin1Char('/'), -1);
        auto *item = new QListWidgetItem(openIcon, text, this);
        item->setData(kPathRole, steps[depth]);
        item->setData(kDepthRole, depth);
        current = item;
    }
    const int childDepth = int(steps.size());
    for (const QString &name : folders) {
        auto *item = new QListWidgetItem(closedIcon, name, this);
        item->setData(kPathRole, childPath(m_path, name));
        item->setData(kDepthRole, childDepth);
    }
    // The last step is the current folder; there is at least the root, so this is not null.
    setCurrentItem(current);
    setUpdatesEnabled(true);
}

void DirectoryList::open(QListWidgetItem *item)
{
    if (!item)
        return;
    // The row's text is only a name, so the full path comes from the item data. Opening a row
    // above the current folder moves back up.
    moveTo(m_root, item->data(kPathRole).toString());
}

void DirectoryList::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        open(currentItem());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}
