#pragma once
// The parts of a recording as they lie in its folder: the chosen name first,
// then the parts the recorder went on in ("capture-0002-20261216T153000Z.bin",
// capture/Parts.h), in the order of their numbers and times. Given any one of
// them, the viewer steps to the one before or after.

#include <QString>
#include <QStringList>

// Every part of the recording that `fileName` belongs to, `fileName` among
// them (also when it is the only one). Paths keep `fileName`'s folder as given.
QStringList RecordingParts(const QString& fileName);

// The chosen name a part was named from ("capture.bin" for
// "capture-0002-20261216T153000Z.bin"); `fileName` itself when it is no part.
QString ChosenNameOf(const QString& fileName);
