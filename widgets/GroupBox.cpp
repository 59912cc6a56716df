#include "widgets/GroupBox.h"

#include <QImageReader>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QVersionNumber>
#include <qdrawutil.h>

#include <algorithm>
#include <cstring>

namespace {

// The Fusion style's group box frame: a picture among Qt's resources drawn
// over the frame's rectangle with 6-pixel borders, from below the title.
const char* const FusionFramePicture = ":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png";
constexpr int FusionFrameBorder = 6;
constexpr int FusionGroupBoxTopMargin = 3;

// The style whose frame drawing is the one below: exactly Qt 6.4's Fusion.
bool DrawsFusion64Frame(const QStyle* style)
{
    static const bool qt64 = [] {
        const QVersionNumber version = QLibraryInfo::version();
        return version.majorVersion() == 6 && version.minorVersion() == 4;
    }();
    return qt64 && style && std::strcmp(style->metaObject()->className(), "QFusionStyle") == 0;
}

bool FramePicture(QPixmap& picture)
{
    static const QString key = QStringLiteral("wirescribe-fusion-groupbox-frame");
    if (QPixmapCache::find(key, &picture)) return true;
    QImageReader reader(QString::fromLatin1(FusionFramePicture), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull()) return false;
    picture = QPixmap::fromImage(image);
    QPixmapCache::insert(key, picture);
    return true;
}

bool IsOwnArea(QWidget* widget, QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // childAt is null only where no child lies, so a press passed up by a child does not count.
    return widget->rect().contains(pos) && widget->childAt(pos) == nullptr;
}

}  // namespace

void TFramedGroupBox::paintEvent(QPaintEvent* /*event*/)
{
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    QPixmap picture;
    if ((option.subControls & QStyle::SC_GroupBoxFrame) && DrawsFusion64Frame(style()) && FramePicture(picture)) {
        // Where the style draws it: the frame rectangle less the title's
        // height (a small margin only for an untitled plain box).
        const int topMargin =
            !isCheckable() && title().isEmpty()
                ? FusionGroupBoxTopMargin
                : std::max(style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight), option.fontMetrics.height())
                      + FusionGroupBoxTopMargin;
        const QRect frame = style()
                                ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this)
                                .adjusted(0, topMargin, 0, 0);
        qDrawBorderPixmap(&painter, frame,
                          QMargins(FusionFrameBorder, FusionFrameBorder, FusionFrameBorder, FusionFrameBorder),
                          picture);
        option.subControls &= ~QStyle::SC_GroupBoxFrame;
    }
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}

TGroupBox::TGroupBox(const QString& caption, QWidget* parent)
    : TFramedGroupBox(caption, parent)
{}

void TGroupBox::mousePressEvent(QMouseEvent* event)
{
    FPressed = event->button() == Qt::LeftButton && IsOwnArea(this, event);
    TFramedGroupBox::mousePressEvent(event);
    event->accept();
}

void TGroupBox::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = FPressed && event->button() == Qt::LeftButton && IsOwnArea(this, event);
    FPressed = false;
    TFramedGroupBox::mouseReleaseEvent(event);
    event->accept();
    if (click) emit Click();
}

TClickLabel::TClickLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{}

void TClickLabel::mousePressEvent(QMouseEvent* event)
{
    FPressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    event->accept();
    if (click) emit Click();
}
