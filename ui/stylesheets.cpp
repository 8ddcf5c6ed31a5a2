/*
 * Builds the Qt style sheets of the device page from a few templates. buttonSheet fills one button
 * rule set with a resting background, a font size and a selector. tableSheet joins the rules a
 * TableVariant changes with the shared table, scroll bar and row-button rules. The window sets
 * firstTable() on the table in its constructor and replaces it with g_tableStyleDark when
 * styleDeviceTable runs. The two globals are built at start-up from the constants above them, so
 * those must stay declared first.
 */
#include "ui/stylesheets.h"

namespace {

// One button shape; the variants differ in their resting background and font size.
QString buttonSheet(const QString& background, int fontSize, const QString& selector = QStringLiteral("QPushButton"))
{
    // Each arg() fills the lowest-numbered marker still left, wherever it occurs, so the three
    // calls fill %1, %2 and then all three %3 selectors; a background holding a percent sign and a
    // digit would take a later value. Example: buttonSheet(kGradientBackground, 20) opens with
    // "QPushButton {", sets font-size: 20px and ends with the QPushButton:pressed rule.
    return QStringLiteral("%3 {\n"
                          "    %1\n"
                          "    color: rgb(227,227,227);\n"
                          "    border: 0px solid #2e6da4;\n"
                          "    padding: 0px 0px;\n"
                          "    font-size: %2px;\n"
                          "    border-radius: 6px;\n"
                          "    border-top-left-radius: 6px;\n"
                          "    border-top-right-radius: 6px;\n"
                          "    border-bottom-left-radius: 6px;\n"
                          "    border-bottom-right-radius: 6px;\n"
                          "}\n"
                          "%3:hover {\n"
                          "    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #72A2EA, stop:1 #854EFF);\n"
                          "}\n"
                          "%3:pressed {\n"
                          "    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5282DA, stop:1 #443EEF);\n"
                          "}\n")
        .arg(background)
        .arg(fontSize)
        .arg(selector);
}

// A whole declaration with its own semicolon, since it fills the %1 line of a rule; as a
// dynamically initialised QString it must stay declared above the globals built from it.
const QString kGradientBackground
    = QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6292EA, stop:1 #634EFF);");

// The three rules in which the first sheet and the lasting sheet differ.
struct TableVariant {
    // Fills %1, the QTableWidget background-color.
    const char* tableBackground;
    // Fills %2, the padding of every header section.
    const char* sectionPadding;
    // A whole QTableWidget::item rule, copied as Latin-1 text; it lands before the selected, hover
    // and alternate rules.
    const char* itemRule;
};

// The sheet the table keeps: items are opaque #343434 with a 15-pixel top border in the table's
// own background colour, so that border reads as empty space above each row.
const TableVariant kLasting { "#2b2b2b", "0px 0px",
    "QTableWidget::item {\n"
    "    padding: 0px 0px;\n"
    "    border-radius: 0px;\n"
    "    background-color: #343434;\n"
    "    border-left: none;\n"
    "    border-right: none;\n"
    "    border-bottom: none;\n"
    "    border-top: 15px solid #2B2B2B;\n" // rows stand apart as bars
    "}\n" };

// The sheet the table wears until styleDeviceTable runs: a lighter background, padded header
// sections, and borderless transparent items that show the table's background.
const TableVariant kFirst { "#3b3b3b", "8px 12px",
    "QTableWidget::item {\n"
    "    padding: 0px 0px;\n"
    "    border-radius: 0px;\n"
    "    border: none;\n"
    "    background-color: transparent;\n"
    "    color: #ffffff;\n"
    "}\n" };

// The row buttons' cells and the buttons in them: one set of rules in the
// table's sheet, parsed once, rather than a sheet of their own on every
// button and cell. The same look as g_buttonStyleSheet on each button.
QString rowButtonRules()
{
    // The RowButtonCell type selector matches by class name, which Q_OBJECT gives the cell; the
    // transparent cell lets the item's background show around the button, and the descendant
    // selector reaches only buttons inside such cells.
    return QStringLiteral("RowButtonCell {\n"
                          "    background-color: transparent;\n"
                          "}\n")
        + buttonSheet(kGradientBackground, 18, QStringLiteral("RowButtonCell QPushButton"));
}

// Both sheets share everything but the three TableVariant rules; the row-button rules come last,
// so every sheet built here styles the row buttons too.
QString tableSheet(const TableVariant& variant)
{
    // The two-argument arg() fills %1 and %2 in one pass, so neither value is scanned again for
    // markers; the item rule is appended afterwards, out of reach of arg().
    return QStringLiteral("QTableWidget {\n"
                          "    background-color: %1;\n"
                          "    color: #e3e3e3;\n"
                          "    gridline-color: #404040;\n"
                          "    border: 1px solid #404040;\n"
                          "    border-radius: 8px;\n"
                          "    selection-color: #ffffff;\n"
                          "    font-size: 20px;\n"
                          "    alternate-background-color: #6c6c6c;\n"
                          "}\n"
                          "QHeaderView::section {\n"
                          "    background-color: #3c3c3c;\n"
                          "    color: #f0f0f0;\n"
                          "    padding: %2;\n"
                          "    border: 1px solid #404040;\n"
                          "    border-radius: 0px;\n"
                          "    font-weight: bold;\n"
                          "    font-size: 20px;\n"
                          "}\n"
                          "QHeaderView::section:horizontal, QHeaderView::section:vertical {\n"
                          "    border-left: none;\n"
                          "    border-right: 1px solid #404040;\n"
                          "    border-top: none;\n"
                          "    border-bottom: 1px solid #404040;\n"
                          "}\n"
                          "QHeaderView::section:hover {\n"
                          "    background-color: #4a4a4a;\n"
                          "}\n"
                          "QHeaderView::section:pressed {\n"
                          "    background-color: #5a5a5a;\n"
                          "}\n")
               .arg(QLatin1String(variant.tableBackground), QLatin1String(variant.sectionPadding))
        + QLatin1String(variant.itemRule)
        + QStringLiteral("QTableWidget::item:selected {\n"
                         "    background-color: #707070;\n"
                         "    color: #ffffff;\n"
                         "}\n"
                         "QTableWidget::item:hover {\n"
                         "    background-color: #404040;\n"
                         "}\n"
                         "QTableWidget::item:alternate {\n"
                         "    background-color: #323232;\n"
                         "}\n"
                         "QScrollBar:vertical {\n"
                         "    background-color: #2b2b2b;\n"
                         "    width: 12px;\n"
                         "    border-radius: 6px;\n"
                         "    border: 1px solid #404040;\n"
                         "}\n"
                         "QScrollBar:horizontal {\n"
                         "    background-color: #2b2b2b;\n"
                         "    height: 12px;\n"
                         "    border-radius: 6px;\n"
                         "    border: 1px solid #404040;\n"
                         "}\n"
                         "QScrollBar::handle:vertical {\n"
                         "    background-color: #5a5a5a;\n"
                         "    min-height: 20px;\n"
                         "    border-radius: 6px;\n"
                         "    margin: 2px;\n"
                         "}\n"
                         "QScrollBar::handle:horizontal {\n"
                         "    background-color: #5a5a5a;\n"
                         "    min-width: 20px;\n"
                         "    border-radius: 6px;\n"
                         "    margin: 2px;\n"
                         "}\n"
                         "QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover {\n"
                         "    background-color: #6a6a6a;\n"
                         "}\n"
                         "QScrollBar::handle:vertical:pressed, QScrollBar::handle:horizontal:pressed {\n"
                         "    background-color: #4a90e2;\n"
                         "}\n"
                         "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {\n"
                         "    background: none;\n"
                         "    height: 0px;\n"
                         "}\n"
                         "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal {\n"
                         "    background: none;\n"
                         "    width: 0px;\n"
                         "}\n"
                         "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical,\n"
                         "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {\n"
                         "    background: none;\n"
                         "}\n"
                         "QTableCornerButton::section {\n"
                         "    background-color: #3c3c3c;\n"
                         "    border: 1px solid #404040;\n"
                         "}\n"
                         "QTableWidget:focus {\n"
                         "    border: 2px solid #909090;\n"
                         "}\n"
                         "QTableWidget QLineEdit {\n"
                         "    background-color: #3c3c3c;\n"
                         "    color: #ffffff;\n"
                         "    border: 1px solid #909090;\n"
                         "    border-radius: 4px;\n"
                         "    padding: 4px;\n"
                         "    selection-background-color: #909090;\n"
                         "    selection-color: #ffffff;\n"
                         "}\n")
        + rowButtonRules();
}

} // namespace

