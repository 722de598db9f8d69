// The real program on an X11 display (a private Xvfb server), where the window system sends a
// window's close request (its close box, Alt+F4) as the desktop's window manager does: a
// WM_DELETE_WINDOW message. Qt's X11 platform counts that message as user input, which the
// program holds back while it lets only painting and the window system's events through.
#include "tests/support/child.h"
#include "tests/support/listener.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quarrion;
using namespace std::chrono_literals;

namespace {

// An X server of the test's own, on the first free display, listening on its local socket only.
class XServer {
public:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "800x600x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        // Xvfb writes the display's number once it takes connections.
        char number[16] = {};
        std::size_t got = 0;
        while (got < sizeof number - 1) {
            const ssize_t n = ::read(fds[0], number + got, sizeof number - 1 - got);
            if (n <= 0 || std::strchr(number, '\n')) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fds[0]);
        if (std::strchr(number, '\n'))
            display_ = ":" + std::string(number, std::strcspn(number, "\n"));
    }
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; } // empty when it did not start

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A client of the display that acts as a window manager does for one request.
class XClient {
public:
    explicit XClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
    ~XClient() { xcb_disconnect(c_); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const { return xcb_connection_has_error(c_) == 0; }

    // The top-level window whose title is `title`; 0 when there is none.
    xcb_window_t windowTitled(const std::string& title) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr), &std::free);
        if (!tree) return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> name(
                xcb_get_property_reply(c_,
                                       xcb_get_property(c_, 0, children[i], XCB_ATOM_WM_NAME,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                       nullptr),
                &std::free);
            if (name && std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                                    static_cast<std::size_t>(
                                        xcb_get_property_value_length(name.get()))) == title)
                return children[i];
        }
        return 0;
    }

    // The close request a window manager sends for a window's close box.
    void requestClose(xcb_window_t window) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c_);
    }

private:
    xcb_atom_t atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : 0;
    }

    xcb_connection_t* c_;
};

// The "Connecting to …" window's close box, while an attempt waits for a host that drops the
// connection request: the connect is given up at once, as Cancel in the login dialog gives it
// up (no box, no further attempt; the window comes up with its initial texts).
TEST(X11, ClosingTheConnectingWindowGivesTheConnectUp) {
    const XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    XClient wm(x.display());
    ASSERT_TRUE(wm.connected());
    const test::Listener dropping(test::Listener::Kind::NeverAccepts);
    std::vector<std::string> variables{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + x.display(),
                                       "QUARRION_TEST_DATABASE=" + dropping.database()};
    // Under the sanitizers: the X11 keyboard library reads its keymap names with strndup from
    // a buffer that holds no NUL after them, which the strict string checks take for an
    // overflow. The check is left off for this child only: the other tests run the program
    // with it.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        variables.push_back(std::string("ASAN_OPTIONS=") + asan + ":strict_string_checks=0");
    test::ChildProcess program(QUARRION_EXIT_DRIVER, variables);
    QStringList lines;
    const auto readUntil = [&](const QString& wanted) {
        for (std::string l; program.readLine(&l);) {
            lines << QString::fromStdString(l);
            if (lines.last() == wanted) return true;
        }
        return false;
    };
    ASSERT_TRUE(readUntil("dialog open")) << lines.join('\n').toStdString();
    xcb_window_t window = 0;
    for (int i = 0; i < 500 && !window; ++i, usleep(10000)) window = wm.windowTitled("Connecting");
    ASSERT_NE(window, 0u) << "no Connecting window on the display";
    const auto closed = std::chrono::steady_clock::now();
    wm.requestClose(window);

    // The start-up ends as after a cancelled login; the driver's next step says "ready".
    ASSERT_TRUE(readUntil("ready")) << lines.join('\n').toStdString();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 8s)
        << "the attempt was waited for instead of given up";
    EXPECT_TRUE(lines.filter(QRegularExpression("^box: ")).isEmpty())
        << "no attempt failed after the close: " << lines.join('\n').toStdString();
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    const std::optional<int> status = program.waitFor(15s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

} // namespace
