#pragma once
// The steps of the program's life around the event loop, in their order:
// the settings store first, the windows, the loop, the windows destroyed
// last created first, the settings store released last.

#include <QString>
#include <QStringList>

// Whether a window can be shown at all; when not, `reason` says why and how
// to run the program without a screen.
bool DisplayAvailable(QString& reason);

// Sends every port number through the settings file's [Devices] section;
// an unmapped port gets the platform's own device name.
void InstallDeviceResolver();

// What comes before the application: a display (without one the reason is
// said on stderr and the answer is false), the settings store at
// DefaultSettingsPath, the device resolver.
bool PrepareProgram();

// Sets the application name and title and creates MainForm (running its
// FormCreate), PBCfgForm and AboutForm, all hidden.
void CreateForms();

// Destroys AboutForm, PBCfgForm, then MainForm (whose FormDestroy stops
// recording, cancels playback and closes the port).
void DestroyForms();

// The program's command line, beyond the written program (which takes no
// arguments, and behaves as written when given none): files to open in
// viewer windows, `wirescribe FILE...` or `wirescribe --view FILE...`.
struct TProgramArguments {
    QStringList ViewFiles;
    bool Help = false;  // --help: print Usage and end
    QString Error;  // a usage error, said on stderr (then Usage, exit 2)
};
// `arguments` without the program's own name (and without the toolkit's
// options, which QApplication takes first).
TProgramArguments ParseProgramArguments(const QStringList& arguments);
extern const char* const ProgramUsage;

// Opens a viewer window for each file (a missing one: an error box naming
// it). Runs once the main window is shown.
void OpenViewFiles(const QStringList& files);