// Built during start-up, after kGradientBackground; its selector matches every QPushButton under
// the widget that takes it, not only row buttons.
const QString g_buttonStyleSheet = buttonSheet(kGradientBackground, 18);
// The lasting table sheet, built once from kLasting; styleDeviceTable sets it over the first
// sheet.
const QString g_tableStyleDark = tableSheet(kLasting);

namespace stylesheets {

// The QWidget selector reaches the window and every widget under it that no closer rule styles,
// giving them the dark background; only the bottom corners are rounded.
QString window()
{
    return QStringLiteral("QWidget {\n"
                          "    background-color: rgb(35, 35, 35);\n"
                          "    border-top-left-radius: 0px;\n"
                          "    border-top-right-radius: 0px;\n"
                          "    border-bottom-right-radius: 10px;\n"
                          "    border-bottom-left-radius: 10px;\n"
                          "}\n");
}

// Set on groupBox; the QGroupBox selector also reaches any group box inside it.
QString bar()
{
    return QStringLiteral("QGroupBox {\n"
                          "    border-top-left-radius: 10px;\n"
                          "    border-top-right-radius: 10px;\n"
                          "    border-bottom-right-radius: 10px;\n"
                          "    border-bottom-left-radius: 10px;\n"
                          "    background-color: rgb(35,35,35);\n"
                          "    color: rgba(255,255,255,0.8);\n"
                          "    font-size: 16px;\n"
                          "    padding: 6px;\n"
                          "}\n");
}

// The object-name selector limits the rule to groupBox_3 itself, so group boxes inside it are
// untouched; a lighter background and wider padding than the bar.
QString tableFrame()
{
    return QStringLiteral("QGroupBox#groupBox_3 {\n"
                          "    border-top-left-radius: 10px;\n"
                          "    border-top-right-radius: 10px;\n"
                          "    border-bottom-right-radius: 10px;\n"
                          "    border-bottom-left-radius: 10px;\n"
                          "    background-color: rgb(43,43,43);\n"
                          "    color: rgba(255,255,255,0.8);\n"
                          "    font-size: 16px;\n"
                          "    padding: 8px;\n"
                          "}\n");
}

// For the Device and Conflicts counters: a flat dark resting background, yet the same hover and
// pressed gradients as every button built here.
QString counterButton()
{
    return buttonSheet(QStringLiteral("background-color: #2b2b2b;"), 20);
}

// For the Search button: the gradient at rest and a 20-pixel font, two above the row buttons.
QString searchButton()
{
    return buttonSheet(kGradientBackground, 20);
}

// A fresh string on each call; the constructor sets it, and styleDeviceTable replaces it about 100
// milliseconds later.
QString firstTable()
{
    return tableSheet(kFirst);
}

} // namespace stylesheets
