// The viewer as a file tool of its own: Open..., the recent files kept in
// [Viewer], a file dropped on it, the program's command line, the keys that
// close it, the place and size it opens at and keeps, and how a file
// without times is shown.

#include "viewer/ViewerForm.h"

#include "app/Program.h"
#include "settings/ViewerOptions.h"
#include "tests/rtl/TempFolder.h"
#include "viewer/RecordingParts.h"
#include "tests/support/GuiTest.h"

#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include <memory>
#include <string>

namespace {

const std::string FileToolTiming = "# wirescribe timing 1\n"
                                   "segment start=2026-12-16T06:30:00.000Z line=115200,8,N,1 flow=none offset=0\n"
                                   "0 5 0\n";

class ViewerFileToolTest : public TGuiTest {
protected:
    void TearDown() override
    {
        Viewers.clear();
        TGuiTest::TearDown();
    }

    QString File(const std::string& name, const std::string& bytes, bool timed = true)
    {
        const std::string path = Folder.File(name);
        WriteText(path, bytes);
        if (timed) WriteText(path + ".timing", FileToolTiming);
        return QDir::toNativeSeparators(QString::fromStdString(path));
    }

    TViewerForm* Open(const QString& fileName, QWidget* owner = nullptr)
    {
        auto* viewer = new TViewerForm(fileName, owner);
        viewer->setAttribute(Qt::WA_DeleteOnClose, false);
        Viewers.emplace_back(viewer);
        viewer->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(viewer));
        EXPECT_TRUE(ProcessEventsUntil([&] { return !viewer->Index().Indexing(); }));
        return viewer;
    }

    TTempFolder Folder;
    std::vector<std::unique_ptr<TViewerForm>> Viewers;
};

TEST_F(ViewerFileToolTest, OpenAndRecentFilesKeptInTheirOwnKeys)
{
    const QString first = File("first.bin", "AAAAA");
    const QString second = File("second.bin", "BBBBB");
    TViewerForm* viewer = Open(first);

    Ui.FileAnswers.push_back(second);
    QTest::mouseClick(viewer->OpenBtn, Qt::LeftButton);
    ASSERT_EQ(Ui.FileDialogs.size(), 1u);
    EXPECT_EQ(Ui.FileDialogs[0].Title, QStringLiteral("Open Recording"));
    EXPECT_TRUE(Ui.FileDialogs[0].FileMustExist);
    EXPECT_EQ(viewer->FileName(), second);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("second.bin - Wirescribe viewer"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !viewer->Index().Indexing(); }));
    EXPECT_EQ(viewer->Index().RecordLength(), 5);
    // A cancelled dialog keeps the file shown.
    Ui.FileAnswers.push_back(std::nullopt);
    QTest::keyClick(viewer, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(viewer->FileName(), second);

    // The latest first, each once.
    TViewerOptions options;
    LoadViewerOptions(options);
    EXPECT_EQ(options.Recent, (std::vector<std::string>{second.toStdString(), first.toStdString()}));
    EXPECT_TRUE(ReadIni().contains(QStringLiteral("[Viewer]")));
    EXPECT_TRUE(ReadIni().contains(QStringLiteral("Recent1=") + second));
    ASSERT_EQ(viewer->RecentMenu->actions().size(), 2);
    EXPECT_EQ(viewer->RecentMenu->actions()[1]->text(), first);
    viewer->RecentMenu->actions()[1]->trigger();
    EXPECT_EQ(viewer->FileName(), first);
    LoadViewerOptions(options);
    EXPECT_EQ(options.Recent.front(), first.toStdString());

    // A gone file in the list: said so, the shown file stays.
    QFile::remove(second);
    viewer->RecentMenu->actions()[1]->trigger();
    EXPECT_EQ(viewer->FileName(), first);
    EXPECT_TRUE(viewer->StatusLabel->text().contains(QStringLiteral("The file is gone: ") + second));
}

