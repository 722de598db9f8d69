// The stop-word list file through the real window: only a regular file is read, anything else
// (a FIFO, an endless device, a directory) is refused before a byte is read, and a huge file is
// read as a stream in bounded memory, a list written to while it is imported ends the import
// unfinished, and one whose bytes cannot be read says so.
#include "app/resultslogedit.h"
#include "tests/support/check.h"
#include "tests/support/scratch.h"
#include "tests/support/testdb.h"
#include "tests/support/window.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quarrion;
using quarrion::test::TestDatabase;
using test::queryOne;

namespace {

using Window = test::TestWindow;

class StopWordListFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = new TestDatabase("stopwordfile"); }
    static void TearDownTestSuite() { delete db_; }
    static TestDatabase* db_;
};
TestDatabase* StopWordListFile::db_ = nullptr;

// A kilobyte figure of /proc/self/status ("VmHWM", "VmRSS").
long statusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    ADD_FAILURE() << "no " << field;
    return -1;
}

TEST_F(StopWordListFile, AnythingButARegularFileIsRefusedBeforeItIsRead) {
    const std::string fifo = test::scratchPath("list.fifo");
    const std::string dir = test::scratchPath("list.dir");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // A FIFO nobody writes to would block a plain open for good: after a while a writer opens
    // it and closes it again, so that an import that waits ends and fails the test instead of
    // hanging it.
    std::atomic<bool> done{false};
    std::thread unblock([&] {
        for (int i = 0; i < 200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    });
    const std::string relativeDir = dir.substr(std::string("/tmp/").size());
    const struct {
        const char* name;
        std::string path;  // as typed
        std::string shown; // the full path in the box
    } cases[] = {
        {"FIFO", fifo, fifo},
        {"endless device", "/dev/zero", "/dev/zero"},
        {"directory", dir, dir},
        {"directory named relative to the working directory", relativeDir, dir},
    };
    ASSERT_EQ(chdir("/tmp"), 0);
    const std::string before = queryOne(*db_, "SELECT COUNT(*) FROM TXT_IGNORDEWORD");
    Window w(*db_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.importStopWords(c.path);
        EXPECT_EQ(w.errors, QStringList{"Cannot open file \"" + QString::fromStdString(c.shown) +
                                        "\". Not a regular file"});
        EXPECT_TRUE(w.log().isEmpty()) << w.log().join('\n').toStdString();
        w.errors.clear();
    }
    done = true;
    unblock.join();
    EXPECT_EQ(queryOne(*db_, "SELECT COUNT(*) FROM TXT_IGNORDEWORD"), before);
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

TEST_F(StopWordListFile, AHugeFileIsReadAsAStreamInBoundedMemory) {
    // 100 MB: one line of 100 MB between two words.
    const std::string path = test::scratchPath("huge.txt");
    {
        std::ofstream out(path, std::ios::binary);
        out << "streamfirst\r\nstream";
        const std::string block(1 << 20, 's');
        for (int i = 0; i < 100; ++i) out << block;
        out << "\r\nstreamlast\r\n";
    }
    Window w(*db_);
    // The peak resident size counts from here (writing 5 resets it to the current size).
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKb("VmRSS");
    w.showPage("tsStopWord");
    w.get<QLineEdit>("edtPathWordList")->setText(QString::fromStdString(path));
    w.clearLog();
    w.press("btnWordImport");
    const long grown = statusKb("VmHWM") - before;
    unlink(path.c_str());
    EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join('|').toStdString();
    EXPECT_EQ(w.log(), (QStringList{"Starting StopWord import from " + QString::fromStdString(path),
                                    "StopWord import finished"}));
    EXPECT_EQ(
        queryOne(*db_,
                 R"(SELECT LIST("IgnoreWord", '|') FROM (SELECT "IgnoreWord" FROM TXT_IGNORDEWORD
                              WHERE "IgnoreWord" STARTING WITH 'stream' ORDER BY "Id"))"),
        "streamfirst|stream" + std::string(54, 's') + "|streamlast");
    // Holding the file whole takes 100 MB and more; a stream takes a few chunks.
    EXPECT_LT(grown, 64 * 1024) << "the peak grew by " << grown << " kB";
}

TEST_F(StopWordListFile, AListWrittenToWhileItIsImportedEndsTheImportUnfinished) {
    // Lines of 1000 bytes, so that the list takes two reads; its second line is empty and
    // refused, and at that moment the list is written over (as an editor saving it would).
    const std::string path = test::scratchPath("changing.txt");
    std::string bytes = "changefirst\r\n\r\n";
    for (int i = 0; bytes.size() < 100000; ++i) {
        const std::string word = "change" + std::to_string(i) + "-";
        bytes += word + std::string(998 - word.size(), 'c') + "\r\n";
    }
    std::ofstream(path, std::ios::binary) << bytes;
    // The words stored are those of the lines the first read took whole.
    const std::size_t firstRead = 1 << 16;
    long taken = 0;
    for (std::size_t at = bytes.find('\r'); at < firstRead; at = bytes.find('\r', at + 2)) ++taken;
    --taken; // the empty line
    Window w(*db_);
    w.showPage("tsStopWord");
    w.get<QLineEdit>("edtPathWordList")->setText(QString::fromStdString(path));
    w.clearLog();
    auto* log = w.form->resultsLog();
    QObject::connect(log, &QPlainTextEdit::textChanged, log, [&] {
        if (w.log().value(w.log().size() - 1).startsWith(" -- Error with word : "))
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "rewritten\r\n";
    });
    w.press("btnWordImport");
    unlink(path.c_str());
    EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join('|').toStdString();
    const QStringList lines = w.log();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.last(), " -- Error reading \"" + QString::fromStdString(path) +
                                "\": the file changed while it was imported")
        << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.contains("StopWord import finished"));
    EXPECT_EQ(queryOne(*db_, R"(SELECT COUNT(*) FROM TXT_IGNORDEWORD
                                WHERE "IgnoreWord" STARTING WITH 'change')"),
              std::to_string(taken));
    EXPECT_EQ(queryOne(*db_, R"(SELECT COUNT(*) FROM TXT_IGNORDEWORD
                                WHERE "IgnoreWord" = 'rewritten')"),
              "0");
}

