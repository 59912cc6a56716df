// The viewer window on files of the test's own: its rows against the small
// recording the dump's tests use (each time mode, frames by the gap field),
// go to, find in hexadecimal and as text forward and backward, the keyboard
// route, and the names assistive technology reads.

#include "viewer/ViewerForm.h"

#include "tests/rtl/TempFolder.h"
#include "tests/support/GuiTest.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QDateTime>
#include <QTextBlock>

#include <memory>
#include <string>

namespace {

const std::string Record =
    std::string("Hello world\n\x01\x02\x03\x04", 16) + "ABCDEFGHIJKLMNOPQRST" + std::string("....\x00\xff", 6);
const std::string Timing = "# wirescribe timing 1\n"
                           "segment start=2026-12-16T06:30:00.123Z line=115200,8,N,1 flow=none offset=0\n"
                           "0 12 0\n"
                           "12 4 800\n"
                           "16 20 250000\n"
                           "segment start=2026-12-16T07:30:00.000Z line=9600,8,E,1 flow=xonxoff offset=36\n"
                           "36 6 0\n";

class ViewerFormTest : public TGuiTest {
protected:
    void SetUp() override
    {
        TGuiTest::SetUp();
        WriteText(Path, Record);
        WriteText(Path + ".timing", Timing);
    }
    void TearDown() override
    {
        // The window goes before the base class tears down its part; deleting null is harmless if
        // Open() was not reached.
        delete Viewer;
        TGuiTest::TearDown();
    }

    void Open()
    {
        Viewer = new TViewerForm(QString::fromStdString(Path));
        // The fixture deletes the window in TearDown(), so closing it must not delete it as well.
        Viewer->setAttribute(Qt::WA_DeleteOnClose, false);
        Viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Viewer));
        // Indexing goes on while events are processed; the row counts and cells are final only
        // once it has ended.
        ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Index().Indexing(); }));
    }

    QString Cell(int row, int column) const { return Viewer->Model->index(row, column).data().toString(); }
    QStringList Column(int column) const
    {
        QStringList cells;
        for (int row = 0; row < Viewer->Model->rowCount(); ++row) cells << Cell(row, column);
        return cells;
    }
    void Find(const QString& text, int kind, QAbstractButton* button)
    {
        Viewer->FindEdit->setText(text);
        Viewer->FindKindCombo->setCurrentIndex(kind);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Searching(); }));
    }

    TTempFolder Folder;
    // Initialized from Folder, which therefore has to be declared before it.
    std::string Path = Folder.File("rec.bin");
    TViewerForm* Viewer = nullptr;
};

