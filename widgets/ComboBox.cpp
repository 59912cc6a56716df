/*
 * Gives every TComboBox an accessible interface whose name is the one set with setAccessibleName.
 * The first constructor call registers a factory with Qt, which asks it for an interface when an
 * object needs one.
 */
#include "widgets/ComboBox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>

namespace {

class TComboBoxAccessible : public QAccessibleWidget {
public:
    explicit TComboBoxAccessible(TComboBox* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        auto* combo = static_cast<QComboBox*>(widget());
        switch (t) {
        case QAccessible::Name:
            return combo->accessibleName();
        case QAccessible::Value:
            return combo->currentText();
        default:
            return QAccessibleWidget::text(t);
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
    // The factory is asked about other widgets too; null leaves those to Qt's remaining factories.
    if (auto* combo = qobject_cast<TComboBox*>(object))
        return new TComboBoxAccessible(combo);
    return nullptr;
}

} // namespace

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
