// Stop-word import: the file choice and the import of the list, one committed insert a line.
#include "ops/stopwords.h"

#include "db/errors.h"
#include "db/statement.h"
#include "db/text.h"
#include "ops/encoding.h"
#include "ops/language.h"
#include "ops/ownstatement.h"
#include "ops/sql.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quarrion::ops {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

[[noreturn]] void cannotOpen(const QString& path, const std::string& reason) {
    // A NUL shows as "\0": the message is a C string, which would end at it.
    QString shown = path;
    shown.replace(QChar(u'\0'), QStringLiteral("\\0"));
    throw db::Error("Cannot open file \"" + toBytes(QFileInfo(shown).absoluteFilePath()) + "\". " +
                    reason);
}
[[noreturn]] void cannotOpen(const QString& path, int error) {
    cannotOpen(path, std::strerror(error));
}

// The list file, opened for reading only when it is a regular file: a FIFO, a device (an
// endless /dev/zero, a terminal) or a directory is refused before a byte is read. The open
// does not wait for a FIFO's writer; the opened descriptor itself is checked, so the file
// cannot be swapped between the check and the read.
class ListFile {
public:
    explicit ListFile(const QString& path) : path_(path) {
        const std::string name = toBytes(path);
        // A path with a NUL in it would open the file that its part before the NUL names.
        if (name.find('\0') != std::string::npos) cannotOpen(path, EINVAL);
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd_ < 0) cannotOpen(path, errno);
        struct stat st {};
        if (::fstat(fd_, &st) != 0) fail(errno);
        if (!S_ISREG(st.st_mode)) fail("Not a regular file");
        opened_ = st;
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) fail(errno);
    }
    ~ListFile() { ::close(fd_); }
    ListFile(const ListFile&) = delete;
    ListFile& operator=(const ListFile&) = delete;

    // The next bytes into buffer; 0 at the end of the file.
    std::size_t read(char* buffer, std::size_t size) {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            // Opened, but its bytes cannot be read (an I/O error, a file of /proc that refuses
            // reading): said as such, not as a file that could not be opened.
            if (errno != EINTR)
                throw db::Error("Cannot read file \"" +
                                toBytes(QFileInfo(path_).absoluteFilePath()) + "\". " +
                                std::strerror(errno));
        }
    }

    // Whether the file's content was written to since it was opened: its bytes from then on
    // may be part old and part new. (A file that is renamed or removed meanwhile is still read
    // whole, as it was.)
    bool changed() const {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return true;
        return st.st_size != opened_.st_size || st.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
               st.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec;
    }

private:
    template <typename Reason> [[noreturn]] void fail(Reason reason) {
        ::close(fd_);
        cannotOpen(path_, reason);
    }

    QString path_;
    int fd_ = -1;
    struct stat opened_ {};
};

} // namespace

bool StopWordLines::feed(std::string_view bytes, std::vector<std::string>& lines) {
    for (const char c : bytes) {
        if (ended_) break;
        if (!started_) {
            // Held back while the file's first bytes may still be its byte-order mark.
            head_ += c;
            if (kUtf8Bom.substr(0, head_.size()) == head_) {
                if (head_.size() < kUtf8Bom.size()) continue;
                head_.clear();
                started_ = true;
                continue;
            }
            started_ = true;
            for (const char h : std::exchange(head_, {})) take(h, lines);
            continue;
        }
        take(c, lines);
    }
    return !ended_;
}

void StopWordLines::take(char c, std::vector<std::string>& lines) {
    if (ended_) return;
    if (afterCr_) {
        afterCr_ = false;
        if (c == '\n') return; // CR LF is one break
    }
    switch (c) {
    case '\0':
        // What stands before the NUL splits like a whole file.
        finish(lines);
        ended_ = true;
        break;
    case '\r':
        endLine(lines);
        afterCr_ = true;
        break;
    case '\n':
        endLine(lines);
        break;
    default:
        inLine_ = true;
        // Up to three bytes more than kept, to finish a character at the cut.
        if (line_.size() < max_ + 3)
            line_ += c;
        else
            overlong_ = true;
    }
}

void StopWordLines::endLine(std::vector<std::string>& lines) {
    std::string line = std::exchange(line_, {});
    if (overlong_ || line.size() > max_) line = db::cutUtf8Bytes(line, max_);
    lines.push_back(std::move(line));
    inLine_ = overlong_ = false;
}

void StopWordLines::finish(std::vector<std::string>& lines) {
    // A file that ended inside what could have been a byte-order mark: its bytes are text.
    started_ = true;
    for (const char h : std::exchange(head_, {})) take(h, lines);
    if (!ended_ && inLine_) endLine(lines);
    ended_ = true;
}

std::vector<std::string> splitStopWordFile(const std::string& bytes, std::size_t maxLineBytes) {
    StopWordLines splitter(maxLineBytes);
    std::vector<std::string> lines;
    splitter.feed(bytes, lines);
    splitter.finish(lines);
    return lines;
}

void selectStopWordFile(QLineEdit* path, QFileDialog* dialog) {
    const QString proposed = path->text();
    const qsizetype slash = proposed.lastIndexOf('/');
    if (slash >= 0) dialog->setDirectory(proposed.left(slash + 1));
    dialog->selectFile(proposed);
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        path->setText(dialog->selectedFiles().first());
}

void importStopWords(QLineEdit* path, QComboBox* language, db::Statement& work, ResultsLog& log,
                     const LanguageReader& readLanguages) {
    // Opened (and refused) before anything is logged; then read a chunk at a time, so that
    // the memory the import takes does not grow with the file.
    const QString listPath = path->text();
    ListFile file(listPath);
    log.append("Starting StopWord import from " + listPath);
    work.close();
    work.setSql(sql::InsertStopWord::kSql);
    work.prepare();
    work.param(sql::InsertStopWord::param("RefLanguage"))
        .setInt(selectedLanguageId(language, readLanguages));
    const OwnStatement own(work);
    StopWordLines splitter;
    std::vector<std::string> lines;
    std::vector<char> buffer(1 << 16);
    bool more = true;
    bool stopped = false;
    while (more && !stopped) {
        const std::size_t n = file.read(buffer.data(), buffer.size());
        // The list is read while it is imported: a file written to meanwhile is not the list
        // that was chosen, so the import ends, before it takes a byte of what it read last.
        if (file.changed()) {
            log.append(" -- Error reading \"" + QFileInfo(listPath).absoluteFilePath() +
                       "\": the file changed while it was imported");
            stopped = true;
            break;
        }
        lines.clear();
        if (n == 0) {
            splitter.finish(lines);
            more = false;
        } else {
            more = splitter.feed({buffer.data(), n}, lines);
        }
        for (const std::string& line : lines) {
            own.check();
            work.param(sql::InsertStopWord::param("IgnoreWord")).setString(line);
            try {
                work.execute();
            } catch (const db::Error& e) {
                log.append(" -- Error with word " + fromBytes(line) + ": " + fromBytes(e.what()));
                // No later line can succeed on a connection that is gone: the import ends
                // here, not finished.
                if (db::isConnectionLost(e)) {
                    stopped = true;
                    break;
                }
            }
            // The program is ending: the import stops after this line and is not finished.
            if (!log.nextPass()) {
                stopped = true;
                break;
            }
        }
    }
    work.close();
    if (!stopped) log.append("StopWord import finished");
}

} // namespace quarrion::ops
