#include "tests/support/GuiTest.h"
#include "widgets/OpenDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QTest>
#include <QTimer>

namespace {

using OpenDialogTest = TGuiTest;

QStringList VisibleNames(QFileSystemModel* model, const QString& dir)
{
    QStringList names;
    const QModelIndex parent = model->index(dir);
    for (int row = 0; row < model->rowCount(parent); ++row) names << model->index(row, 0, parent).data().toString();
    names.sort();
    return names;
}

TEST_F(OpenDialogTest, AllFilesFilterKeepsItsLabelAndMatchesEveryName)
{
    TOpenDialog dialog;
    EXPECT_EQ(dialog.QtNameFilters(), QStringList{QStringLiteral("All files (*.*) (*)")});

    // The string alternates labels and patterns, split at "|". Within a pattern ";" becomes a
    // space, and "*.*" becomes "*", since Qt's "*.*" would demand a dot and hide a name like
    // README.
    dialog.Filter = QStringLiteral("Text (*.txt)|*.txt;*.log|All files (*.*)|*.*");
    EXPECT_EQ(dialog.QtNameFilters(),
              (QStringList{QStringLiteral("Text (*.txt) (*.txt *.log)"), QStringLiteral("All files (*.*) (*)")}));
}

TEST_F(OpenDialogTest, QtDialogShowsEveryFileIncludingNamesWithoutADot)
{
    for (const char* name : {"README", "capture.bin"}) {
        QFile file(TempDir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    TOpenDialog dialog;
    dialog.Title = QStringLiteral("Select File to Playback");
    dialog.InitialDir = TempDir.path() + QLatin1Char('/');
    dialog.FileMustExist = true;

    std::unique_ptr<QFileDialog> qt = dialog.CreateQtDialog(nullptr);
    // The lookups below depend on this option, as a native dialog would not show its contents
    // through Qt child widgets.
    EXPECT_TRUE(qt->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(qt->windowTitle(), QStringLiteral("Select File to Playback"));
    EXPECT_EQ(qt->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(qt->acceptMode(), QFileDialog::AcceptOpen);

    // The filter's label is shown as written.
    auto* filterCombo = qt->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(filterCombo, nullptr);
    EXPECT_EQ(filterCombo->currentText(), QStringLiteral("All files (*.*)"));

    qt->show();
    auto* model = qt->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QStringList expected{QStringLiteral("README"), QStringLiteral("capture.bin")};
    EXPECT_TRUE(ProcessEventsUntil([&] { return VisibleNames(model, TempDir.path()) == expected; }))
        << VisibleNames(model, TempDir.path()).join(QLatin1Char(',')).toStdString();
}

TEST_F(OpenDialogTest, RecordDialogTakesANewFileButNotAMissingFolder)
{
    TOpenDialog dialog;
    dialog.Title = QStringLiteral("Save Data To File");
    dialog.InitialDir = TempDir.path();
    dialog.FileMustExist = false;
    std::unique_ptr<QFileDialog> qt = dialog.CreateQtDialog(nullptr);
    EXPECT_EQ(qt->fileMode(), QFileDialog::AnyFile);
    EXPECT_TRUE(qt->testOption(QFileDialog::DontConfirmOverwrite));

    // A file in a folder that does not exist is refused with a message.
    QString warning;
    // Has to be queued before accept(), which blocks in the warning box's own event loop until
    // this closes it.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warning = box->text();
            box->accept();
        }
    });
    qt->show();
    qt->selectFile(TempDir.filePath(QStringLiteral("missing/new.bin")));
    // QFileDialog declares accept() protected, so the call goes through QDialog, where it is
    // public; being virtual, it still runs the file dialog's checks.
    static_cast<QDialog*>(qt.get())->accept();
    EXPECT_NE(qt->result(), QDialog::Accepted);
    EXPECT_TRUE(warning.contains(QStringLiteral("Path does not exist"))) << warning.toStdString();

    // A new file in an existing folder is taken.
    qt->selectFile(TempDir.filePath(QStringLiteral("new.bin")));
    static_cast<QDialog*>(qt.get())->accept();
    EXPECT_EQ(qt->result(), QDialog::Accepted);
    EXPECT_EQ(qt->selectedFiles().value(0), TempDir.filePath(QStringLiteral("new.bin")));
}

TEST_F(OpenDialogTest, ExecuteGoesThroughTheUiServices)
{
    TOpenDialog dialog;
    dialog.Title = QStringLiteral("Save Data To File");
    Ui.FileAnswers.push_back(QStringLiteral("/tmp/x.bin"));
    // An empty optional stands for a dialog left without a choice: Execute returns false and
    // FileName keeps the earlier name.
    Ui.FileAnswers.push_back(std::nullopt);
    // Gives backslashes on Windows and leaves the path unchanged on Linux, so the same expectation
    // holds on both.
    const QString chosen = QDir::toNativeSeparators(QStringLiteral("/tmp/x.bin"));
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, chosen);
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, chosen);
    ASSERT_EQ(Ui.FileDialogs.size(), 2u);
    EXPECT_EQ(Ui.FileDialogs[0].Title, QStringLiteral("Save Data To File"));
}

}  // namespace
