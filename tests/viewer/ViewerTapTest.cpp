// The viewer on a tap recording (both sides of a conversation: NAME.host,
// NAME.device and one timing file, version 2), written by the test with the
// tap's own timing writer: opened by any of its files, the rows in arrival
// order with their streams, tints, bytes and turn-arounds, the stream filter
// from the keyboard, find and go to across the streams, following both
// directions while the recording grows, and the filter's controls at twice
// the font. A one-port recording keeps its columns as they were.

#include "viewer/ViewerForm.h"

#include "recordings/Checks.h"
#include "recordings/RecordTimes.h"
#include "recordings/TapTiming.h"
#include "tests/rtl/TempFolder.h"
#include "tests/support/GuiTest.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TTapPiece {
    size_t Stream;
    std::string Bytes;
    int64_t Micros;
};

// A tap recording being written: each piece's bytes into its stream's file
// first, then its timing line, as the tap does.
class TTapRecordingFile {
public:
    TTapRecordingFile(std::string name, const std::vector<std::string>& streams)
        : FName(std::move(name)),
          FWriter(FName)
    {
        for (const std::string& stream : streams) {
            FStreams.push_back(stream);
            FWriter.AddStream(stream, "/dev/pts/" + stream, TPortSettings{});
            WriteText(FName + "." + stream, "");
        }
    }
    void Add(const std::vector<TTapPiece>& pieces)
    {
        for (const TTapPiece& piece : pieces) {
            std::ofstream out(FName + "." + FStreams[piece.Stream], std::ios::binary | std::ios::app);
            out << piece.Bytes;
            out.close();
            FWriter.Add(piece.Stream, static_cast<int64_t>(piece.Bytes.size()), 1'000'000'000 + piece.Micros * 1000);
        }
        FWriter.Flush();
    }

private:
    std::string FName;
    std::vector<std::string> FStreams;
    TTapTimingWriter FWriter;
};

// Two requests and their responses: the device answers 10 ms and 12 ms after.
const std::vector<TTapPiece> Conversation = {
    {0, "REQ1", 0},
    {1, "RSP1", 10000},
    {0, "REQ2", 100000},
    {1, "RSP22", 112000},
};

std::string TapModbusFrame(std::string frame)
{
    const uint16_t crc =
        CheckValue(TCheckKind::Crc16Modbus, reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    frame += static_cast<char>(crc & 0xFF);
    frame += static_cast<char>(crc >> 8);
    return frame;
}

class ViewerTapTest : public TGuiTest {
protected:
    void TearDown() override
    {
        delete Viewer;
        TGuiTest::TearDown();
    }

    void OpenViewer(const std::string& path)
    {
        delete Viewer;
        Viewer = new TViewerForm(QString::fromStdString(path));
        Viewer->setAttribute(Qt::WA_DeleteOnClose, false);
        Viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Viewer));
        ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Index().Indexing(); }));
    }
    QString Cell(int row, int column) const { return Viewer->Model->index(row, column).data().toString(); }
    QStringList Column(int column) const
    {
        QStringList cells;
        for (int row = 0; row < Viewer->Model->rowCount(); ++row) cells << Cell(row, column);
        return cells;
    }
    QStringList StreamItems() const
    {
        QStringList items;
        for (int i = 0; i < Viewer->StreamCombo->count(); ++i) items << Viewer->StreamCombo->itemText(i);
        return items;
    }
    static QString Seconds(int64_t micros) { return QString::fromStdString(SecondsText(micros)); }

    TTempFolder Folder;
    std::string Name = Folder.File("talk");
    TViewerForm* Viewer = nullptr;
};

