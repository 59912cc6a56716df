#pragma once
// A file-open dialog object: it holds the settings and the chosen file name,
// and builds Qt's own (non-native) file dialog when executed.

#include <QFileDialog>
#include <QString>

#include <memory>

class TOpenDialog {
public:
    QString Title;
    // Pairs of label and patterns separated by "|", e.g.
    // "All files (*.*)|*.*"; several patterns in one entry are separated by ";".
    QString Filter = QStringLiteral("All files (*.*)|*.*");
    QString InitialDir;
    bool FolderMustExist = true;  // the chosen file's folder must exist
    bool FileMustExist = false;  // the chosen file must exist
    // The file chosen at the last Execute that returned true.
    QString FileName;

    // Shows the dialog modally (through the UI services). True when the user
    // chose a file; FileName then holds its full path with the platform's
    // separators (backslashes on Windows).
    bool Execute();

    // Qt's name filters for Filter. The label is shown as written; the
    // pattern "*.*" becomes "*" so that names without a dot show too.
    QStringList QtNameFilters() const;

    // The Qt dialog for these settings (used by the Qt UI services).
    std::unique_ptr<QFileDialog> CreateQtDialog(QWidget* parent) const;
};
