// A database string without a host, a local path: the program still reaches the database
// through the server on this machine, which checks the password and leaves other clients
// their access. The process gets a client configuration that names only the test server's
// port, so that "this machine's server" is the test server; which providers the client uses
// is the program's own choice.
#include "tests/support/check.h"
#include "tests/support/window.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace quarrion;
using test::TestDatabase;

namespace {

constexpr const char* kClientRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

class ServerOfThisMachine : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = "/tmp/quarrion-localpath-" + std::to_string(getpid());
        std::filesystem::create_directories(dir_ + "/lock");
        std::ofstream(dir_ + "/firebird.conf")
            << "RemoteServicePort = " << test::TestServer::port() << "\n";
        // Everything else as the client library finds it without a configuration of its own,
        // the embedded engine's plugin among it.
        for (const char* entry : {"firebird.msg", "plugins", "intl"})
            std::filesystem::create_symlink(std::string(kClientRoot) + "/" + entry,
                                            dir_ + "/" + entry);
    }
    // For the clients of this process from now on (isql, which makes the test databases, sets
    // its own).
    void use() const {
        setenv("FIREBIRD", dir_.c_str(), 1);
        // The embedded engine, were it used, needs a lock directory it may write.
        setenv("FIREBIRD_LOCK", (dir_ + "/lock").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

private:
    std::string dir_;
};
auto* const kClientConfiguration =
    static_cast<ServerOfThisMachine*>(::testing::AddGlobalTestEnvironment(new ServerOfThisMachine));

// The login comes first, while the server has the file closed: an engine inside the program
// could open it then, take any password, and keep the server's clients out.
TEST(LocalPath, IsCheckedByTheServerAndLocksNobodyOut) {
    TestDatabase db("faults-localpath");
    kClientConfiguration->use();
    // The file's path with a wrong password first, then the right one.
    test::TestWindow w(db.file(), {"wrong-password", test::TestServer::password()});
    EXPECT_EQ(w.loginCalls(), 2);
    ASSERT_EQ(w.errors.size(), 1) << w.errors.join('|').toStdString();
    ASSERT_TRUE(w.errors[0].startsWith("ISC ERROR CODE:335544472")) << w.errors[0].toStdString();
    EXPECT_TRUE(w.errors[0].contains("Your user name and password are not defined"));
    // The window's connection is one of the server's, over the network protocol.
    EXPECT_EQ(test::queryOne(db.file(), test::TestServer::password(),
                             "SELECT TRIM(MON$REMOTE_PROTOCOL) FROM MON$ATTACHMENTS "
                             "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"),
              "TCPv4");

    // A second client, through the server, attached while the window works.
    test::CheckStatement other(db.connectionString(), test::TestServer::password(),
                               "SELECT COUNT(*) FROM TXT_TEXT");
    w.addText("a text stored through the local path");
    EXPECT_EQ(w.log(), QStringList{"Text added #1 of 1"});
    other.statement.open();
    EXPECT_EQ(other.statement.column(0).asInt(), 1);
    other.statement.close();
    w.search("local");
    EXPECT_TRUE(w.log().last().startsWith("1. hits for \"local\""))
        << w.log().join('\n').toStdString();
    EXPECT_EQ(w.errors.size(), 1) << w.errors.join('|').toStdString();
}

} // namespace
