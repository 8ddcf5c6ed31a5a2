/*
 * Places the button-column cell widgets, asking the base delegate's layout only once per key of
 * cell size and the listed states, then reusing the offsets it produced. The first call for a key
 * lets QStyledItemDelegate place the editor and records how far each edge stands inside the cell;
 * later calls shrink option.rect by those offsets. clearCache() drops them when the style changes.
 */
#include "ui/cellwidgetdelegate.h"

#include <QWidget>

namespace {

// Cell size and the states that style-sheet rules may select on.
quint64 cacheKey(const QStyleOptionViewItem& option)
{
    const QStyle::State states = option.state
        & (QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_Enabled
            | QStyle::State_Active);
    // Width goes in bits 44 and up, height in bits 24 to 43 (each masked to 20 bits), and the
    // states in the low 24 bits.
    return (quint64(quint32(option.rect.width()) & 0xFFFFF) << 44)
        | (quint64(quint32(option.rect.height()) & 0xFFFFF) << 24) | (quint64(uint(states)) & 0xFFFFFF);
}

} // namespace

CellWidgetDelegate::CellWidgetDelegate(QObject* parent) : QStyledItemDelegate(parent) { }

void CellWidgetDelegate::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const quint64 key = cacheKey(option);
    auto it = margins_.constFind(key);
    if (it == margins_.constEnd()) {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        const QRect placed = editor->geometry();
        const QRect cell = option.rect;
        it = margins_.insert(key,
            Margins { placed.left() - cell.left(), placed.top() - cell.top(), cell.right() - placed.right(),
                cell.bottom() - placed.bottom() });
        return;
    }
    editor->setGeometry(option.rect.adjusted(it->left, it->top, -it->right, -it->bottom));
}

void CellWidgetDelegate::clearCache()
{
    margins_.clear();
}
