#pragma once
// Unit RecordOptionsUnit: the Record page's options dialog, beyond the
// written window. It edits how long a recording waits for a vanished device
// and when it goes on in a new part, in a TRecordOptions record that its
// caller owns; the caller saves the record.

#include "settings/LoggerTypes.h"
#include "widgets/Forms.h"

#include <QLabel>
#include <QLineEdit>

class TRecordOptionsForm : public TModalForm {
    Q_OBJECT
public:
    explicit TRecordOptionsForm(QWidget* parent = nullptr);

    // Loads the three edits from `options`, shows the dialog modally and
    // returns its modal result: mrOk (the edits are copied into `options`;
    // Resume is the page's check box and stays) or mrCancel (unchanged).
    int Execute(TRecordOptions& options);

    // Checks the edits in order; the first that is not a whole number from
    // 0 to 4294967295 keeps the dialog open, with a message, and gets the
    // focus.
    void OKBtnClick(QObject* Sender);

    QLabel* TimeoutLabel;
    QLineEdit* TimeoutEdit;
    QLabel* SplitBytesLabel;
    QLineEdit* SplitBytesEdit;
    QLabel* SplitSecondsLabel;
    QLineEdit* SplitSecondsEdit;
    QLabel* NoteLabel;
    // When a change takes effect: the part being written ends at the new
    // size or age (at once when it is past it).
    QLabel* ChangeNoteLabel;
    TButton* CancelBtn;
    TButton* OKBtn;
};