TEST_F(ViewerTapTest, OpensByAnyOfItsFilesWithEveryRowsStreamBytesAndTurnAround)
{
    TTapRecordingFile tap(Name, {"host", "device"});
    tap.Add(Conversation);
    for (const std::string& opened : {Name + ".timing", Name, Name + ".device", Name + ".host"}) {
        SCOPED_TRACE(opened);
        OpenViewer(opened);
        EXPECT_EQ(Viewer->FileName().toStdString(), Name + ".timing");
        EXPECT_TRUE(Viewer->Index().Tap());
        ASSERT_EQ(Viewer->Model->rowCount(), 4);
        EXPECT_EQ(Column(TRowsModel::StreamColumn), (QStringList{"host", "device", "host", "device"}));
        EXPECT_EQ(Column(TRowsModel::TimeColumn),
                  (QStringList{Seconds(0), Seconds(10000), Seconds(100000), Seconds(112000)}));
        EXPECT_EQ(Column(TRowsModel::OffsetColumn), (QStringList{"0", "0", "4", "4"}));
        EXPECT_EQ(Column(TRowsModel::TextColumn), (QStringList{"REQ1", "RSP1", "REQ2", "RSP22"}));
        // From the end of a row of one side to the start of the next of the other.
        EXPECT_EQ(Column(TRowsModel::TurnColumn), (QStringList{"", Seconds(10000), Seconds(90000), Seconds(12000)}));
        // The stream first, the turn-around after the delta; a tint per stream.
        const QHeaderView* header = Viewer->RowsView->horizontalHeader();
        EXPECT_FALSE(Viewer->RowsView->isColumnHidden(TRowsModel::StreamColumn));
        EXPECT_FALSE(Viewer->RowsView->isColumnHidden(TRowsModel::TurnColumn));
        EXPECT_EQ(header->visualIndex(TRowsModel::StreamColumn), 0);
        EXPECT_EQ(header->visualIndex(TRowsModel::TurnColumn), header->visualIndex(TRowsModel::DeltaColumn) + 1);
        const auto tint = [&](int row) {
            return Viewer->Model->index(row, TRowsModel::HexColumn).data(Qt::BackgroundRole).value<QColor>();
        };
        EXPECT_EQ(tint(0), tint(2));
        EXPECT_EQ(tint(1), tint(3));
        EXPECT_NE(tint(0), tint(1));
        EXPECT_TRUE(tint(0).isValid());
        EXPECT_TRUE(Viewer->StreamCombo->isVisible());
        EXPECT_EQ(StreamItems(), (QStringList{"All", "host", "device"}));
        EXPECT_EQ(Viewer->StreamCombo->accessibleName(), QStringLiteral("Stream shown"));
        EXPECT_TRUE(
            Viewer->StatusLabel->text().startsWith(QStringLiteral("4 chunks of 2 streams (host, device), 17 bytes")))
            << Viewer->StatusLabel->text().toStdString();

        // The pane reads the row's bytes from its stream's file.
        Viewer->RowsView->setFocus();
        Viewer->RowsView->selectRow(3);
        const QString pane = Viewer->BytesMemo->toPlainText();
        EXPECT_TRUE(
            pane.startsWith(QStringLiteral("Stream device: Time %1, offset 4, 5 bytes, %2 s after the other side")
                                .arg(Seconds(112000), Seconds(12000))))
            << pane.toStdString();
        EXPECT_TRUE(pane.contains(QStringLiteral("RSP22"))) << pane.toStdString();
    }
}

TEST_F(ViewerTapTest, ARecordingOfOnePortKeepsItsColumnsAndHasNoStreamFilter)
{
    WriteText(Name + ".bin", "abcdef");
    WriteText(Name + ".bin.timing",
              "# wirescribe timing 1\nsegment start=2026-12-16T06:30:00.123Z offset=0\n0 3 0\n3 3 5000\n");
    OpenViewer(Name + ".bin");
    EXPECT_FALSE(Viewer->Index().Tap());
    ASSERT_EQ(Viewer->Model->rowCount(), 2);
    EXPECT_TRUE(Viewer->RowsView->isColumnHidden(TRowsModel::StreamColumn));
    EXPECT_TRUE(Viewer->RowsView->isColumnHidden(TRowsModel::TurnColumn));
    EXPECT_FALSE(Viewer->StreamCombo->isVisible());
    EXPECT_FALSE(Viewer->StreamLabel->isVisible());
    EXPECT_FALSE(Viewer->Model->index(0, TRowsModel::HexColumn).data(Qt::BackgroundRole).isValid());
    // The columns shown, in their order, as they were.
    QStringList shown;
    const QHeaderView* header = Viewer->RowsView->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual)
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            shown << Viewer->Model->headerData(header->logicalIndex(visual), Qt::Horizontal).toString();
    EXPECT_EQ(shown, (QStringList{"Time (s)", "Delta (s)", "Offset", "Length", "Hex", "Text"}));
}