TEST_F(ViewerFormTest, RowsOfTheRecordingInEachTimeMode)
{
    Open();
    EXPECT_EQ(Viewer->windowTitle(), QStringLiteral("rec.bin - Wirescribe viewer"));
    ASSERT_EQ(Viewer->Model->rowCount(), 4);
    EXPECT_EQ(Column(TRowsModel::OffsetColumn), (QStringList{"0", "12", "16", "36"}));
    EXPECT_EQ(Column(TRowsModel::LengthColumn), (QStringList{"12", "4", "20", "6"}));
    EXPECT_EQ(Column(TRowsModel::DeltaColumn), (QStringList{"0.000000", "0.000800", "0.249200", "0.000000"}));
    EXPECT_EQ(Cell(0, TRowsModel::HexColumn), QStringLiteral("48 65 6c 6c 6f 20 77 6f 72 6c 64 0a"));
    EXPECT_EQ(Cell(2, TRowsModel::HexColumn), QStringLiteral("41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 ..."));
    EXPECT_EQ(Cell(3, TRowsModel::TextColumn), QStringLiteral("......"));

    const struct {
        int Mode;
        QString Header;
        QStringList Times;
    } modes[] = {
        {0, "Time (s)", {"0.000000", "0.000800", "0.250000", "0.250000"}},
        {1,
         "Time (UTC)",
         {"2026-12-16T06:30:00.123000Z", "2026-12-16T06:30:00.123800Z", "2026-12-16T06:30:00.373000Z",
          "2026-12-16T07:30:00.000000Z"}},
        {2, "Time: delta (s)", {"0.000000", "0.000800", "0.249200", "0.000000"}},
        {3,
         "Time (local)",
         {LocalTimeText(1797402600123000), LocalTimeText(1797402600123800), LocalTimeText(1797402600373000),
          LocalTimeText(1797406200000000)}},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.Mode);
        Viewer->TimeCombo->setCurrentIndex(m.Mode);
        EXPECT_EQ(Viewer->Model->headerData(0, Qt::Horizontal).toString(), m.Header);
        EXPECT_EQ(Column(TRowsModel::TimeColumn), m.Times);
        // Delta mode: the time column is the delta; no second, equal column.
        EXPECT_EQ(Viewer->RowsView->isColumnHidden(TRowsModel::DeltaColumn), m.Mode == 2);
    }
    // Local time as the clock of the user's zone shows it, to the microsecond
    // (also before 1970).
    const auto local = [](qint64 millis) {
        return QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss."));
    };
    EXPECT_EQ(LocalTimeText(1797402600123800), local(1797402600123) + QStringLiteral("123800"));
    EXPECT_EQ(LocalTimeText(-1), local(-1) + QStringLiteral("999999"));
    EXPECT_NE(Viewer->StatusLabel->text().indexOf(QStringLiteral("4 chunks in 2 recordings, 42 bytes")), -1)
        << Viewer->StatusLabel->text().toStdString();
}

// Row 2 starts at offset 16. Once the first two chunks are one frame, the same bytes are in row 1,
// so the selection has to move with the bytes and not keep its number.
TEST_F(ViewerFormTest, TheGapJoinsChunksIntoFramesAndKeepsTheSelectedBytes)
{
    Open();
    Viewer->RowsView->selectRow(2);
    EXPECT_EQ(Viewer->SelectedRow(), 2);
    // The field is in milliseconds and the index in microseconds: 0.801 becomes 801, just above
    // the 800 between the first two chunks. The next distance, 249200, is far larger, and the new
    // segment starts a frame of its own although its delta reads zero.
    Viewer->GapSpin->setValue(0.801);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Index().Indexing(); }));
    EXPECT_EQ(Viewer->Index().Gap(), 801);
    EXPECT_EQ(Column(TRowsModel::OffsetColumn), (QStringList{"0", "16", "36"}));
    EXPECT_EQ(Column(TRowsModel::LengthColumn), (QStringList{"16", "20", "6"}));
    // The row holding the bytes selected before.
    EXPECT_EQ(Viewer->SelectedRow(), 1);
    EXPECT_NE(Viewer->StatusLabel->text().indexOf(QStringLiteral("3 frames")), -1);
    // A gap of zero joins nothing, which brings the four chunks back.
    Viewer->GapSpin->setValue(0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Index().Indexing(); }));
    EXPECT_EQ(Viewer->Model->rowCount(), 4);
}

