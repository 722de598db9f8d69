// Several desks on one text database at the same moment: the real program in child processes
// (the desk driver), each with its own connection, started together. Two import the same stop
// words at once and then store texts that bring the same new key words; a third searches each
// writer's texts and refreshes the statistics meanwhile. No desk refuses what it should do,
// doubles anything, or reports anything the database does not hold.
#include "tests/support/check.h"
#include "tests/support/child.h"
#include "tests/support/scratch.h"
#include "tests/support/testdb.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quarrion;

namespace {

// One desk: the driver in a child process, its script on standard input, its output in a
// scratch file (read once it has ended, so that no desk waits for the test to read).
class Desk {
public:
    Desk(const std::string& name, const std::string& database, const std::string& script)
        : output_(test::scratchPath(name + ".out")) {
        // The script is read from a file the desk holds open: its name can go at once.
        const test::ScratchFile input(name + ".script", script);
        const int in = open(input.path.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (in < 0 || out < 0) {
            for (int fd : {in, out})
                if (fd >= 0) close(fd);
            throw std::runtime_error("no scratch files for the desk");
        }
        child_.emplace(QUARRION_DESK_DRIVER,
                       std::vector<std::string>{"QUARRION_TEST_DATABASE=" + database},
                       test::ChildProcess::Streams{.input = in, .output = out});
    }
    ~Desk() {
        child_.reset();
        unlink(output_.c_str());
    }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    // Waits for the end (killed after `limit`); true when the desk ended with exit code 0.
    bool finish(std::chrono::seconds limit) {
        const std::optional<int> status = child_->waitFor(limit);
        if (!status) return false;
        QFile file(QString::fromStdString(output_));
        if (file.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

    // The times of the lines that match, each the one written right after it.
    std::vector<long long> timesOf(const QRegularExpression& line) const {
        std::vector<long long> times;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            if (line.match(lines[i]).hasMatch() && lines[i + 1].startsWith("time "))
                times.push_back(lines[i + 1].mid(5).toLongLong());
        return times;
    }
    QString all() const { return lines.join('\n'); }

    QStringList lines;

private:
    std::string output_;
    std::optional<test::ChildProcess> child_;
};

const QRegularExpression kAdded(R"(^Text added #(\d+) of (\d+)$)");
const QRegularExpression kWordRefused(R"(^ -- Error with word )");

TEST(SeveralDesks, NoneRefusesDoublesOrReportsWhatTheDatabaseDoesNotHold) {
    test::TestDatabase db("desks");
    constexpr int kWords = 400;
    constexpr int kPasses = 150;
    // The same stop words for both importers: as they are, and in capitals in reverse order.
    std::string list, upper;
    for (int i = 0; i < kWords; ++i) {
        list += "deskstop" + std::to_string(i) + "\r\n";
        upper += "DESKSTOP" + std::to_string(kWords - 1 - i) + "\r\n";
    }
    const test::ScratchFile lower("desks-lower.txt", list), capitals("desks-upper.txt", upper);
    const std::string go = test::scratchPath("desks-go");
    const std::string start = "wait " + go + "\n";
    // Both writers' texts bring the same new key words at the same moment.
    const auto writer = [&](const std::string& path, const std::string& tag) {
        return start + "add " + std::to_string(kPasses) + " sharednew alpha sharedfresh " + tag +
               "\nimport " + path + "\nexit\n";
    };
    std::string reader = start;
    for (int i = 0; i < 150; ++i) reader += "search deskone\nsearch desktwo\nstat\n";
    reader += "exit\n";

    Desk one("desk-one", db.connectionString(), writer(lower.path, "deskone"));
    Desk two("desk-two", db.connectionString(), writer(capitals.path, "desktwo"));
    Desk three("desk-three", db.connectionString(), reader);
    // Every desk is logged in and waits; then all start at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::ofstream(go) << "go";
    for (Desk* d : {&one, &two, &three}) ASSERT_TRUE(d->finish(std::chrono::seconds(600)));
    unlink(go.c_str());
    for (Desk* d : {&one, &two, &three}) {
        EXPECT_EQ(d->lines.last(), "ended");
        EXPECT_EQ(d->lines.filter(QRegularExpression("^box: ")), QStringList{})
            << d->all().toStdString();
    }

    // The imports: every word once; each desk refused exactly the words the other stored.
    EXPECT_EQ(test::countOf(db, "SELECT COUNT(*) FROM TXT_IGNORDEWORD WHERE \"FoldedWord\" "
                                "STARTING WITH 'deskstop'"),
              kWords);
    EXPECT_EQ(one.lines.filter(kWordRefused).size() + two.lines.filter(kWordRefused).size(),
              kWords);
    for (Desk* d : {&one, &two})
        EXPECT_EQ(d->lines.filter("StopWord import finished").size(), 1) << d->all().toStdString();

    // The texts: every pass logged once, in order, and stored; nothing refused.
    for (const auto& [desk, tag] : {std::pair{&one, "deskone"}, std::pair{&two, "desktwo"}}) {
        std::vector<int> passes;
        for (const QString& line : desk->lines)
            if (const auto m = kAdded.match(line); m.hasMatch())
                passes.push_back(m.captured(1).toInt());
        std::vector<int> expected(kPasses);
        for (int i = 0; i < kPasses; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
        EXPECT_EQ(passes, expected) << desk->all().toStdString();
        EXPECT_EQ(desk->lines.filter(QRegularExpression("^ -- Error (?!with word)")),
                  QStringList{});
        const std::string text = std::string("sharednew alpha sharedfresh ") + tag;
        EXPECT_EQ(std::stol(test::queryOne(
                      db, R"(SELECT COUNT(*) FROM TXT_TEXT WHERE "Text" = :"T")", &text)),
                  kPasses);
    }

    // The searches: each found every text its writer had logged before the search began, and
    // no more than those logged before it ended (and the one pass whose line may still come);
    // each hit once, in ascending order.
    const std::vector<long long> added[] = {one.timesOf(kAdded), two.timesOf(kAdded)};
    const QRegularExpression final(R"re(^(\d+)\. hits for "desk(one|two)")re");
    int searches = 0;
    long long begun = 0;
    for (qsizetype i = 0; i + 1 < three.lines.size(); ++i) {
        const QString& line = three.lines[i];
        if (line.startsWith("time ") && three.lines[i + 1].startsWith(" after prepare "))
            begun = line.mid(5).toLongLong();
        const auto m = final.match(line);
        if (!m.hasMatch()) continue;
        ++searches;
        ASSERT_TRUE(three.lines[i + 1].startsWith("time "));
        const long long ended = three.lines[i + 1].mid(5).toLongLong();
        const std::vector<long long>& times = added[m.captured(2) == "one" ? 0 : 1];
        const auto before = [&](long long t) {
            return std::lower_bound(times.begin(), times.end(), t) - times.begin();
        };
        const long hits = m.captured(1).toLong();
        EXPECT_GE(hits, before(begun)) << line.toStdString();
        EXPECT_LE(hits, before(ended) + 1) << line.toStdString();
    }
    EXPECT_EQ(searches, 300);
    long lastTexts = 0;
    for (const QString& line : three.lines) {
        if (line.startsWith("hits: ")) {
            std::vector<long> ids;
            for (const QString& id : line.mid(6).split(' ', Qt::SkipEmptyParts))
                ids.push_back(id.toLong());
            EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()) &&
                        std::adjacent_find(ids.begin(), ids.end()) == ids.end())
                << line.toStdString();
        } else if (line.startsWith("stat: ")) {
            // The counts of the moment: texts only ever added.
            const long texts = line.section(' ', 1, 1).chopped(1).toLong();
            EXPECT_GE(texts, lastTexts);
            EXPECT_LE(texts, 2 * kPasses);
            lastTexts = texts;
        }
    }
    EXPECT_EQ(three.lines.filter(QRegularExpression("^ -- Error")), QStringList{});
}

} // namespace