TEST_F(ViewerFileToolTest, RecentFilesReadWithTheRulesOfTheOtherKeys)
{
    // Keys in any case, empty and doubled values skipped, at most eight kept.
    WriteIni(QStringLiteral("[viewer]\nrecent1=/a\nRecent2=\nRecent3=/b\nRecent4=/a\nLeft=x\nWidth=$20\nHeight=-5\n"));
    TViewerOptions options;
    LoadViewerOptions(options);
    EXPECT_EQ(options.Recent, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(options.Left, 0);
    EXPECT_EQ(options.Width, 32);
    EXPECT_EQ(options.Height, 0);
    EXPECT_FALSE(options.HasPlace());
    for (int i = 0; i < 10; ++i) AddRecentFile("/f" + std::to_string(i));
    LoadViewerOptions(options);
    ASSERT_EQ(options.Recent.size(), static_cast<size_t>(MaxRecentFiles));
    EXPECT_EQ(options.Recent.front(), "/f9");
    EXPECT_EQ(options.Recent.back(), "/f2");
}

TEST_F(ViewerFileToolTest, AFileDroppedOnTheViewerOpensInIt)
{
    TViewerForm* viewer = Open(File("shown.bin", "12345"));
    const QString dropped = File("dropped.bin", "dropped bytes", false);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dropped)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer, &drop);
    EXPECT_EQ(viewer->FileName(), QDir::toNativeSeparators(dropped));
    ASSERT_TRUE(ProcessEventsUntil([&] { return viewer->Index().RecordLength() == 13; }));

    // Not a file: refused, with the reason.
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(QString::fromStdString(Folder.Path()))});
    QDragEnterEvent enterFolder(QPoint(10, 10), Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer, &enterFolder);
    QDropEvent dropFolder(QPointF(10, 10), Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer, &dropFolder);
    EXPECT_EQ(viewer->FileName(), QDir::toNativeSeparators(dropped));
    EXPECT_TRUE(viewer->StatusLabel->text().contains(QStringLiteral("Not a file")))
        << viewer->StatusLabel->text().toStdString();
    // Text is no file.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent enterText(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    enterText.ignore();
    QCoreApplication::sendEvent(viewer, &enterText);
    EXPECT_FALSE(enterText.isAccepted());
}

TEST_F(ViewerFileToolTest, EscapeAndCtrlWCloseIt)
{
    const QString file = File("keys.bin", "12345");
    for (const auto& keys : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL | Qt::Key_W)}) {
        TViewerForm* viewer = Open(file);
        viewer->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
        viewer->RowsView->setFocus();
        QTest::keyClick(viewer->RowsView, keys.key(), keys.keyboardModifiers());
        EXPECT_FALSE(viewer->isVisible());
    }
}

TEST_F(ViewerFileToolTest, ItKeepsItsPlaceAndSizeAndStaysOnTheScreen)
{
    const QString file = File("place.bin", "12345");
    TViewerForm* viewer = Open(file);
    const QRect avail = viewer->screen()->availableGeometry();
    EXPECT_TRUE(avail.contains(viewer->geometry())) << viewer->geometry().width() << "x" << viewer->geometry().height();
    const QRect place(avail.left() + 30, avail.top() + 40, 620, 400);
    viewer->setGeometry(place);
    QCoreApplication::processEvents();
    viewer->close();
    TViewerOptions options;
    LoadViewerOptions(options);
    EXPECT_EQ(QRect(options.Left, options.Top, options.Width, options.Height), viewer->geometry());

    TViewerForm* again = Open(file);
    EXPECT_EQ(again->geometry(), viewer->geometry());
    again->close();

    // A place off the screen (another monitor, gone) or larger than it: on it.
    WriteIni(QStringLiteral("[Viewer]\nLeft=-5000\nTop=90000\nWidth=20000\nHeight=300\n"));
    TViewerForm* moved = Open(file);
    EXPECT_TRUE(avail.contains(moved->geometry())) << moved->geometry().x() << "," << moved->geometry().y();
    EXPECT_EQ(moved->height(), 300);
}

