// The viewer's frames: a framing rule, a check and Modbus RTU decoding
// chosen from the keyboard, the frame table with its verdicts, decoded
// summaries and bad frames marked, the next bad frame by its button and by
// F4, a frame's bytes marked in the pane, a rule the window cannot take, and
// a recording framed a step at a time while the window goes on.

#include "viewer/ViewerForm.h"

#include "recordings/Checks.h"
#include "tests/rtl/TempFolder.h"
#include "tests/support/GuiTest.h"

#include <QLineEdit>
#include <QTest>

#include <fstream>
#include <string>

namespace {

std::string FramesWithCrc(std::string frame, bool good)
{
    uint16_t crc = CheckValue(TCheckKind::Crc16Modbus, reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    if (!good) crc ^= 0x5A5A;
    frame += static_cast<char>(crc & 0xFF);
    frame += static_cast<char>(crc >> 8);
    return frame;
}

class ViewerFramesTest : public TGuiTest {
protected:
    void TearDown() override
    {
        delete Viewer;
        TGuiTest::TearDown();
    }

    void OpenViewer(const std::string& record, const std::string& timing)
    {
        WriteText(Path, record);
        WriteText(Path + ".timing", timing);
        Viewer = new TViewerForm(QString::fromStdString(Path));
        Viewer->setAttribute(Qt::WA_DeleteOnClose, false);
        Viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Viewer));
        ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Index().Indexing(); }));
    }

    // The rule typed into its field (reached by Alt+M) and Enter.
    void TypeRule(const QString& rule)
    {
        QTest::keyClick(Viewer, Qt::Key_M, Qt::AltModifier);
        const QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus == Viewer->FrameCombo || focus == Viewer->FrameCombo->lineEdit());
        Viewer->FrameCombo->lineEdit()->selectAll();
        QTest::keyClicks(Viewer->FrameCombo->lineEdit(), rule);
        QTest::keyClick(Viewer->FrameCombo->lineEdit(), Qt::Key_Return);
    }

    QString FrameCell(int row, int column) const { return Viewer->FramesModel->index(row, column).data().toString(); }

    TTempFolder Folder;
    std::string Path = Folder.File("modbus.bin");
    TViewerForm* Viewer = nullptr;
};

TEST_F(ViewerFramesTest, ModbusFramesWithTheirVerdictsAndTheNextBadFrame)
{
    struct {
        std::string Bytes;
        bool Good;
    } const sent[] = {
        {std::string("\x01\x03\x00\x64\x00\x02", 6), true},
        {std::string("\x01\x03\x04\x00\x0a\x01\x00", 7), true},
        {std::string("\x01\x06\x00\x01\x00\x03", 6), false},
        {std::string("\x01\x06\x00\x01\x00\x03", 6), true},
        {std::string("\x01\x83\x02", 3), false},
    };
    // 9600 bit/s: 3.5 characters are about 3.6 ms. The second frame comes
    // in two chunks 1 ms apart.
    std::string record;
    std::string timing = "# wirescribe timing 1\nsegment start=2026-12-16T06:30:00Z line=9600,8,N,1 offset=0\n";
    int64_t micros = 0;
    for (const auto& frame : sent) {
        const std::string wire = FramesWithCrc(frame.Bytes, frame.Good);
        if (record.size() == 8) {
            timing += "8 4 " + std::to_string(micros) + "\n12 " + std::to_string(wire.size() - 4) + " "
                      + std::to_string(micros + 1000) + "\n";
        } else {
            timing +=
                std::to_string(record.size()) + " " + std::to_string(wire.size()) + " " + std::to_string(micros) + "\n";
        }
        record += wire;
        micros += 50000;
    }
    OpenViewer(record, timing);
    EXPECT_FALSE(Viewer->FramesPanel->isVisible());

    // The check and the decoding from the keyboard, then the rule.
    QTest::keyClick(Viewer, Qt::Key_K, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), Viewer->CheckCombo);
    QTest::keyClick(Viewer->CheckCombo, Qt::Key_Down);
    EXPECT_EQ(Viewer->CheckCombo->currentText(), QStringLiteral("crc16-modbus"));
    QTest::keyClick(Viewer, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), Viewer->DecodeCombo);
    QTest::keyClick(Viewer->DecodeCombo, Qt::Key_Down);
    TypeRule(QStringLiteral("gap:3.5c"));
    ASSERT_NE(Viewer->Framing(), nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Framing()->Indexing(); }));
    EXPECT_TRUE(Viewer->FramesPanel->isVisible());

    ASSERT_EQ(Viewer->FramesModel->rowCount(), 5);
    EXPECT_EQ(Viewer->Model->rowCount(), 6);  // the chunks
    EXPECT_EQ(FrameCell(1, TFramesModel::OffsetColumn), QStringLiteral("8"));
    EXPECT_EQ(FrameCell(1, TFramesModel::LengthColumn), QStringLiteral("9"));
    EXPECT_EQ(FrameCell(1, TFramesModel::TimeColumn), QStringLiteral("0.050000"));
    EXPECT_EQ(FrameCell(0, TFramesModel::SummaryColumn),
              QStringLiteral("read holding registers 3: unit 1, from 100, 2 registers"));
    EXPECT_EQ(FrameCell(1, TFramesModel::SummaryColumn),
              QStringLiteral(
                  "response to read holding registers 3: unit 1, 2 registers: 10 256 (from 100) (answers frame 1)"));
    const bool bad[] = {false, false, true, false, true};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Viewer->FramesModel->index(i, 0).data(TFramesModel::BadRole).toBool(), bad[i]);
        EXPECT_EQ(FrameCell(i, TFramesModel::CheckColumn).startsWith(bad[i] ? "bad (found " : "good "), true)
            << FrameCell(i, TFramesModel::CheckColumn).toStdString();
        EXPECT_EQ(FrameCell(i, TFramesModel::NumberColumn).endsWith(QStringLiteral(" !")), bad[i]);
    }
    EXPECT_TRUE(Viewer->FramesLabel->text().startsWith(QStringLiteral("5 frames by gap:3.5c, 2 bad")))
        << Viewer->FramesLabel->text().toStdString();

    // The button, then F4: the bad frames in turn, their bytes marked in
    // the pane beside their chunk; then no more.
    QTest::mouseClick(Viewer->NextBadBtn, Qt::LeftButton);
    EXPECT_EQ(Viewer->SelectedFrame(), 2);
    EXPECT_EQ(Viewer->SelectedRow(), 3);
    EXPECT_TRUE(Viewer->BytesMemo->textCursor().selectedText().startsWith(QStringLiteral("01 06 00 01 00 03")));
    EXPECT_TRUE(Viewer->StatusLabel->text().contains(QStringLiteral("Frame 3: write single register 6")))
        << Viewer->StatusLabel->text().toStdString();
    QTest::keyClick(Viewer->FramesView, Qt::Key_F4);
    EXPECT_EQ(Viewer->SelectedFrame(), 4);
    EXPECT_TRUE(Viewer->StatusLabel->text().contains(QStringLiteral("exception")))
        << Viewer->StatusLabel->text().toStdString();
    QTest::keyClick(Viewer->FramesView, Qt::Key_F4);
    EXPECT_EQ(Viewer->SelectedFrame(), 4);
    EXPECT_TRUE(Viewer->StatusLabel->text().endsWith(QStringLiteral("No bad frame after this one")))
        << Viewer->StatusLabel->text().toStdString();

    // Back to none: the panel goes.
    TypeRule(QStringLiteral("None"));
    EXPECT_EQ(Viewer->Framing(), nullptr);
    EXPECT_FALSE(Viewer->FramesPanel->isVisible());
}