TEST_F(StopWordListFile, AListWhoseBytesCannotBeReadSaysSo) {
    // A regular file that opens and refuses every read: this process's memory file, read at
    // the address 0 that nothing is mapped at.
    const std::string before = queryOne(*db_, "SELECT COUNT(*) FROM TXT_IGNORDEWORD");
    Window w(*db_);
    w.importStopWords("/proc/self/mem");
    EXPECT_EQ(w.errors, QStringList{"Cannot read file \"/proc/self/mem\". Input/output error"});
    EXPECT_EQ(w.log(), QStringList{"Starting StopWord import from /proc/self/mem"});
    EXPECT_EQ(queryOne(*db_, "SELECT COUNT(*) FROM TXT_IGNORDEWORD"), before);
}

// A path that holds a NUL (pasted, or set by an accessibility client) names no file: it is not
// cut at the NUL to open the list that its first part names.
TEST_F(StopWordListFile, APathWithANulInItIsRefused) {
    const test::ScratchFile list("nul-path.txt", "nulpathword\n");
    const std::string path = list.path + std::string("\0.other", 7);
    Window w(*db_);
    w.importStopWords(path);
    ASSERT_EQ(w.errors.size(), 1);
    EXPECT_EQ(w.errors[0], "Cannot open file \"" + QString::fromStdString(list.path) +
                               "\\0.other\". Invalid argument");
    EXPECT_TRUE(w.log().isEmpty()) << w.log().join('\n').toStdString();
    EXPECT_EQ(queryOne(*db_, "SELECT COUNT(*) FROM TXT_IGNORDEWORD WHERE \"IgnoreWord\" = "
                             "'nulpathword'"),
              "0");
}

} // namespace
