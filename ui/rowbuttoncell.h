#pragma once

#include <QWidget>

class QPushButton;

// The cell widget of a row button: holds the button at its fixed size in the
// middle of the cell, where a box layout with a stretch on each side would
// put it, without the cost of four layouts per row.
class RowButtonCell : public QWidget {
    Q_OBJECT

public:
    explicit RowButtonCell(QPushButton* button);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* button_;
};