TEST_F(ViewerFramesTest, ARuleItCannotTakeIsSaidAndShowsNoFrames)
{
    OpenViewer("abc", "# wirescribe timing 1\nsegment offset=0\n0 3 0\n");
    TypeRule(QStringLiteral("delim:zz"));
    EXPECT_EQ(Viewer->Framing(), nullptr);
    EXPECT_FALSE(Viewer->FramesPanel->isVisible());
    EXPECT_TRUE(Viewer->StatusLabel->text().contains(
        QStringLiteral("Frames by delim:zz: delim:HEX takes 1 to 16 bytes in hexadecimal")))
        << Viewer->StatusLabel->text().toStdString();
    TypeRule(QStringLiteral("len:1"));
    ASSERT_NE(Viewer->Framing(), nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Framing()->Indexing(); }));
    EXPECT_EQ(Viewer->FramesModel->rowCount(), 3);
    EXPECT_EQ(FrameCell(2, TFramesModel::SummaryColumn), QStringLiteral("63"));
    EXPECT_FALSE(Viewer->StatusLabel->text().contains(QStringLiteral("delim:zz")));
}

// Framing goes a step at a time: the window shows frames while there are
// more to come, and stays answering.
TEST_F(ViewerFramesTest, ALargeRecordingIsFramedAStepAtATime)
{
    std::string record;
    std::string timing = "# wirescribe timing 1\nsegment offset=0 line=115200,8,N,1\n";
    constexpr int Frames = 150000;
    for (int i = 0; i < Frames; ++i) {
        timing += std::to_string(4 * i) + " 4 " + std::to_string(10000 * static_cast<int64_t>(i)) + "\n";
        record += "\x01\x02\x03\x04";
    }
    ASSERT_GT(timing.size(), size_t{4 * TViewerForm::IndexStepBytes});
    OpenViewer(record, timing);
    TypeRule(QStringLiteral("gap:3.5c"));
    ASSERT_NE(Viewer->Framing(), nullptr);
    EXPECT_EQ(Viewer->FramesModel->rowCount(), 0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Viewer->FramesModel->rowCount() > 0; }));
    EXPECT_TRUE(Viewer->Framing()->Indexing());
    EXPECT_LT(Viewer->FramesModel->rowCount(), Frames);
    // The window answers meanwhile: the time mode changes at once.
    Viewer->TimeCombo->setCurrentIndex(2);
    EXPECT_EQ(Viewer->Model->TimeMode(), TTimeMode::Delta);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Viewer->Framing()->Indexing(); }, 60000));
    EXPECT_EQ(Viewer->FramesModel->rowCount(), Frames);
    EXPECT_EQ(FrameCell(Frames - 1, TFramesModel::OffsetColumn), QString::number(4 * (Frames - 1)));
}

}  // namespace