// At the size it opens at: the time, hex and text columns whole in view.
TEST_F(ViewerFileToolTest, TimeHexAndTextColumnsInViewAtTheDefaultSize)
{
    TViewerForm* viewer = Open(File("columns.bin", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    const int width = viewer->RowsView->viewport()->width();
    for (int column : {TRowsModel::TimeColumn, TRowsModel::HexColumn, TRowsModel::TextColumn}) {
        SCOPED_TRACE(column);
        EXPECT_FALSE(viewer->RowsView->isColumnHidden(column));
        EXPECT_GE(viewer->RowsView->columnViewportPosition(column), 0);
        // The text column is the last: its 16 characters whole.
        const int right =
            column == TRowsModel::TextColumn
                ? viewer->RowsView->columnViewportPosition(column)
                      + viewer->RowsView->fontMetrics().horizontalAdvance(QString(16, QLatin1Char('W')))
                : viewer->RowsView->columnViewportPosition(column) + viewer->RowsView->columnWidth(column);
        EXPECT_LE(right, width);
    }
    // End goes to the last row; the time column stays in view.
    viewer->RowsView->setFocus();
    QTest::keyClick(viewer->RowsView, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(viewer->RowsView->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(viewer->SelectedRow(), viewer->Model->rowCount() - 1);
    QTest::keyClick(viewer->RowsView, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(viewer->SelectedRow(), 0);
    EXPECT_FALSE(viewer->Following());
}

// Beside its owner, not over it, when the screen has room for it there.
TEST_F(ViewerFileToolTest, ItOpensBesideTheWindowThatOpensIt)
{
    QWidget owner;
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    owner.setGeometry(avail.left(), avail.top(), 200, 200);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    TViewerForm* viewer = Open(File("beside.bin", "12345"), &owner);
    EXPECT_FALSE(viewer->frameGeometry().intersects(owner.frameGeometry()))
        << viewer->frameGeometry().x() << "," << viewer->frameGeometry().y();
    const QRect frame = viewer->frameGeometry();
    EXPECT_TRUE(avail.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                                       << " in " << avail.width() << "x" << avail.height();
    // Its keys work in an owned window too.
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
    QTest::keyClick(viewer, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), viewer->FindEdit);
    Viewers.clear();
}

TEST_F(ViewerFileToolTest, AFileWithoutTimesHasNoTimeColumnsAndNoTimeControls)
{
    TViewerForm* viewer = Open(File("untimed.bin", "12345", false));
    EXPECT_TRUE(viewer->RowsView->isColumnHidden(TRowsModel::TimeColumn));
    EXPECT_TRUE(viewer->RowsView->isColumnHidden(TRowsModel::DeltaColumn));
    EXPECT_FALSE(viewer->TimeCombo->isEnabled());
    EXPECT_FALSE(viewer->GapSpin->isEnabled());
    EXPECT_TRUE(viewer->StatusLabel->text().startsWith(QStringLiteral("1 line of 16 bytes, 5 bytes")))
        << viewer->StatusLabel->text().toStdString();
    // The same viewer on a file with times: both again.
    viewer->OpenFile(File("timed.bin", "12345"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !viewer->Index().Indexing(); }));
    EXPECT_FALSE(viewer->RowsView->isColumnHidden(TRowsModel::TimeColumn));
    EXPECT_FALSE(viewer->RowsView->isColumnHidden(TRowsModel::DeltaColumn));
    EXPECT_TRUE(viewer->TimeCombo->isEnabled());
    EXPECT_TRUE(viewer->GapSpin->isEnabled());
    EXPECT_TRUE(viewer->StatusLabel->text().startsWith(QStringLiteral("1 chunk, 5 bytes")))
        << viewer->StatusLabel->text().toStdString();
    // Delta mode: the delta in the time column, no second copy.
    viewer->TimeCombo->setCurrentIndex(2);
    EXPECT_TRUE(viewer->RowsView->isColumnHidden(TRowsModel::DeltaColumn));
    viewer->TimeCombo->setCurrentIndex(0);
    EXPECT_FALSE(viewer->RowsView->isColumnHidden(TRowsModel::DeltaColumn));
}

TEST(ViewerCountsTest, GroupedInTheUsersLocale)
{
    const QLocale before;
    const struct {
        QLocale::Language Language;
        int64_t Bytes;
        QString Text;
    } cases[] = {
        {QLocale::English, 1073741824, "1,073,741,824 bytes"},
        {QLocale::German, 1073741824, "1.073.741.824 bytes"},
        {QLocale::C, 1073741824, "1,073,741,824 bytes"},
        {QLocale::English, 1, "1 byte"},
        {QLocale::English, 0, "0 bytes"},
    };
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(c.Language));
        EXPECT_EQ(ByteCountText(c.Bytes), c.Text);
    }
    QLocale::setDefault(before);
}

TEST(ProgramArgumentsTest, FilesToViewOrAUsageError)
{
    const struct {
        QStringList Arguments;
        QStringList Files;
        bool Help;
        QString Error;
    } cases[] = {
        {{}, {}, false, {}},
        {{"cap.bin"}, {"cap.bin"}, false, {}},
        {{"--view", "cap.bin"}, {"cap.bin"}, false, {}},
        {{"a.bin", "b.bin"}, {"a.bin", "b.bin"}, false, {}},
        {{"--", "--view"}, {"--view"}, false, {}},
        {{"--view"}, {}, false, "wirescribe: --view needs a file"},
        {{"--colour"}, {}, false, "wirescribe: unknown option --colour"},
        {{"--help"}, {}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.join(QLatin1Char(' ')).toStdString());
        const TProgramArguments parsed = ParseProgramArguments(c.Arguments);
        EXPECT_EQ(parsed.ViewFiles, c.Files);
        EXPECT_EQ(parsed.Help, c.Help);
        EXPECT_EQ(parsed.Error, c.Error);
    }
}

}  // namespace

namespace {

// At twice the font it opens on the screen, its bars laid out so that
// every control shows its whole text and lies inside the window.
TEST_F(ViewerFileToolTest, AtTwiceTheFontOnTheScreenWithEveryTextWhole)
{
    auto* viewer = new TViewerForm(File("large.bin", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    viewer->setAttribute(Qt::WA_DeleteOnClose, false);
    Viewers.emplace_back(viewer);
    QFont large = viewer->font();
    large.setPixelSize(large.pixelSize() * 2);
    viewer->setFont(large);
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !viewer->Index().Indexing(); }));
    QCoreApplication::processEvents();
    const QRect avail = viewer->screen()->availableGeometry();
    const QRect frame = viewer->frameGeometry();
    EXPECT_TRUE(avail.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                       << frame.height();
    EXPECT_GE(viewer->RowsView->fontMetrics().height(), 2 * 11);
    const QRect inside = viewer->rect();
    int checked = 0;
    for (QWidget* w : viewer->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(viewer) || w->window() != viewer) continue;
        const QRect place(w->mapTo(viewer, QPoint(0, 0)), w->size());
        EXPECT_TRUE(inside.contains(place)) << w->metaObject()->className() << " " << w->accessibleName().toStdString();
        QString text;
        int room = w->width();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            // A check box's indicator takes part of its width.
            if (qobject_cast<QCheckBox*>(w))
                room = w->width()
                       - (w->sizeHint().width()
                          - w->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&'))));
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label != viewer->StatusLabel) text = label->text();
        }
        if (text.isEmpty()) continue;
        ++checked;
        EXPECT_GE(room, w->fontMetrics().horizontalAdvance(text.remove(QLatin1Char('&')))) << text.toStdString();
    }
    EXPECT_GE(checked, 10);
}

}  // namespace