TEST_F(ViewerTapTest, FiltersByStreamFromTheKeyboardAndFindsAcrossTheStreams)
{
    TTapRecordingFile tap(Name, {"host", "device"});
    tap.Add(Conversation);
    OpenViewer(Name + ".timing");

    // Find across the streams: the first match in the rows' order, then the next.
    Viewer->FindEdit->setText(QStringLiteral("RSP"));
    Viewer->FindKindCombo->setCurrentIndex(1);
    QTest::keyClick(Viewer->FindEdit, Qt::Key_Return);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Searching(); }));
    EXPECT_EQ(Viewer->SelectedRow(), 1);
    EXPECT_TRUE(Viewer->StatusLabel->text().contains(QStringLiteral("Found at offset 0 of stream device")))
        << Viewer->StatusLabel->text().toStdString();
    QTest::keyClick(Viewer, Qt::Key_F3);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Searching(); }));
    EXPECT_EQ(Viewer->SelectedRow(), 3);
    // Backward from the last response: the host's bytes before it.
    Viewer->FindEdit->setText(QStringLiteral("REQ"));
    QTest::keyClick(Viewer, Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Searching(); }));
    EXPECT_EQ(Viewer->SelectedRow(), 2);

    // The filter, reached by Tab from Go, moved by the arrow keys.
    Viewer->GoToBtn->setFocus();
    QTest::keyClick(Viewer->GoToBtn, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Viewer->StreamCombo);
    QTest::keyClick(Viewer->StreamCombo, Qt::Key_Down);
    EXPECT_EQ(Viewer->StreamCombo->currentText(), QStringLiteral("host"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Index().Indexing(); }));
    EXPECT_EQ(Viewer->Index().OnlyStream(), "host");
    EXPECT_EQ(Column(TRowsModel::TextColumn), (QStringList{"REQ1", "REQ2"}));
    EXPECT_EQ(Column(TRowsModel::DeltaColumn), (QStringList{Seconds(0), Seconds(100000)}));
    EXPECT_TRUE(Viewer->RowsView->isColumnHidden(TRowsModel::TurnColumn));
    // The row selected before stays selected.
    EXPECT_EQ(Viewer->SelectedRow(), 1);
    EXPECT_TRUE(Viewer->StatusLabel->text().startsWith(QStringLiteral("2 chunks of stream host")))
        << Viewer->StatusLabel->text().toStdString();
    // Find within the stream shown: the responses are not in it.
    Viewer->FindEdit->setText(QStringLiteral("RSP"));
    Viewer->RowsView->selectRow(0);
    QTest::keyClick(Viewer, Qt::Key_F3);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Searching(); }));
    EXPECT_TRUE(Viewer->StatusLabel->text().contains(QStringLiteral("Not found after this point")))
        << Viewer->StatusLabel->text().toStdString();
    QTest::keyClick(Viewer->StreamCombo, Qt::Key_Down);
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return !Viewer->Index().Indexing() && Viewer->Index().OnlyStream() == "device"; }));
    EXPECT_EQ(Column(TRowsModel::TextColumn), (QStringList{"RSP1", "RSP22"}));

    // Back to all; go to a time on the one clock, and an offset of the selected row's stream.
    Viewer->StreamCombo->setCurrentIndex(0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Index().Indexing() && Viewer->Model->rowCount() == 4; }));
    Viewer->GoToEdit->setText(QStringLiteral("0.1"));
    QTest::keyClick(Viewer->GoToEdit, Qt::Key_Return);
    EXPECT_EQ(Viewer->SelectedRow(), 2);
    Viewer->GoToEdit->setText(QStringLiteral("@0"));
    QTest::keyClick(Viewer->GoToEdit, Qt::Key_Return);
    EXPECT_EQ(Viewer->SelectedRow(), 0);  // the host's byte 0
    Viewer->RowsView->selectRow(1);
    Viewer->GoToEdit->setText(QStringLiteral("@4"));
    QTest::keyClick(Viewer->GoToEdit, Qt::Key_Return);
    EXPECT_EQ(Viewer->SelectedRow(), 3);  // the device's byte 4
}

