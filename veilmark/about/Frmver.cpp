/*
 * The About dialog: an icon, the name and version, the maker, a description of the system and two
 * link labels, over an OK button. Titles and button texts come from the numbered texts of
 * ModuleMain::LoadText; the rest comes from AboutText. The window font is applied, the size is
 * fixed and the window is centred on its screen.
 */
#include "veilmark/about/Frmver.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "common/ModuleMain.h"
#include "gui/LinkLabel.h"
#include "gui/Widgets.h"
#include "gui/mGetSystemFontName.h"
#include "veilmark/about/AboutText.h"
#include "veilmark/about/MGetOSVersion.h"

using Widgets::named;

namespace {

QString text(int number) {
    return QString::fromStdU16String(ModuleMain::LoadText(number));
}

// Builds a named link label with its shown text and target, in blue and in a 9-point font.
LinkLabel* link(QWidget* parent, const char* name, const std::u16string& shown,
                const std::u16string& target) {
    auto* label = named(new LinkLabel(parent), QString::fromLatin1(name));
    label->setText(QString::fromStdU16String(shown));
    label->setLinks(QString::fromStdU16String(target));
    label->setLinkColor(QColor(0, 0, 255));
    QFont font(QString::fromUtf8("ＭＳ Ｐゴシック"));
    font.setPointSize(9);
    label->setLinkFont(font);
    return label;
}

}  // namespace

Frmver::Frmver(const cIniControl& settings, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Frmver"));
    setWindowFlags(Widgets::kFixedDialog);
    setWindowTitle(text(100));

    Q_INIT_RESOURCE(about);  // the picture lives in a static library
    Image = named(new QLabel(this), QStringLiteral("Image"));
    Image->setPixmap(QPixmap(QStringLiteral(":/about/veilmark32.png")));
    Image->setFixedSize(32, 32);
    Image->setAccessibleName(text(105));
    Lbl[0] = named(new QLabel(this), QStringLiteral("Lbl(0)"));
    Lbl[0]->setText(QString::fromStdU16String(AboutText::NameAndVersion()));
    Lbl[1] = named(new QLabel(this), QStringLiteral("Lbl(1)"));
    Lbl[1]->setText(QString::fromStdU16String(AboutText::kMaker));
    LblOS = named(new QLabel(this), QStringLiteral("LblOS"));
    LblOS->setWordWrap(true);
    LblOS->setText(QString::fromStdU16String(MGetOSVersion::GetOSVersionText()));
    // Two lines high, whatever the text.
    LblOS->setMinimumHeight(2 * LblOS->fontMetrics().lineSpacing());
    LblOS->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LinkLabel1 = link(this, "LinkLabel1", AboutText::HomePageText(), AboutText::HomePageLink());
    LinkLabel2 = link(this, "LinkLabel2", AboutText::MailText(), AboutText::MailLink());

    auto* line = named(new QFrame(this), QStringLiteral("Lin(0)"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    Cmd = named(new QPushButton(text(80), this), QStringLiteral("Cmd"));
    Cmd->setDefault(true);
    Cmd->setAutoDefault(true);
    connect(Cmd, &QPushButton::clicked, this, &QDialog::accept);
    // OK has the focus when the box opens: Enter closes it, Tab goes on to the links.
    Cmd->setFocus();

    auto* grid = new QGridLayout(this);
    // The icon spans the two rows of name and maker, top-aligned beside them.
    grid->addWidget(Image, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(Lbl[0], 0, 1);
    grid->addWidget(Lbl[1], 1, 1);
    grid->addWidget(LblOS, 2, 1);
    grid->addWidget(LinkLabel1, 3, 1, Qt::AlignLeft);
    grid->addWidget(LinkLabel2, 4, 1, Qt::AlignLeft);
    grid->addWidget(line, 5, 0, 1, 2);
    grid->addLayout(Widgets::buttonRow({Cmd}), 6, 0, 1, 2);
    // Gives the wrapping system description a width to wrap in.
    grid->setColumnMinimumWidth(1, 320);

    mGetSystemFontName::ApplyWindowFont(this, settings);
    setFixedSize(sizeHint());
    // Centred on the screen, not on the window that opened it.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}
