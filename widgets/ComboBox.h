#pragma once
// A combo box that tells assistive technology its accessible name. Qt's own
// accessible combo box reports its current text as the name on Linux; a
// combo box without a caption needs the name given with setAccessibleName.

#include <QComboBox>

class TComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComboBox(QWidget* parent);

    // What setEditable(true) and then setCompleter(nullptr) do, except that
    // the list's popup is made when it is first needed rather than now, and
    // the completer the combo box would make on its items and drop is one
    // of no items (a start-up need not wait for either).
    void MakeEditableWithoutCompletion();

    void showPopup() override;

private:
    bool FEditableListPending = false;  // the popup's list still to be set up as an editable one's
};
