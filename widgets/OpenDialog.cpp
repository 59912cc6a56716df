#include "widgets/OpenDialog.h"

#include "widgets/UiServices.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// Refuses a file whose folder does not exist, which QFileDialog's AnyFile
// mode lets through.
class TFolderCheckingFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    bool FolderMustExist = true;

protected:
    void accept() override
    {
        const QStringList files = selectedFiles();
        if (FolderMustExist && !files.isEmpty()) {
            const QFileInfo info(files.first());
            if (!info.isDir() && !info.absoluteDir().exists()) {
                QMessageBox::warning(this, windowTitle(),
                                     info.absolutePath() + QStringLiteral("\nPath does not exist."));
                return;
            }
        }
        QFileDialog::accept();
    }
};

}  // namespace

bool TOpenDialog::Execute()
{
    if (!UiServices().ExecuteFileDialog(*this)) return false;
    // Qt's dialog names files with "/" everywhere; the program shows and
    // logs them as the platform does (C:\data\capture.bin on Windows).
    FileName = QDir::toNativeSeparators(FileName);
    return true;
}

QStringList TOpenDialog::QtNameFilters() const
{
    QStringList result;
    const QStringList parts = Filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
        }
        // Qt takes the patterns from the last parentheses and, with
        // HideNameFilterDetails, shows what stands before them: the label.
        result.append(parts.at(i) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")"));
    }
    return result;
}

std::unique_ptr<QFileDialog> TOpenDialog::CreateQtDialog(QWidget* parent) const
{
    auto dialog = std::make_unique<TFolderCheckingFileDialog>(parent, Title, InitialDir);
    dialog->FolderMustExist = FolderMustExist;
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::HideNameFilterDetails, true);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog->setNameFilters(QtNameFilters());
    dialog->setSizeGripEnabled(true);
    return dialog;
}
