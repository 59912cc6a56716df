#include "widgets/ComboBox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace {

class TComboBoxAccessible : public QAccessibleWidget {
public:
    explicit TComboBoxAccessible(TComboBox* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    {}

    QString text(QAccessible::Text t) const override
    {
        auto* combo = static_cast<QComboBox*>(widget());
        switch (t) {
        case QAccessible::Name: return combo->accessibleName();
        case QAccessible::Value: return combo->currentText();
        default: return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = static_cast<QComboBox*>(widget())->isEditable();
        return s;
    }
};

QAccessibleInterface* ComboBoxFactory(const QString& /*className*/, QObject* object)
{
    if (auto* combo = qobject_cast<TComboBox*>(object)) return new TComboBoxAccessible(combo);
    return nullptr;
}

}  // namespace

TComboBox::TComboBox(QWidget* parent)
    : QComboBox(parent)
{
    // A function-local static runs its initializer once per process, so a second combo box does
    // not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(ComboBoxFactory);
        return true;
    }();
    (void)installed;
}

void TComboBox::MakeEditableWithoutCompletion()
{
    if (isEditable()) return;
    auto* edit = new QLineEdit(this);
    edit->setPalette(palette());
    // A line edit without a completer gets one made on the combo box's
    // items; one of no items is cheaper to make, and is dropped as that one
    // would be.
    edit->setCompleter(new QCompleter(edit));
    setLineEdit(edit);
    setCompleter(nullptr);
    FEditableListPending = true;
    if (!testAttribute(Qt::WA_Resized)) adjustSize();
}

void TComboBox::showPopup()
{
    if (FEditableListPending && isEditable()) {
        // As setEditable(true) leaves the list of a popup-style combo box.
        QStyleOptionComboBox option;
        initStyleOption(&option);
        if (style()->styleHint(QStyle::SH_ComboBox_Popup, &option, this))
            view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    FEditableListPending = false;
    QComboBox::showPopup();
}