namespace {

// The parts of a recording found from any one of them, stepped through by
// mouse and keyboard (Alt+E, Alt+L).
TEST_F(ViewerFileToolTest, StepsThroughThePartsOfARecording)
{
    const QString first = File("cap.bin", "part one");
    const QString second = File("cap-0002-20261216T153000Z.bin", "part two!");
    const QString third = File("cap-0003-20261216T160000Z.bin", "part three");
    File("cap-0003-20261216T160000Z.txt", "not a part");
    File("capture-0002-20261216T153000Z.bin", "another recording");
    File("cap-x-20261216T153000Z.bin", "no number");
    EXPECT_EQ(ChosenNameOf(third), first);
    EXPECT_EQ(ChosenNameOf(first), first);
    TViewerForm* viewer = Open(second);
    EXPECT_EQ(viewer->Parts(), (QStringList{first, second, third}));
    EXPECT_EQ(viewer->PartLabel->text(), QStringLiteral("Part 2 of 3"));
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
    QTest::keyClick(viewer, Qt::Key_L, Qt::AltModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return viewer->FileName() == third; })) << viewer->FileName().toStdString();
    EXPECT_FALSE(viewer->NextPartBtn->isEnabled());
    QTest::keyClick(viewer, Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return viewer->FileName() == second; }));
    QTest::mouseClick(viewer->PrevPartBtn, Qt::LeftButton);
    EXPECT_EQ(viewer->FileName(), first);
    EXPECT_FALSE(viewer->PrevPartBtn->isEnabled());
    ASSERT_TRUE(ProcessEventsUntil([&] { return viewer->Index().RecordLength() == 8; }));
    // A file that is no part of anything has no part controls.
    TViewerForm* single = Open(File("single.bin", "alone"));
    EXPECT_EQ(single->Parts(), (QStringList{single->FileName()}));
    EXPECT_FALSE(single->PrevPartBtn->isVisible());
    EXPECT_FALSE(single->PartLabel->isVisible());
}

}  // namespace