TEST_F(ViewerTapTest, FollowsBothDirectionsWhileTheTapRecords)
{
    TTapRecordingFile tap(Name, {"host", "device"});
    tap.Add({Conversation[0]});
    OpenViewer(Name + ".timing");
    ASSERT_EQ(Viewer->Model->rowCount(), 1);
    Viewer->SetFollowing(true);
    EXPECT_EQ(StreamItems(), (QStringList{"All", "host"}));
    // The device's first bytes: a new stream and its rows as they come.
    tap.Add({Conversation[1]});
    ASSERT_TRUE(ProcessEventsUntil([&] { return Viewer->Model->rowCount() == 2; }));
    EXPECT_EQ(StreamItems(), (QStringList{"All", "host", "device"}));
    EXPECT_EQ(Viewer->SelectedRow(), 1);
    EXPECT_TRUE(Viewer->BytesMemo->toPlainText().contains(QStringLiteral("RSP1")));
    std::vector<TTapPiece> more;
    for (int i = 0; i < 40; ++i)
        more.push_back({static_cast<size_t>(i % 2), (i % 2 ? "R" : "Q") + std::to_string(i), 200000 + i * 5000});
    for (const TTapPiece& piece : more) {
        tap.Add({piece});
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return Viewer->Model->rowCount() == 42 && Viewer->SelectedRow() == 41; }));
    EXPECT_TRUE(Viewer->Following());
    EXPECT_EQ(Cell(41, TRowsModel::StreamColumn), QStringLiteral("device"));
    EXPECT_EQ(Cell(41, TRowsModel::TextColumn), QStringLiteral("R39"));
    EXPECT_EQ(Cell(41, TRowsModel::TurnColumn), Seconds(5000));
    EXPECT_TRUE(Viewer->Index().Note().empty()) << Viewer->Index().Note();
    EXPECT_TRUE(Viewer->BytesMemo->toPlainText().contains(QStringLiteral("R39")));
}

TEST_F(ViewerTapTest, TheStreamFilterAtTwiceTheFontShowsItsWholeText)
{
    TTapRecordingFile tap(Name, {"host", "device"});
    tap.Add(Conversation);
    Viewer = new TViewerForm(QString::fromStdString(Name));
    Viewer->setAttribute(Qt::WA_DeleteOnClose, false);
    QFont large = Viewer->font();
    large.setPixelSize(large.pixelSize() * 2);
    Viewer->setFont(large);
    Viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Viewer));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Index().Indexing(); }));
    QCoreApplication::processEvents();
    const QRect inside = Viewer->rect();
    for (QWidget* w : {static_cast<QWidget*>(Viewer->StreamLabel), static_cast<QWidget*>(Viewer->StreamCombo)}) {
        ASSERT_TRUE(w->isVisible());
        EXPECT_TRUE(inside.contains(QRect(w->mapTo(Viewer, QPoint(0, 0)), w->size())));
    }
    EXPECT_GE(Viewer->StreamLabel->width(),
              Viewer->StreamLabel->fontMetrics().horizontalAdvance(QStringLiteral("Stream:")));
    EXPECT_GE(Viewer->StreamCombo->width(),
              Viewer->StreamCombo->fontMetrics().horizontalAdvance(QStringLiteral("device")));
    // The stream column holds its longest name whole.
    EXPECT_GE(Viewer->RowsView->columnWidth(TRowsModel::StreamColumn),
              Viewer->RowsView->fontMetrics().horizontalAdvance(QStringLiteral("device")));
}

