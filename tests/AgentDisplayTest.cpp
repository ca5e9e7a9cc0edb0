// The clipboard agent on a real X display (Xvfb, started for these tests by isolated-run.sh):
// the prompt's place and slide, and the real Veilmark /B against the X clipboard.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "RunProgram.h"
#include "TestSupport.h"
#include "common/cIniControl.h"
#include "gui/MessageBoxes.h"
#include "platform/InstanceLock.h"
#include "veilmark/agent/AgentStart.h"
#include "veilmark/agent/ClipboardAgent.h"
#include "veilmark/agent/FrmAgent.h"
#include "veilmark/agent/FrmAgentSub.h"
#include "veilmark/agent/cSysTray.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::u16;
using testing_support::writeBytes;

namespace {

bool haveDisplay() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

#define REQUIRE_DISPLAY() \
    if (!haveDisplay())   \
    GTEST_SKIP() << "no X display: Xvfb is not installed (scripts/test.sh installs it)"

// Runs a program with arguments, the text on its standard input; gives its output. Without
// capture the output goes nowhere: a program that stays in the background keeps no pipe open.
std::string run(const std::vector<std::string>& args, const std::string& input = {},
                int* exitCode = nullptr, bool capture = true) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        if (capture) {
            dup2(out[1], 1);
        } else {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

bool haveXclip() {
    return std::system("command -v xclip >/dev/null 2>&1") == 0;
}

// xclip puts a text on the clipboard and serves it, in the foreground, until another program
// takes the clipboard over; the test reaps every one it started (nobody else would).
class XclipCopies {
  public:
    XclipCopies() = default;
    XclipCopies(const XclipCopies&) = delete;
    XclipCopies& operator=(const XclipCopies&) = delete;
    ~XclipCopies() {
        for (const pid_t pid : pids_) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    void copy(const std::string& text) {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-i", nullptr);
            _exit(127);
        }
        close(in[0]);
        (void)!write(in[1], text.data(), text.size());
        close(in[1]);
        pids_.push_back(pid);
    }

  private:
    std::vector<pid_t> pids_;
};

std::string pasteWithXclip() {
    int code = 0;
    std::string text = run({"xclip", "-selection", "clipboard", "-o"}, {}, &code);
    return code == 0 ? text : std::string();
}

bool ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
}

}  // namespace

// Hidden just below the work area's bottom-right corner; after the slide fully inside it with
// its bottom on the work area's bottom; after No hidden and below the work area again.
TEST(FrmAgentDisplay, PromptSlidesInAtTheBottomRightAndOutAfterNo) {
    REQUIRE_DISPLAY();
    const TempDir dir;
    cIniControl settings(u16(dir.file("Veilmark.ini")));
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);  // no notification area on a bare Xvfb
    auto* agent = new FrmAgent(settings);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_FALSE(agent->isVisible());
    EXPECT_EQ(agent->pos(), FrmAgent::HiddenPlace(area, agent->size()));
    EXPECT_EQ(agent->x() + agent->width(), area.x() + area.width());
    EXPECT_EQ(agent->y(), area.y() + area.height());
    EXPECT_EQ(agent->windowTitle(), QStringLiteral("Veilmark.FrmAgent"));
    // The strip across the top in the colour of an active caption stands in for a title bar.
    auto* strip = agent->findChild<QWidget*>("Pic");
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->geometry().top(), 0);
    EXPECT_EQ(strip->width(), agent->width());
    EXPECT_EQ(agent->grab().toImage().pixelColor(agent->width() / 2, 1),
              agent->palette().color(QPalette::Active, QPalette::Highlight));

    const QString mail = QStringLiteral("Mail info@example.jp please");
    QGuiApplication::clipboard()->setText(mail);
    ASSERT_TRUE(QTest::qWaitFor([agent] { return agent->isVisible(); }, 10000));
    EXPECT_TRUE(agent->Agent().PromptShown());
    EXPECT_EQ(agent->geometry().bottom(), area.bottom());
    EXPECT_EQ(agent->x() + agent->width(), area.x() + area.width());
    EXPECT_TRUE(area.contains(agent->geometry()));
    EXPECT_TRUE(agent->testAttribute(Qt::WA_WState_Visible));
    EXPECT_TRUE(agent->windowFlags() & Qt::WindowStaysOnTopHint);

    agent->findChild<QPushButton*>("Cmd(1)")->click();
    EXPECT_FALSE(agent->isVisible());
    EXPECT_FALSE(agent->Agent().PromptShown());
    EXPECT_EQ(agent->y(), area.y() + area.height());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), mail);

    agent->close();
    delete agent;
    EXPECT_NE(readBytes(dir.file("Veilmark.ini")).find("Enabled=True"), std::string::npos);
}

