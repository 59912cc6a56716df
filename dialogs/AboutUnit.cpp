#include "dialogs/AboutUnit.h"

#include "widgets/Application.h"
#include "widgets/UiServices.h"

#include <QFontMetrics>
#include <QUrl>

#include <algorithm>
#include <initializer_list>

const char* const VellumarkWebAddress = "https://www.vellumark.example/";

TAboutForm* AboutForm = nullptr;

namespace {

constexpr int ClientWidth = 390;
// Holds InfoPanel (12 + 93) with a margin of 13 below it.
constexpr int TextPanelHeight = 118;
// The height ShowAbout gives the box: bottom of TextPanel + 2 x 7 + 25.
constexpr int DesignClientHeight = TextPanelHeight + 39;

// Widens a centred label around its centre line when its text needs more
// room than its designed width (the platform's sans font runs wider than
// the one the layout was drawn for); the top stays, the height grows to the
// font's line height when needed.
void FitCentred(QLabel* label)
{
    const QFontMetrics metrics(label->font());
    const QRect designed = label->geometry();
    const int width = std::max(designed.width(), metrics.horizontalAdvance(label->text()) + 4);
    const int height = std::max(designed.height(), metrics.height());
    const int centre2 = 2 * designed.x() + designed.width();  // twice the centre line
    label->setGeometry((centre2 - width) / 2, designed.y(), width, height);
}

}  // namespace

TAboutForm::TAboutForm(QWidget* parent)
    : TModalForm(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);

    TextPanel = new QFrame(this);
    TextPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    TextPanel->setLineWidth(1);

    InfoPanel = new QFrame(TextPanel);
    InfoPanel->setFrameStyle(QFrame::NoFrame);
    InfoPanel->setGeometry(15, 12, 360, 93);

    ApplLabel = new QLabel(InfoPanel);
    ApplLabel->setGeometry(101, 13, 160, 16);
    ApplLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont applFont = DialogFont();
    applFont.setPixelSize(15);
    applFont.setBold(true);
    ApplLabel->setFont(applFont);

    Label2 = new QLabel(QStringLiteral("Made by Vellumark"), InfoPanel);
    Label2->setGeometry(86, 37, 190, 13);
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    WWWLabel = new TClickLabel(QString::fromLatin1(VellumarkWebAddress), InfoPanel);
    WWWLabel->setGeometry(101, 70, 161, 13);
    WWWLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont linkFont = DialogFont();
    linkFont.setUnderline(true);
    WWWLabel->setFont(linkFont);
    QPalette linkPalette = WWWLabel->palette();
    linkPalette.setColor(QPalette::WindowText, linkPalette.color(QPalette::Highlight));
    WWWLabel->setPalette(linkPalette);
    WWWLabel->setCursor(Qt::PointingHandCursor);
    BindEvent(WWWLabel, &TClickLabel::Click, this, &TAboutForm::WWWLabelClick);

    OKBtn = new TButton(QStringLiteral("O&K"), this);
    OKBtn->resize(75, 25);
    OKBtn->ModalResult = mrOk;
    SetDefaultButton(OKBtn);

    setFixedSize(ClientWidth, DesignClientHeight);
    AlignControls();

    Application().RunHandler([this] { FormCreate(this); });
    // The labels are fitted to their texts when the box is first shown:
    // measuring the bold caption loads a font of its own, work the
    // program's start need not wait for.
}

void TAboutForm::FitLabels()
{
    if (FLabelsFitted) return;
    FLabelsFitted = true;
    for (QLabel* label : std::initializer_list<QLabel*>{ApplLabel, Label2, WWWLabel}) FitCentred(label);
}

void TAboutForm::FormCreate(QObject* /*Sender*/)
{
    setWindowTitle(QStringLiteral("About Wirescribe"));
    ApplLabel->setText(QStringLiteral("Vellumark Wirescribe"));
}

void TAboutForm::ShowAbout()
{
    // A hidden form gets its resize events only when shown: anchor OKBtn to
    // the current size first, as the formula expects.
    AlignControls();
    const int clientHeight = height();
    const QRect ok = OKBtn->geometry();
    SetClientHeight(TextPanel->y() + TextPanel->height() + 2 * clientHeight - ok.height() - 2 * ok.y());
    ShowModal();
}

void TAboutForm::WWWLabelClick(QObject* /*Sender*/)
{
    UiServices().OpenUrl(QUrl(QString::fromLatin1(VellumarkWebAddress)));
}

void TAboutForm::SetClientHeight(int height)
{
    setFixedSize(ClientWidth, height);
    AlignControls();
}

void TAboutForm::AlignControls()
{
    // TextPanel is aligned to the top edge; OKBtn is anchored to the right
    // and bottom edges.
    TextPanel->setGeometry(0, 0, width(), TextPanelHeight);
    OKBtn->move(width() - 5 - OKBtn->width(), height() - 7 - OKBtn->height());
}

void TAboutForm::resizeEvent(QResizeEvent* event)
{
    TModalForm::resizeEvent(event);
    AlignControls();
}

void TAboutForm::showEvent(QShowEvent* event)
{
    FitLabels();
    TModalForm::showEvent(event);
    OKBtn->setFocus();
}