// Frames cut per stream by a gap of 5 ms: each request and response whole
// though it came in two chunks, in the order they began, with their streams,
// turn-arounds, checks and what they answer; more as the tap goes on.
TEST_F(ViewerTapTest, FramesPerStreamWithTheirTurnAroundsAndWhatTheyAnswer)
{
    const std::string request = TapModbusFrame(std::string("\x01\x03\x00\x64\x00\x02", 6));
    const std::string response = TapModbusFrame(std::string("\x01\x03\x04\x00\x0a\x01\x00", 7));
    const auto transaction = [&](int64_t at) {
        return std::vector<TTapPiece>{
            {0, request.substr(0, 3), at},
            {0, request.substr(3), at + 2000},
            {1, response.substr(0, 4), at + 10000},
            {1, response.substr(4), at + 12000 + at / 100},
        };
    };
    TTapRecordingFile tap(Name, {"host", "device"});
    tap.Add(transaction(0));
    tap.Add(transaction(100000));
    OpenViewer(Name + ".timing");
    ASSERT_EQ(Viewer->Model->rowCount(), 8);
    Viewer->FrameCombo->lineEdit()->setText(QStringLiteral("gap:5"));
    QTest::keyClick(Viewer->FrameCombo->lineEdit(), Qt::Key_Return);
    Viewer->CheckCombo->setCurrentIndex(Viewer->CheckCombo->findText(QStringLiteral("crc16-modbus")));
    Viewer->DecodeCombo->setCurrentIndex(1);
    ASSERT_NE(Viewer->Framing(), nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Framing()->Indexing(); }));
    ASSERT_EQ(Viewer->FramesModel->rowCount(), 4) << Viewer->Framing()->Note();
    const auto frameColumn = [&](int column) {
        QStringList cells;
        for (int row = 0; row < Viewer->FramesModel->rowCount(); ++row)
            cells << Viewer->FramesModel->index(row, column).data().toString();
        return cells;
    };
    EXPECT_EQ(frameColumn(TFramesModel::StreamColumn), (QStringList{"host", "device", "host", "device"}));
    EXPECT_EQ(frameColumn(TFramesModel::LengthColumn), (QStringList{"8", "9", "8", "9"}));
    EXPECT_EQ(frameColumn(TFramesModel::OffsetColumn), (QStringList{"0", "0", "8", "9"}));
    // From a frame's last chunk to the other side's next frame.
    EXPECT_EQ(frameColumn(TFramesModel::TurnColumn), (QStringList{"", Seconds(8000), Seconds(88000), Seconds(8000)}));
    for (const QString& check : frameColumn(TFramesModel::CheckColumn))
        EXPECT_TRUE(check.startsWith(QStringLiteral("good"))) << check.toStdString();
    EXPECT_EQ(Viewer->Framing()->BadFrames(), 0);
    EXPECT_TRUE(frameColumn(TFramesModel::SummaryColumn)[1].contains(QStringLiteral("(answers frame 1)")))
        << frameColumn(TFramesModel::SummaryColumn)[1].toStdString();
    EXPECT_TRUE(frameColumn(TFramesModel::SummaryColumn)[3].contains(QStringLiteral("(answers frame 3)")));
    EXPECT_FALSE(Viewer->FramesView->isColumnHidden(TFramesModel::StreamColumn));
    EXPECT_FALSE(Viewer->FramesView->isColumnHidden(TFramesModel::TurnColumn));
    EXPECT_NE(Viewer->FramesModel->index(0, TFramesModel::SummaryColumn).data(Qt::BackgroundRole).value<QColor>(),
              Viewer->FramesModel->index(1, TFramesModel::SummaryColumn).data(Qt::BackgroundRole).value<QColor>());

    // A frame selected: its stream's row and bytes.
    Viewer->FramesView->setFocus();
    Viewer->FramesView->selectRow(3);
    EXPECT_EQ(Viewer->SelectedRow(), 6);
    EXPECT_TRUE(Viewer->StatusLabel->text().contains(QStringLiteral("Frame 4 of stream device")))
        << Viewer->StatusLabel->text().toStdString();
    EXPECT_TRUE(Viewer->BytesMemo->toPlainText().startsWith(QStringLiteral("Stream device:")));

    // The tap goes on: the next transaction's frames come while following.
    Viewer->SetFollowing(true);
    tap.Add(transaction(200000));
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return Viewer->FramesModel->rowCount() == 6 && !Viewer->Framing()->Indexing(); }));
    EXPECT_EQ(frameColumn(TFramesModel::StreamColumn).mid(4), (QStringList{"host", "device"}));
    EXPECT_EQ(frameColumn(TFramesModel::TurnColumn).mid(4), (QStringList{Seconds(87000), Seconds(8000)}));
}

}  // namespace