// The real program: always-convert on, texts put on the X clipboard by another program.
TEST(VeilmarkAgentDisplay, AlwaysConvertsTheClipboardAndEndsOnSigterm) {
    REQUIRE_DISPLAY();
    if (!haveXclip()) GTEST_SKIP() << "xclip is not installed (scripts/test.sh installs it)";
    const TempDir dir;
    // The agent's lock in this case's folder: no agent of another case holds it.
    const testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    for (const char* file : {"Veilmark", "VeilmarkWindows.so"})
        testing_support::installProgram(dir.path(), file);
    const std::string program = dir.file("Veilmark");
    writeBytes(dir.file("Veilmark.ini"),
               "[Setting.Agent]\r\nAutoConvert=True\r\n[Setting.Main]\r\nEncodeType=0\r\n"
               "UseHexCode=0\r\n");

    const pid_t pid = fork();
    if (pid == 0) {
        // The agent chooses its platform itself, as on a desktop.
        unsetenv("QT_QPA_PLATFORM");
        execl(program.c_str(), program.c_str(), "/B", nullptr);
        _exit(127);
    }
    // A text with an address is replaced by its conversion at one of the next ticks.
    const cIniControl settings(u16(dir.file("Veilmark.ini")));
    const auto converted = [&settings](const char16_t* text) {
        return testing_support::u8(ClipboardAgent::Convert(settings, text));
    };
    XclipCopies xclip;
    xclip.copy("Write to info@example.jp");
    ASSERT_TRUE(testing_support::waitFor([&] {
        return pasteWithXclip() == converted(u"Write to info@example.jp");
    })) << pasteWithXclip();

    // A second agent ends at once, showing nothing.
    int code = -1;
    const std::string second = run({program, "/B"}, {}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(second, "");
    EXPECT_FALSE(ended(pid));

    // A text without an address stays through a few of the agent's looks.
    xclip.copy("nothing to hide here");
    ASSERT_TRUE(
        testing_support::waitFor([] { return pasteWithXclip() == "nothing to hide here"; }));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < until)
        ASSERT_EQ(pasteWithXclip(), "nothing to hide here");
    xclip.copy("then to sales@example.com");
    EXPECT_TRUE(testing_support::waitFor([&] {
        return pasteWithXclip() == converted(u"then to sales@example.com");
    })) << pasteWithXclip();

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string ini = readBytes(dir.file("Veilmark.ini"));
    EXPECT_NE(ini.find("Enabled=True"), std::string::npos) << ini;
    EXPECT_NE(ini.find("AutoConvert=True"), std::string::npos) << ini;
}

// The tray window's menu: check marks from the agent at load, the two switches, Cancel, Quit.
TEST(FrmAgentSub, MenuSwitchesWatchingAndModeAndQuitEndsTheAgent) {
    const TempDir dir;
    writeBytes(dir.file("Veilmark.ini"),
               "[Setting.Agent]\r\nEnabled=False\r\nAutoConvert=True\r\n");
    cIniControl settings(u16(dir.file("Veilmark.ini")));
    QPointer<FrmAgent> agent = new FrmAgent(settings);
    agent->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<FrmAgentSub> sub = agent->TrayWindow();
    ASSERT_TRUE(sub);
    const auto action = [&sub](const char* name) { return sub->findChild<QAction*>(name); };
    EXPECT_FALSE(action("MPopupSub(0)")->isChecked());
    EXPECT_TRUE(action("MPopupSub(1)")->isChecked());
    EXPECT_FALSE(agent->TimerEnabled());
    EXPECT_TRUE(sub->SysTray()->InTray());
    EXPECT_EQ(sub->SysTray()->TrayTip(), QStringLiteral("Veilmark"));
    EXPECT_FALSE(sub->isVisible());

    action("MPopupSub(0)")->trigger();
    EXPECT_TRUE(agent->TimerEnabled());
    action("MPopupSub(1)")->trigger();
    EXPECT_FALSE(agent->AutoConvert());
    action("MPopupSub(6)")->trigger();
    EXPECT_TRUE(agent->TimerEnabled());
    EXPECT_FALSE(agent->AutoConvert());

    // Without a notification area the agent said once how to end it.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        QPointer<QMessageBox> box;
        ASSERT_TRUE(QTest::qWaitFor([&box] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
            }
            return box;
        }));
        EXPECT_TRUE(box->text().contains(
            QStringLiteral("kill %1").arg(QCoreApplication::applicationPid())));
        // The box blocks nothing: the prompt it tells about still takes its Yes.
        EXPECT_EQ(box->windowModality(), Qt::NonModal);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        box->close();
    }

    action("MPopupSub(4)")->trigger();
    EXPECT_FALSE(sub && sub->SysTray()->InTray());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !agent && !sub; }));
    EXPECT_EQ(readBytes(dir.file("Veilmark.ini")),
              "[Setting.Agent]\r\nEnabled=True\r\nAutoConvert=False\r\n");
}

