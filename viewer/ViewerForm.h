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
// A tap recording (both sides of a conversation: NAME.STREAM files and one
// timing file NAME.timing) opens by NAME.timing, by NAME or by any of its
// NAME.STREAM files, and is shown as NAME.timing: every row with its stream
// (a column and a tint), the turn-around before it, and a filter by stream.
//
// It is a file tool of its own: it opens any file (Open..., the recent
// files, a file dropped on it, the program's command line), steps between
// the parts of a recording, and follows a recording that goes on (like
// tail -f): the last row selected and in view while "Following" is checked;
// scrolling or moving up leaves it, End (or the box) returns to it.
//
// Keys: Ctrl+F find, Ctrl+G go to, F3 next match, Shift+F3 previous match,
// Ctrl+O open, End / Ctrl+End the last row (following again), Home /
// Ctrl+Home the first; F4 the next bad frame; Escape stops a search, or else closes the window, as
// Ctrl+W does.

#include "recordings/ByteSearch.h"
#include "recordings/FramingIndex.h"
#include "recordings/RecordIndex.h"
#include "viewer/FileSearch.h"
#include "viewer/FramesModel.h"
#include "viewer/RowsModel.h"
#include "widgets/Forms.h"
#include "widgets/OpenDialog.h"

#include <QCheckBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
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

    // Shows `fileName` instead (the time mode and the gap stay); it goes
    // first in the recent files. (Taken by value: it may be one of Parts(),
    // which the call replaces.)
    void OpenFile(QString fileName);
    // Following on (the last row selected and kept in view) or off.
    void SetFollowing(bool following);
    bool Following() const { return FFollowing; }
    // The parts of the recording shown, and which of them is shown.
    const QStringList& Parts() const { return FParts; }
    int PartIndex() const { return static_cast<int>(FParts.indexOf(FFileName)); }

    // Event handlers; Sender is the control that raised the event.
    void TimeComboChange(QObject* Sender);
    void GapSpinChange(QObject* Sender);
    void StreamComboChange(QObject* Sender);
    void GoToBtnClick(QObject* Sender);
    void FindNextBtnClick(QObject* Sender);
    void FindPrevBtnClick(QObject* Sender);
    void IndexTimerTimer(QObject* Sender);
    void FollowTimerTimer(QObject* Sender);
    void SearchTimerTimer(QObject* Sender);
    void RowsViewSelect(QObject* Sender);
    void OpenBtnClick(QObject* Sender);
    void PrevPartBtnClick(QObject* Sender);
    void NextPartBtnClick(QObject* Sender);
    void FollowBoxClick(QObject* Sender);
    void PrevBytesBtnClick(QObject* Sender);
    void NextBytesBtnClick(QObject* Sender);
    // The frames: a rule, check or decoding chosen, a step of the framing,
    // a frame selected, the next bad frame.
    void FramingChange(QObject* Sender);
    void FramesTimerTimer(QObject* Sender);
    void FramesViewSelect(QObject* Sender);
    void NextBadBtnClick(QObject* Sender);
    // The frames being shown, or nullptr (no framing rule chosen).
    TFrameList* Framing() { return FFraming.get(); }
    // The selected frame, or -1.
    int SelectedFrame() const;

    const QString& FileName() const { return FFileName; }
    // The index being shown (for tests' eyes).
    TRecordIndex& Index() { return *FIndex; }
    // The selected row, or -1.
    int SelectedRow() const;
    // A search is running.
    bool Searching() const { return FSearch != nullptr; }

    // Controls, public so that tests drive the real widgets.
    TButton* OpenBtn;
    TButton* RecentBtn;  // its menu holds the recent files
    QMenu* RecentMenu;
    TButton* PrevPartBtn;
    TButton* NextPartBtn;
    QLabel* PartLabel;  // "Part 2 of 3"
    QCheckBox* FollowBox;
    QLabel* TimeLabel;
    QComboBox* TimeCombo;
    QLabel* GapLabel;
    QDoubleSpinBox* GapSpin;
    QLineEdit* GoToEdit;
    TButton* GoToBtn;
    // A tap recording's streams: "All", then each stream's name (hidden for
    // a recording of one port).
    QLabel* StreamLabel;
    QComboBox* StreamCombo;
    QLineEdit* FindEdit;
    QComboBox* FindKindCombo;  // 0 hex, 1 text, 2 regular expression
    QCheckBox* FindCaseBox;
    TButton* FindNextBtn;
    TButton* FindPrevBtn;
    // The frames: the rule ("None", or as dump's --frame takes it: an
    // editable list), the check and the decoding, and the next bad frame.
    QLabel* FrameLabel;
    QComboBox* FrameCombo;
    QLabel* CheckLabel;
    QComboBox* CheckCombo;
    QLabel* DecodeLabel;
    QComboBox* DecodeCombo;
    QSplitter* Splitter;
    QWidget* FramesPanel;  // shown while a framing rule is chosen
    QLabel* FramesLabel;  // "1,234 frames by gap:3.5c, 2 bad"
    TButton* NextBadBtn;
    QTableView* RowsView = nullptr;
    QTableView* FramesView;
    TFramesModel* FramesModel;
    QPlainTextEdit* BytesMemo;
    QWidget* BytePageBar;  // shown for a row longer than a page of the pane
    QLabel* BytePageLabel;  // "Bytes 1 to 65,536 of 1,000,000"
    TButton* PrevBytesBtn;
    TButton* NextBytesBtn;
    QProgressBar* IndexBar;
    QLabel* StatusLabel;
    TRowsModel* Model;

    QTimer* IndexTimer;  // steps the index while there is more to read
    QTimer* FollowTimer;  // looks for what the recording saved since
    QTimer* SearchTimer;  // steps a search
    QTimer* FramesTimer;  // steps the framing while there is more to read
    TOpenDialog OpenFileDlg;

    // How often the viewer looks for new rows, and how much of the timing
    // file one step of the index reads.
    static constexpr int FollowIntervalMs = 250;
    static constexpr int64_t IndexStepBytes = 512 * 1024;
    // Every so many looks, it also looks for a new part of the recording.
    static constexpr int PartLookTicks = 8;
    // The byte pane shows this much of a row at a time.
    static constexpr int64_t ShownRowBytes = 64 * 1024;

    // Every column whole at the window's font (the size it opens at, within
    // the screen).
    QSize DefaultSize() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void CreateFrameControls(QBoxLayout* layout);
    void SetFrameColumnWidths();
    // The framing chosen again from the start (the file, or the choice, changed).
    void StartFraming();
    void StepFraming(bool following);
    // What the framing found, for the status line and the frames panel.
    QString FramingStatus();
    // Where the window opens: where it was last closed, or beside its owner;
    // on the screen either way.
    void PlaceWindow();
    void SetColumnWidths();
    void SavePlace();
    void FillRecentMenu();
    void ShowParts();
    // The last row selected and in view (following).
    void GoToEnd();
    // A newer part of the recording followed has begun: shows it.
    void FollowNewPart();
    void StartIndex(int64_t gapMicros);
    // The stream combo's items, as the index knows the streams.
    void ShowStreams();
    // The stream the user means by an offset: the filter's, else the selected row's.
    size_t CurrentStream();
    // `following`: a step that looks for what the recording saved since
    // (the last row then stays in view); otherwise a step of the indexing.
    void ApplyStep(const TIndexStep& step, bool following);
    void ShowStatus();
    // The time controls and columns, for a file with times or without.
    void ShowTimeControls();
    void ShowRow(int row);
    void SelectRow(int row);
    // The first row at or after a moment of the wall clock (UTC, in
    // microseconds since 1970).
    int64_t RowAtWallClock(int64_t unixMicros);
    void StartSearch(bool forward);
    void EndSearch(const QString& message);
    // The bytes to find, from the find field; false (with the reason shown)
    // when the field holds no bytes.
    bool Pattern(std::string& pattern);

    QString FFileName;
    std::string FTapName;  // a tap recording's NAME; empty for a one-port recording
    std::string FOnlyStream;  // the stream filter's choice (empty: all)
    size_t FKeepStream = 0;  // the stream of FKeepOffset
    std::unique_ptr<TRecordIndex> FIndex;
    std::unique_ptr<TFileSearch> FSearch;
    std::unique_ptr<TFrameList> FFraming;
    QString FFramingError;  // why the rule or check chosen was not taken
    bool FSearchForward = true;
    std::string FLastPattern;
    int64_t FLastMatch = -1;  // where the last match begins
    int64_t FLastMatchLength = 0;
    size_t FLastMatchStream = 0;  // a tap recording's stream it is in
    int64_t FKeepOffset = -1;  // the row to select again once indexed (after a new gap)
    QString FMessage;  // the last search's or go to's result
    QStringList FParts;
    QStringList FPartsWhenFollowed;  // the parts there were when following began
    bool FFollowing = false;
    int64_t FByteStart = 0;  // where in the selected row the pane begins
    bool FSelecting = false;  // the viewer itself moves the selection
    bool FPlaced = false;
    int FFollowTicks = 0;
};

// A count as the viewer shows it: grouped in the user's locale
// ("1,073,741,824"), and with its unit ("1 byte", "42 bytes").
QString GroupedNumber(int64_t value);
QString ByteCountText(int64_t bytes);
