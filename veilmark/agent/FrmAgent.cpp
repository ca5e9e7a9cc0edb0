#include "veilmark/agent/FrmAgent.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "common/ModuleMain.h"
#include "common/cIniControl.h"
#include "gui/Widgets.h"
#include "gui/mGetSystemFontName.h"
#include "veilmark/agent/FrmAgentSub.h"

namespace {

// A caption's CR LF is a line break.
QString text(int number) {
    return QString::fromStdU16String(ModuleMain::LoadText(number))
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// 2415 by 1605 twips at 15 twips per pixel; larger only when the texts need it.
constexpr QSize kPromptSize(161, 107);

}  // namespace

using Widgets::named;

FrmAgent::FrmAgent(cIniControl& settings, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      settings_(settings),
      agent_(settings, clipboard_, *this) {
    setWindowTitle(QStringLiteral("Veilmark.FrmAgent"));

    // The strip stands in for a title bar, in the colour of an active caption.
    Pic = named(new QWidget(this), QStringLiteral("Pic"));
    Pic->setFixedHeight(6);
    Pic->setAutoFillBackground(true);
    QPalette strip = Pic->palette();
    strip.setColor(QPalette::Window, strip.color(QPalette::Active, QPalette::Highlight));
    Pic->setPalette(strip);

    Lbl = named(new QLabel(text(401), this), QStringLiteral("Lbl"));
    Lbl->setWordWrap(true);
    Lbl->setAttribute(Qt::WA_TranslucentBackground);
    Cmd[0] = named(new QPushButton(text(402), this), QStringLiteral("Cmd(0)"));
    Cmd[1] = named(new QPushButton(text(403), this), QStringLiteral("Cmd(1)"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(Pic);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(6, 0, 6, 6);
    body->addWidget(Lbl, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Cmd[0]);
    buttons->addWidget(Cmd[1]);
    body->addLayout(buttons);
    layout->addLayout(body);

    mGetSystemFontName::ApplyWindowFont(this, settings_);
    // The label wraps within the designed width; the height grows when the font needs it.
    const int width = std::max(kPromptSize.width(), Lbl->fontMetrics().averageCharWidth() * 28);
    setFixedSize(width, std::max(kPromptSize.height(), layout->heightForWidth(width)));
    layout->activate();

    move(HiddenPlace(workArea(), size()));
    hide();

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(ClipboardAgent::kTickMilliseconds);
    connect(Timer, &QTimer::timeout, this, [this] { agent_.Tick(); });
    connect(Cmd[0], &QPushButton::clicked, this, [this] { agent_.Yes(); });
    connect(Cmd[1], &QPushButton::clicked, this, [this] { agent_.No(); });

    // A large clipboard text is converted on a worker: the prompt and the tray stay live.
    agent_.SetConverter([this](const ClipboardAgent::Output& output, std::u16string text,
                               ClipboardAgent::Done done) {
        auto converted = std::make_shared<std::u16string>();
        worker_.run([output, text = std::move(text), converted](
                        std::stop_token) { *converted = ClipboardAgent::Convert(output, text); },
                    [converted, done = std::move(done)](bool) { done(std::move(*converted)); });
    });
    agent_.Load();
    setTimerEnabled(agent_.Watching());

    sub_ = new FrmAgentSub(*this, settings_);
}

FrmAgent::~FrmAgent() {
    delete sub_.data();
}

bool FrmAgent::TimerEnabled() const {
    return Timer->isActive();
}

void FrmAgent::setTimerEnabled(bool on) {
    agent_.SetWatching(on);
    if (on)
        Timer->start();
    else
        Timer->stop();
}

QRect FrmAgent::workArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

QPoint FrmAgent::HiddenPlace(const QRect& area, const QSize& size) {
    return {area.x() + area.width() - size.width(), area.y() + area.height()};
}

void FrmAgent::ShowPrompt() {
    show();
    const QRect area = workArea();
    const int bottom = area.y() + area.height();
    if (y() != bottom) move(x(), bottom);
    // Whole pixels, repainted at each step: the speed of the slide is the speed of painting.
    for (int moved = 0; moved < height(); ++moved) {
        move(x(), y() - 1);
        repaint();
    }
    raise();
}

void FrmAgent::HidePrompt() {
    for (int moved = 0; moved < height(); ++moved) {
        move(x(), y() + 1);
        repaint();
    }
    hide();
}

void FrmAgent::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        closing_ = true;
        Timer->stop();
        // The tray goes with the agent, whichever of the two was closed first.
        if (sub_) sub_->close();
        agent_.Save();
    }
    event->accept();
}