TEST_F(ViewerFormTest, GoesToATimeOrAnOffset)
{
    Open();
    const struct {
        QString Text;
        int Row;  // -1: stays where it was
        bool Message;  // a "Go to:" word in the status
    } cases[] = {
        {"0.0005", 1, false},
        {"0.25", 2, false},
        {"@36", 3, false},
        {"@0", 0, false},
        {"@13", 1, false},
        // Past the end: the last row, saying so.
        {"9", 3, true},
        {"@42", 3, true},
        {"@0", 0, false},
        // As a clock shows it, and the absolute times the table shows.
        {"0:00.25", 2, false},
        {"0:00:00.0008", 1, false},
        {"1:30:00", 3, true},
        {"2026-12-16T06:30:00.373000Z", 2, false},
        {"2026-12-16T06:30:00.1235Z", 1, false},
        {"2026-12-16T07:30:00.000000Z", 3, false},
        {"2026-12-16T05:00:00Z", 0, false},
        {LocalTimeText(1797402600123800), 1, false},
        {"x", -1, true},
        {"1:75:00", -1, true},
    };
    int row = Viewer->SelectedRow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        Viewer->GoToEdit->setText(c.Text);
        QTest::mouseClick(Viewer->GoToBtn, Qt::LeftButton);
        if (c.Row >= 0) row = c.Row;
        EXPECT_EQ(Viewer->SelectedRow(), row);
        EXPECT_EQ(Viewer->StatusLabel->text().contains(QStringLiteral("Go to:")), c.Message)
            << Viewer->StatusLabel->text().toStdString();
    }
    // The byte pane shows the selected row.
    Viewer->GoToEdit->setText(QStringLiteral("@20"));
    QTest::mouseClick(Viewer->GoToBtn, Qt::LeftButton);
    EXPECT_NE(Viewer->BytesMemo->toPlainText().indexOf(
                  QStringLiteral("          16  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP")),
              -1)
        << Viewer->BytesMemo->toPlainText().toStdString();
    EXPECT_TRUE(Viewer->BytesMemo->toPlainText().startsWith(QStringLiteral("Time 0.250000, offset 16, 20 bytes")));
}

TEST_F(ViewerFormTest, FindsBytesInHexOrTextNextAndPrevious)
{
    // "l" three times in the first row, "O" once in the third.
    Open();
    Find(QStringLiteral("6c"), 0, Viewer->FindNextBtn);
    EXPECT_EQ(Viewer->SelectedRow(), 0);
    EXPECT_TRUE(Viewer->StatusLabel->text().endsWith(QStringLiteral("Found at offset 2")));
    // The hit is also selected in the byte pane, as its hex digits.
    EXPECT_EQ(Viewer->BytesMemo->textCursor().selectedText(), QStringLiteral("6c"));
    Find(QStringLiteral("6c"), 0, Viewer->FindNextBtn);
    EXPECT_TRUE(Viewer->StatusLabel->text().endsWith(QStringLiteral("Found at offset 3")));
    Find(QStringLiteral("6c"), 0, Viewer->FindNextBtn);
    EXPECT_TRUE(Viewer->StatusLabel->text().endsWith(QStringLiteral("Found at offset 9")));
    // The search does not wrap round, and a miss leaves the place at offset 9. That is why the
    // search backward below finds 3 and not 9 again.
    Find(QStringLiteral("6c"), 0, Viewer->FindNextBtn);
    EXPECT_TRUE(Viewer->StatusLabel->text().endsWith(QStringLiteral("Not found after this point")));
    Find(QStringLiteral("6c"), 0, Viewer->FindPrevBtn);
    EXPECT_TRUE(Viewer->StatusLabel->text().endsWith(QStringLiteral("Found at offset 3")));

    // A is at offset 16 and N is 13 letters on, so the hit is at 29.
    Find(QStringLiteral("NOP"), 1, Viewer->FindNextBtn);
    EXPECT_EQ(Viewer->SelectedRow(), 2);
    EXPECT_TRUE(Viewer->StatusLabel->text().endsWith(QStringLiteral("Found at offset 29")));
    EXPECT_EQ(Viewer->BytesMemo->textCursor().selectedText(), QStringLiteral("4e 4f 50"));
    // Across two rows, as hexadecimal with its own separators.
    Find(QStringLiteral("0x0a,01"), 0, Viewer->FindPrevBtn);
    // 0a is the last byte of row 0, at 11, and 01 the first of row 1. The row selected is the one
    // where the hit starts.
    EXPECT_EQ(Viewer->SelectedRow(), 0);
    EXPECT_TRUE(Viewer->StatusLabel->text().endsWith(QStringLiteral("Found at offset 11")));
    Find(QStringLiteral("00 ff"), 0, Viewer->FindNextBtn);
    // The pair sits at 40 and 41, the end of the last chunk.
    EXPECT_EQ(Viewer->SelectedRow(), 3);

    // Clicked directly instead of through Find(), since the point is that a bad digit starts no
    // search at all.
    Viewer->FindEdit->setText(QStringLiteral("0g"));
    Viewer->FindKindCombo->setCurrentIndex(0);
    QTest::mouseClick(Viewer->FindNextBtn, Qt::LeftButton);
    EXPECT_FALSE(Viewer->Searching());
    EXPECT_TRUE(Viewer->StatusLabel->text().contains(QStringLiteral("give bytes in hexadecimal")));
}

