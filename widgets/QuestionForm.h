#pragma once
// A yes-or-cancel question asked before something is replaced: a text, a
// button that does it and Cancel (Escape, and the default). Shown through
// the UI services like every modal form, so a test answers it with a script.

#include "widgets/Forms.h"

#include <QLabel>

class TQuestionForm : public TModalForm {
    Q_OBJECT
public:
    TQuestionForm(const QString& caption, const QString& text, const QString& doCaption, QWidget* parent = nullptr);

    // Shows the question modally; true when the user chose to go ahead.
    bool Ask();

    QLabel* TextLabel;
    TButton* DoBtn;
    TButton* CancelBtn;
};
