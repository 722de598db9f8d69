// Stop-word import: choosing the list file and importing it line by line.
#pragma once

#include "ops/language.h"
#include "ops/resultslog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <string>
#include <string_view>
#include <vector>

namespace quarrion::db {
class Statement;
}

namespace quarrion::ops {

// Cuts a stop-word list file into its lines as its bytes come, chunk by chunk. A UTF-8
// byte-order mark at the very start of the file (which editors write to say the file is UTF-8)
// is not part of the first word and is left out; anywhere else its bytes are text. A line ends at
// CR LF, at a lone LF or at a lone CR (LF CR is two breaks); a break at the very end adds no
// empty line; nothing is trimmed. The first NUL ends the list: its line keeps the bytes
// before it, and is left out when the NUL is its first byte. A line longer than maxLineBytes
// keeps only its first maxLineBytes (never half a UTF-8 character), so that one endless line
// cannot fill the memory.
class StopWordLines {
public:
    // Far wider than any text column (at most 32765 bytes): what is bound is cut to the
    // column's width anyway.
    static constexpr std::size_t kMaxLineBytes = 65536;

    explicit StopWordLines(std::size_t maxLineBytes = kMaxLineBytes) : max_(maxLineBytes) {}

    // Takes the next bytes of the file; each line they complete is added to lines. Returns
    // false once the list has ended at a NUL: later bytes are not looked at.
    bool feed(std::string_view bytes, std::vector<std::string>& lines);
    // The end of the file: adds the last line when it had no line break of its own.
    void finish(std::vector<std::string>& lines);

private:
    void take(char c, std::vector<std::string>& lines);
    void endLine(std::vector<std::string>& lines);

    std::size_t max_;
    std::string line_;
    bool inLine_ = false;   // bytes came since the last break
    bool afterCr_ = false;  // the last byte was a CR: an LF now belongs to it
    bool overlong_ = false; // bytes of the line were left out
    bool ended_ = false;
    bool started_ = false; // past the bytes that may be a byte-order mark
    std::string head_;     // the first bytes of the file while they may still be one
};

// Splits the whole bytes of a stop-word list file into its lines, as StopWordLines does.
std::vector<std::string> splitStopWordFile(const std::string& bytes,
                                           std::size_t maxLineBytes = StopWordLines::kMaxLineBytes);

// The file choice: proposes the path field's text, writes the chosen path back.
void selectStopWordFile(QLineEdit* path, QFileDialog* dialog);

// The import of the file named by the path field for the selected language.
void importStopWords(QLineEdit* path, QComboBox* language, db::Statement& work, ResultsLog& log,
                     const LanguageReader& readLanguages = {});

} // namespace quarrion::ops
