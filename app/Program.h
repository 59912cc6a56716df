#pragma once
// The steps of the program's life around the event loop, in their order:
// the settings store first, the windows, the loop, the windows destroyed
// last created first, the settings store released last.

#include <QString>

// Whether a window can be shown at all; when not, `reason` says why and how
// to run the program without a screen.
bool DisplayAvailable(QString& reason);

// Sends every port number through the settings file's [Devices] section;
// an unmapped port gets the platform's own device name.
void InstallDeviceResolver();

// Sets the application name and title and creates MainForm (running its
// FormCreate), PBCfgForm and AboutForm, all hidden.
void CreateForms();

// Destroys AboutForm, PBCfgForm, then MainForm (whose FormDestroy stops
// recording, cancels playback and closes the port).
void DestroyForms();