// Text marks its match in the text half too; the case option and regular
// expressions find text as a person writes it.
TEST_F(ViewerFormTest, FindsTextByCaseOrRegularExpressionMarkingBothHalves)
{
    Open();
    const auto marked = [&] {
        QStringList texts;
        for (const QTextEdit::ExtraSelection& mark : Viewer->BytesMemo->extraSelections())
            texts << mark.cursor.selectedText();
        return texts;
    };
    Find(QStringLiteral("NOP"), 1, Viewer->FindNextBtn);
    EXPECT_EQ(Viewer->BytesMemo->textCursor().selectedText(), QStringLiteral("4e 4f 50"));
    EXPECT_EQ(marked(), (QStringList{"NOP"}));

    const struct {
        QString Text;
        int Kind;
        bool MatchCase;
        bool Forward;
        QString Result;  // the status's end
        QString Hex;  // selected in the hex half ("" when not found)
        QStringList Marks;
    } cases[] = {
        {"nop", 1, true, true, "Not found after this point", "", {}},
        {"nop", 1, false, true, "Found at offset 29", "4e 4f 50", {"NOP"}},
        {"[K-M]{3}", 2, true, true, "Found at offset 26", "4b 4c 4d", {"KLM"}},
        {"[k-m]{3}", 2, true, true, "Not found after this point", "", {}},
        {"[k-m]{3}", 2, false, true, "Found at offset 26", "4b 4c 4d", {"KLM"}},
        // Across the line of 16 bytes in the pane: both lines marked.
        {"O.*R", 2, true, true, "Found at offset 30", "4f 50", {"OP", "QR", "51 52"}},
        {"l+", 2, true, false, "Found at offset 9", "6c", {"l"}},
        {"(", 2, true, true, "not a regular expression", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        Viewer->RowsView->selectRow(2);
        Viewer->FindCaseBox->setChecked(c.MatchCase);
        Find(c.Text, c.Kind, c.Forward ? Viewer->FindNextBtn : Viewer->FindPrevBtn);
        EXPECT_TRUE(Viewer->StatusLabel->text().contains(c.Result)) << Viewer->StatusLabel->text().toStdString();
        if (!c.Hex.isEmpty()) {
            EXPECT_EQ(Viewer->BytesMemo->textCursor().selectedText(), c.Hex);
            EXPECT_EQ(marked(), c.Marks);
        }
    }
}

// A row longer than the pane shows at once: paged through, and a match far
// into it shown on its page.
TEST_F(ViewerFormTest, PagesThroughARowOfAnySize)
{
    std::string big(150000, 'x');
    big.replace(140000, 6, "NEEDLE");
    WriteText(Path, big);
    WriteText(Path + ".timing", "# wirescribe timing 1\nsegment start=2026-12-16T06:30:00.000Z line=115200,8,N,1 "
                                "flow=none offset=0\n0 150000 0\n");
    Open();
    ASSERT_EQ(Viewer->Model->rowCount(), 1);
    Viewer->RowsView->selectRow(0);
    EXPECT_TRUE(Viewer->BytePageBar->isVisible());
    EXPECT_EQ(Viewer->BytePageLabel->text(), QStringLiteral("Bytes 1 to 65,536 of 150,000 bytes"));
    EXPECT_FALSE(Viewer->PrevBytesBtn->isEnabled());
    EXPECT_FALSE(Viewer->BytesMemo->toPlainText().contains(QStringLiteral("more bytes")));
    const struct {
        QAbstractButton* Button;
        QString Label;
        QString FirstLine;
    } steps[] = {
        {Viewer->NextBytesBtn, "Bytes 65,537 to 131,072 of 150,000 bytes", "       65536  78 78"},
        {Viewer->NextBytesBtn, "Bytes 131,073 to 150,000 of 150,000 bytes", "      131072  78 78"},
        {Viewer->PrevBytesBtn, "Bytes 65,537 to 131,072 of 150,000 bytes", "       65536  78 78"},
    };
    for (const auto& step : steps) {
        QTest::mouseClick(step.Button, Qt::LeftButton);
        EXPECT_EQ(Viewer->BytePageLabel->text(), step.Label);
        EXPECT_TRUE(Viewer->BytesMemo->document()->findBlockByNumber(1).text().startsWith(step.FirstLine))
            << Viewer->BytesMemo->document()->findBlockByNumber(1).text().toStdString();
    }
    QTest::mouseClick(Viewer->NextBytesBtn, Qt::LeftButton);
    EXPECT_FALSE(Viewer->NextBytesBtn->isEnabled());
    EXPECT_TRUE(Viewer->PrevBytesBtn->isEnabled());
    // The last page ends with the row's last byte.
    EXPECT_TRUE(Viewer->BytesMemo->toPlainText().trimmed().endsWith(QStringLiteral("xxxxxxxxxxxxxxxx")));
    EXPECT_TRUE(Viewer->BytesMemo->toPlainText().contains(QStringLiteral("      149984  ")));

    QTest::mouseClick(Viewer->PrevBytesBtn, Qt::LeftButton);
    QTest::mouseClick(Viewer->PrevBytesBtn, Qt::LeftButton);
    Find(QStringLiteral("NEEDLE"), 1, Viewer->FindNextBtn);
    EXPECT_EQ(Viewer->BytePageLabel->text(), QStringLiteral("Bytes 131,073 to 150,000 of 150,000 bytes"));
    EXPECT_EQ(Viewer->BytesMemo->textCursor().selectedText(), QStringLiteral("4e 45 45 44 4c 45"));
}

// Ctrl+F to the find field, Enter finds, F3 the next, Shift+F3 the one
// before; Ctrl+G to go to; Tab walks the controls in their order.
TEST_F(ViewerFormTest, KeyboardRoute)
{
    Open();
    Viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Viewer));
    Viewer->RowsView->setFocus();

    QTest::keyClick(Viewer, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), Viewer->FindEdit);
    QTest::keyClicks(Viewer->FindEdit, QStringLiteral("6c"));
    QTest::keyClick(Viewer->FindEdit, Qt::Key_Return);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Searching(); }));
    EXPECT_TRUE(Viewer->StatusLabel->text().endsWith(QStringLiteral("Found at offset 2")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Searching(); }));
    EXPECT_TRUE(Viewer->StatusLabel->text().endsWith(QStringLiteral("Found at offset 3")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Searching(); }));
    EXPECT_TRUE(Viewer->StatusLabel->text().endsWith(QStringLiteral("Found at offset 9")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Searching(); }));
    EXPECT_TRUE(Viewer->StatusLabel->text().endsWith(QStringLiteral("Found at offset 3")));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), Viewer->GoToEdit);
    QTest::keyClicks(Viewer->GoToEdit, QStringLiteral("@40"));
    QTest::keyClick(Viewer->GoToEdit, Qt::Key_Return);
    EXPECT_EQ(Viewer->SelectedRow(), 3);
    EXPECT_EQ(QApplication::focusWidget(), Viewer->RowsView);

    // Up and down in the table move the selection, and the pane follows.
    QTest::keyClick(Viewer->RowsView, Qt::Key_Up);
    EXPECT_EQ(Viewer->SelectedRow(), 2);
    EXPECT_TRUE(Viewer->BytesMemo->toPlainText().contains(QStringLiteral("offset 16")));

    // Alt+T to the time choice (also from a text field), then Tab through
    // every control in order.
    Viewer->FindEdit->setFocus();
    QTest::keyClick(Viewer, Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), Viewer->TimeCombo);
    const QWidget* order[] = {Viewer->GapSpin,       Viewer->GoToEdit,    Viewer->GoToBtn,     Viewer->FindEdit,
                              Viewer->FindKindCombo, Viewer->FindCaseBox, Viewer->FindNextBtn, Viewer->FindPrevBtn,
                              Viewer->FrameCombo,    Viewer->CheckCombo,  Viewer->DecodeCombo, Viewer->RowsView,
                              Viewer->BytesMemo,     Viewer->OpenBtn,     Viewer->RecentBtn,   Viewer->FollowBox,
                              Viewer->TimeCombo};
    for (const QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // The spin box's focus sits in its line edit.
        if (focus && focus->parentWidget() == Viewer->GapSpin) focus = Viewer->GapSpin;
        EXPECT_EQ(focus, next) << (focus ? focus->metaObject()->className() : "none");
    }
}

