#pragma once
// A titled group of radio buttons with an item index.
//
// ItemIndex is clamped to the items (-1 selects none). Click fires only when
// the user selects a different item, with the mouse or the keyboard; setting
// the index from code, or clicking the item already selected, fires nothing.
// Items are laid out in columns, filled column by column.

#include "widgets/GroupBox.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QList>
#include <QRadioButton>
#include <QStringList>

class QGridLayout;

class TRadioGroup : public TFramedGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent);

    int ItemIndex() const { return FItemIndex; }
    // Selects item `index`, clamped to -1 .. the last item. Fires no Click.
    void SetItemIndex(int index);

    int Count() const { return FButtons.size(); }
    QRadioButton* Button(int index) const { return FButtons.at(index); }

signals:
    void Click();

private:
    void ButtonClicked(int index);

    QList<QRadioButton*> FButtons;
    QButtonGroup* FGroup;
    int FItemIndex = -1;
};