// A notification area (trayer, when installed, on the private display): the icon is really
// there, and the context request is a press of the right button.
TEST(cSysTray, IconInARealNotificationArea) {
    REQUIRE_DISPLAY();
    pid_t host = 0;
    if (!QSystemTrayIcon::isSystemTrayAvailable() &&
        std::system("command -v trayer >/dev/null 2>&1") == 0) {
        host = fork();
        if (host == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("trayer", "trayer", "--edge", "top", nullptr);
            _exit(127);
        }
        (void)QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000);
    }
    const auto stopHost = qScopeGuard([host] {
        if (host > 0) {
            kill(host, SIGTERM);
            waitpid(host, nullptr, 0);
        }
    });
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "no notification area (trayer is not installed): the icon is not checked";
    cSysTray tray;
    tray.setTrayIcon(cSysTray::AgentIcon());
    tray.setTrayTip(QStringLiteral("Veilmark"));
    tray.setInTray(true);
    auto* icon = tray.findChild<QSystemTrayIcon*>();
    ASSERT_TRUE(icon);
    EXPECT_TRUE(QTest::qWaitFor([icon] { return icon->isVisible(); }));
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Veilmark"));
    qint16 pressed = 0;
    QObject::connect(&tray, &cSysTray::MouseDown,
                     [&pressed](qint16 button, qint32) { pressed = button; });
    emit icon->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(pressed, 2);
    tray.setInTray(false);
    EXPECT_FALSE(tray.findChild<QSystemTrayIcon*>());
}

// Trayboot beside the programs starts the real agent and ends; the agent then holds the lock.
TEST(VeilmarkAgentDisplay, TraybootStartsTheAgent) {
    REQUIRE_DISPLAY();
    const TempDir dir;
    const testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    for (const char* file : {"Veilmark", "VeilmarkWindows.so", "Trayboot"})
        testing_support::installProgram(dir.path(), file);
    int code = -1;
    run({dir.file("Trayboot")}, {}, &code, false);
    EXPECT_EQ(code, 0);

    // The agent is no child of this test: it is found by its program file.
    pid_t agent = 0;
    ASSERT_TRUE(testing_support::waitFor([&] {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::error_code ec;
            const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
            if (!ec && exe == dir.file("Veilmark")) {
                agent = static_cast<pid_t>(std::stoi(entry.path().filename().string()));
                return true;
            }
        }
        return false;
    }));
    ASSERT_TRUE(testing_support::waitFor([] {
        const platform::InstanceLock probe("Veilmark.FrmAgent");
        return probe.busy();
    }));
    // Ended as at a log-out once it has its handler: it writes its settings.
    ASSERT_TRUE(
        testing_support::waitFor([agent] { return testing_support::takesSignal(agent, SIGTERM); }));
    kill(agent, SIGTERM);
    // Gone, or a zombie where nobody reaps orphans (a container without an init).
    EXPECT_TRUE(testing_support::waitFor([agent] {
        std::ifstream stat("/proc/" + std::to_string(agent) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    }));
    EXPECT_NE(readBytes(dir.file("Veilmark.ini")).find("[Setting.Agent]"), std::string::npos);
}

// On Wayland the agent goes through XWayland when there is an X display and nobody chose.
TEST(AgentStart, ChoosesXcbWhenThereIsAnXDisplay) {
    using testing_support::ScopedEnv;
    struct Case {
        std::optional<std::string> platform;
        std::optional<std::string> display;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {std::nullopt, ":5", "xcb"},
        {"", ":5", "xcb"},
        {"offscreen", ":5", "offscreen"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
        const ScopedEnv display("DISPLAY", c.display);
        AgentStart::ChoosePlatform();
        const char* chosen = std::getenv("QT_QPA_PLATFORM");
        EXPECT_EQ(chosen ? std::optional<std::string>(chosen) : std::nullopt,
                  c.chosen ? c.chosen : c.platform);
    }
}
