#pragma once
// What the viewer window's files share: its fonts, labels and the byte
// pane's lines.

#include "recordings/RecordTimes.h"

#include <QFont>
#include <QLabel>
#include <QString>

#include <cstdint>
#include <string>

namespace ViewerLook {

// Characters of the time column: "2026-12-16T06:30:00.123456Z" or seconds.
int TimeColumnChars(TTimeMode mode);
// The table's and the byte pane's font: fixed pitch, a pixel larger than
// `font` (the window's).
QFont FixedFont(const QFont& font);
QLabel* NewLabel(const QString& caption, QWidget* buddy, QWidget* parent);
// One line of the byte pane: offset, 16 bytes in hex, the same as text.
QString PaneLine(int64_t offset, const std::string& bytes);

}  // namespace ViewerLook
