#pragma once

#include <QHash>
#include <QStyledItemDelegate>

// The delegate of the button columns. Qt places every cell widget of the
// table again whenever a row is inserted, through the style's text rectangle
// of the cell; with a style sheet that lookup is costly, and in a column of
// equal cells it always gives the same margins. They are asked once per cell
// size and state and reused.
class CellWidgetDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit CellWidgetDelegate(QObject* parent = nullptr);

    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The style changed: forget the margins.
    void clearCache();

private:
    struct Margins {
        int left, top, right, bottom;
    };
    mutable QHash<quint64, Margins> margins_;
};
