/*
 * Small factories the window's pages share. Each one creates a widget or menu action with the
 * given parent, object name, caption and geometry. Captions and names are read as Latin-1, while
 * combo items go through fromStdString, which reads UTF-8. Local and EightBit convert between
 * std::string and QString through the local 8-bit encoding.
 */
#include "app/WindowWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTableWidgetItem>

QString Local(const std::string& text) {
    return QString::fromLocal8Bit(text);
}

std::string EightBit(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

QFont NamedFont(const char* family, int pointSize) {
    QFont font(QString::fromLatin1(family));
    font.setPointSize(pointSize);
    return font;
}

// With a parent, the combo is deleted with it.
QComboBox* MakeList(QWidget* parent, const char* name, const std::vector<std::string>& items,
                    int current, const QRect& geometry) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    for (const std::string& item : items) {
        combo->addItem(QString::fromStdString(item));
    }
    // Set after the items are added, because an index on an empty combo selects nothing; a current
    // of 2 with three items selects the third.
    combo->setCurrentIndex(current);
    combo->setGeometry(geometry);
    return combo;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const char* caption, bool checked,
                     const QRect& geometry) {
    auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(checked);
    box->setGeometry(geometry);
    return box;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, const QRect& geometry,
                  QWidget* buddy) {
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    // A null buddy leaves the label without a field.
    label->setBuddy(buddy);
    return label;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const char* caption,
                     const QRect& geometry) {
    auto* group = new QGroupBox(QString::fromLatin1(caption), parent);
    group->setObjectName(QString::fromLatin1(name));
    group->setGeometry(geometry);
    return group;
}

// addAction makes the menu the action's owner, so the caller must not delete it.
QAction* MakeMenuItem(QMenu* menu, const char* name, const char* caption) {
    QAction* action = menu->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QAction* MakeMenuSeparator(QMenu* menu, const char* name) {
    QAction* action = menu->addSeparator();
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

void Describe(QWidget* widget, const char* name, const char* description) {
    widget->setAccessibleName(QString::fromLatin1(name));
    widget->setAccessibleDescription(QString::fromLatin1(description));
}

// Leaving out Qt::ItemIsEditable keeps the cell read-only even if the grid's edit triggers allowed
// editing.
QTableWidgetItem* QueueCell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}
