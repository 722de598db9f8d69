// Stop-word import: the file choice and the import of the list, one committed insert a line.
#include "ops/stopwords.h"

#include "db/errors.h"
#include "db/statement.h"
#include "ops/encoding.h"
#include "ops/language.h"
#include "ops/ownstatement.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarrion::ops {

namespace {

const char* kInsertStopWord =
    R"(INSERT INTO TXT_IGNORDEWORD ("IgnoreWord", "RefLanguage") VALUES (:"IgnoreWord", :"RefLanguage"))";

[[noreturn]] void cannotOpen(const QString& path, int error) {
    throw db::Error("Cannot open file \"" + toBytes(QFileInfo(path).absoluteFilePath()) + "\". " +
                    std::strerror(error));
}

// The whole file as bytes.
std::string readWholeFile(const QString& path) {
    const std::string name = toBytes(path);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) cannotOpen(path, errno);
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) cannotOpen(path, errno);
    if (S_ISDIR(st.st_mode)) cannotOpen(path, EISDIR);
    std::string bytes;
    if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            cannotOpen(path, errno);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

} // namespace

std::vector<std::string> splitStopWordFile(const std::string& bytes) {
    // The first NUL ends the list. What stands before it splits like a whole file, so a NUL
    // at the start of a line leaves that line out.
    const std::size_t end = std::min(bytes.find('\0'), bytes.size());
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < end) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(bytes, start, i - start);
            // CR LF is one break; LF CR is two.
            i += (c == '\r' && i + 1 < end && bytes[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < end) lines.emplace_back(bytes, start, end - start);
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

void importStopWords(QLineEdit* path, QComboBox* language, db::Statement& work, ResultsLog& log) {
    const std::vector<std::string> lines = splitStopWordFile(readWholeFile(path->text()));
    log.append("Starting StopWord import from " + path->text());
    work.close();
    work.setSql(kInsertStopWord);
    work.prepare();
    work.param(1).setInt(selectedLanguageId(language));
    const OwnStatement own(work);
    bool stopped = false;
    for (const std::string& line : lines) {
        own.check();
        work.param(0).setString(line);
        try {
            work.execute();
        } catch (const db::Error& e) {
            log.append(" -- Error with word " + fromBytes(line) + ": " + fromBytes(e.what()));
        }
        // The program is ending: the import stops after this line and is not finished.
        if (!log.nextPass()) {
            stopped = true;
            break;
        }
    }
    work.close();
    if (!stopped) log.append("StopWord import finished");
}

} // namespace quarrion::ops
