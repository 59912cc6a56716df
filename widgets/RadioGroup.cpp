#include "widgets/RadioGroup.h"

#include <QGridLayout>

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : TFramedGroupBox(caption, parent),
      FGroup(new QButtonGroup(this))
{
    if (columns < 1) columns = 1;
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 2, 4, 2);
    layout->setHorizontalSpacing(2);
    layout->setVerticalSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        FGroup->addButton(button, i);
        layout->addWidget(button, i % rows, i / rows);
        FButtons.append(button);
    }
    for (int c = 0; c < columns; ++c) layout->setColumnStretch(c, 1);
    // idClicked comes from the user's mouse and keyboard only, never from
    // setChecked().
    connect(FGroup, &QButtonGroup::idClicked, this, &TRadioGroup::ButtonClicked);
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index >= Count()) index = Count() - 1;
    if (index < -1) index = -1;
    FItemIndex = index;
    if (index >= 0) {
        FButtons.at(index)->setChecked(true);
    } else if (QAbstractButton* checked = FGroup->checkedButton()) {
        // An exclusive group never unchecks its last checked button.
        FGroup->setExclusive(false);
        checked->setChecked(false);
        FGroup->setExclusive(true);
    }
}

void TRadioGroup::ButtonClicked(int index)
{
    if (index == FItemIndex) return;
    FItemIndex = index;
    emit Click();
}
