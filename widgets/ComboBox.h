#pragma once
// A combo box that tells assistive technology its accessible name. Qt's own
// accessible combo box reports its current text as the name on Linux; a
// combo box without a caption needs the name given with setAccessibleName.

#include <QComboBox>

class TComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComboBox(QWidget* parent);
};