TEST_F(ViewerFormTest, EveryControlHasAnAccessibleName)
{
    Open();
    const auto name = [](QWidget* w) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        return iface ? iface->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(name(Viewer), QStringLiteral("Recording viewer"));
    EXPECT_EQ(name(Viewer->FindEdit), QStringLiteral("Find bytes"));
    EXPECT_EQ(name(Viewer->RowsView), QStringLiteral("Chunks"));
    EXPECT_EQ(name(Viewer->GapSpin), QStringLiteral("Gap in milliseconds"));
    int checked = 0;
    for (QWidget* w : Viewer->findChildren<QWidget*>()) {
        if (!(qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)
              || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QAbstractSpinBox*>(w)
              || qobject_cast<QAbstractItemView*>(w) || qobject_cast<QProgressBar*>(w)))
            continue;
        if (w->parentWidget()
            && (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QAbstractSpinBox*>(w->parentWidget())))
            continue;  // the parts of a combo or spin box
        if (!w->isVisibleTo(Viewer)) continue;
        ++checked;
        EXPECT_FALSE(name(w).trimmed().isEmpty()) << w->metaObject()->className();
    }
    EXPECT_GE(checked, 14);
}

// At twice the size every control still shows its whole text.
TEST_F(ViewerFormTest, ControlsFitTheirTextsWhenTheFontIsTwiceAsLarge)
{
    Open();
    QFont large = Viewer->font();
    large.setPixelSize(large.pixelSize() * 2);
    Viewer->setFont(large);
    Viewer->resize(Viewer->sizeHint().expandedTo(QSize(1560, 960)));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Viewer->GoToBtn->width() >= Viewer->GoToBtn->sizeHint().width(); }));
    for (QAbstractButton* button : Viewer->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(Viewer) || button->text().isEmpty()) continue;
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text().remove(QLatin1Char('&'))))
            << button->text().toStdString();
    }
    for (QLabel* label : Viewer->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(Viewer) || label == Viewer->StatusLabel) continue;
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text().remove(QLatin1Char('&'))))
            << label->text().toStdString();
    }
}

TEST_F(ViewerFormTest, AFileWithoutTimingShowsLinesOfSixteenBytes)
{
    std::remove((Path + ".timing").c_str());
    Open();
    EXPECT_EQ(Viewer->Model->rowCount(), 3);
    EXPECT_EQ(Column(TRowsModel::OffsetColumn), (QStringList{"0", "16", "32"}));
    EXPECT_EQ(Cell(0, TRowsModel::TimeColumn), QString());
    EXPECT_TRUE(Viewer->StatusLabel->text().contains(QStringLiteral("Timing file missing: ")
                                                     + QString::fromStdString(Path) + QStringLiteral(".timing")));
    Viewer->GoToEdit->setText(QStringLiteral("1.5"));
    QTest::mouseClick(Viewer->GoToBtn, Qt::LeftButton);
    EXPECT_TRUE(Viewer->StatusLabel->text().contains(QStringLiteral("the times are unknown")));
    Viewer->GoToEdit->setText(QStringLiteral("@33"));
    QTest::mouseClick(Viewer->GoToBtn, Qt::LeftButton);
    EXPECT_EQ(Viewer->SelectedRow(), 2);
}

}  // namespace
