#pragma once
// The viewer window: a recording chunk by chunk (or frame by frame, chunks
// less than a gap apart joined) as it arrived, from its timing file, with a
// pane of the selected row's bytes in hexadecimal and as text. It opens at
// once for a file of any size (the rows are indexed in the background, with
// a progress bar), goes to a time or an offset, finds bytes given in
// hexadecimal or as text, and follows a recording that goes on: new rows
// come as they are saved, the last row staying in view unless the user
// scrolled away. It only reads the files, between the recorder's passes,
// and never holds them.
//
// Keys: Ctrl+F find, Ctrl+G go to, F3 next match, Shift+F3 previous match,
// Escape stops a search.

#include "engine/RecordIndex.h"
#include "viewer/RowsModel.h"
#include "widgets/Forms.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class TViewerForm : public QWidget {
    Q_OBJECT
public:
    // A window of its own for `fileName` (a child of `owner`, which closes
    // it with itself). It deletes itself when closed.
    explicit TViewerForm(const QString& fileName, QWidget* owner = nullptr);
    ~TViewerForm() override;

    // Event handlers; Sender is the control that raised the event.
    void TimeComboChange(QObject* Sender);
    void GapSpinChange(QObject* Sender);
    void GoToBtnClick(QObject* Sender);
    void FindNextBtnClick(QObject* Sender);
    void FindPrevBtnClick(QObject* Sender);
    void IndexTimerTimer(QObject* Sender);
    void FollowTimerTimer(QObject* Sender);
    void SearchTimerTimer(QObject* Sender);
    void RowsViewSelect(QObject* Sender);

    const QString& FileName() const { return FFileName; }
    // The index being shown (for tests' eyes).
    TRecordIndex& Index() { return *FIndex; }
    // The selected row, or -1.
    int SelectedRow() const;
    // A search is running.
    bool Searching() const { return FSearch != nullptr; }

    // Controls, public so that tests drive the real widgets.
    QComboBox* TimeCombo;
    QDoubleSpinBox* GapSpin;
    QLineEdit* GoToEdit;
    TButton* GoToBtn;
    QLineEdit* FindEdit;
    QComboBox* FindKindCombo;  // 0 hex, 1 text
    TButton* FindNextBtn;
    TButton* FindPrevBtn;
    QSplitter* Splitter;
    QTableView* RowsView;
    QPlainTextEdit* BytesMemo;
    QProgressBar* IndexBar;
    QLabel* StatusLabel;
    TRowsModel* Model;

    QTimer* IndexTimer;   // steps the index while there is more to read
    QTimer* FollowTimer;  // looks for what the recording saved since
    QTimer* SearchTimer;  // steps a search

    // How often the viewer looks for new rows, and how much of the timing
    // file one step of the index reads.
    static constexpr int FollowIntervalMs = 250;
    static constexpr int64_t IndexStepBytes = 512 * 1024;
    // The byte pane shows at most this much of a row.
    static constexpr int64_t ShownRowBytes = 64 * 1024;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls();
    void StartIndex(int64_t gapMicros);
    // `following`: a step that looks for what the recording saved since
    // (the last row then stays in view); otherwise a step of the indexing.
    void ApplyStep(const TIndexStep& step, bool following);
    void ShowStatus();
    void ShowRow(int row);
    void SelectRow(int row);
    void StartSearch(bool forward);
    void EndSearch(const QString& message);
    // The bytes to find, from the find field; false (with the reason shown)
    // when the field holds no bytes.
    bool Pattern(std::string& pattern);

    QString FFileName;
    std::unique_ptr<TRecordIndex> FIndex;
    std::unique_ptr<TByteSearch> FSearch;
    bool FSearchForward = true;
    std::string FLastPattern;
    int64_t FLastMatch = -1;     // where the last match begins
    int64_t FKeepOffset = -1;    // the row to select again once indexed (after a new gap)
    QString FMessage;            // the last search's or go to's result
};
