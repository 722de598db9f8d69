// Corpus reading and the choice of the searched words.
#include "bench/corpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <sstream>
#include <stdexcept>

namespace quarrion::bench {

namespace fs = std::filesystem;

namespace {

// Checks the shape of the bytes: the lead byte gives the sequence length n, and n - 1 bytes of the
// form 10xxxxxx must follow. An empty string counts as valid.
bool validUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        // n is 0 for a stray continuation byte or a lead byte from 0xF8 up; 0xC0 and 0xC1 could
        // only start overlong forms. The length test must come before the loop below, which reads
        // up to s[i + n - 1].
        if (n == 0 || c == 0xC0 || c == 0xC1 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string latin1ToUtf8(const std::string& s) {
    iconv_t cd = iconv_open("UTF-8", "ISO-8859-1");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv: no Latin-1 converter");
    // A Latin-1 byte becomes one or two bytes of UTF-8, so twice the input always suffices and a
    // single iconv call converts everything.
    std::string out(s.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(s.data());
    std::size_t inLeft = s.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    // Closed before the result is checked, so that the descriptor is released when the conversion
    // throws too.
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv: conversion failed");
    // iconv lowers outLeft by what it wrote; the difference is the real length, and the unused
    // zero bytes go.
    out.resize(out.size() - outLeft);
    return out;
}

// Read in binary, so line ends arrive unchanged. A file that cannot be opened gives an empty
// string, and so no records.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The records of one fortune file: the lines between "%" lines, trailing blank lines and
// line ends dropped, joined by CR LF.
void splitRecords(const std::string& content, std::vector<std::string>& out) {
    std::vector<std::string> lines;
    std::istringstream in(content);
    std::string line;
    // Ends the current record. One left with no lines adds nothing, so "a\n\n%\n%\nb\n" gives just
    // "a" and "b". Blank lines at the start or in the middle of a record stay.
    auto flush = [&] {
        while (!lines.empty() && lines.back().find_first_not_of(" \t\r") == std::string::npos)
            lines.pop_back();
        if (!lines.empty()) {
            std::string text;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (i) text += "\r\n";
                text += lines[i];
            }
            out.push_back(std::move(text));
        }
        lines.clear();
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "%")
            flush();
        else
            lines.push_back(line);
    }
    // The last record need not be followed by a "%" line.
    flush();
}

// Expects a folded word: capitals, digits and non-ASCII letters such as umlauts all make it false.
bool asciiLetters(const std::string& w) {
    return !w.empty() &&
           std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Depends on the bytes alone, which keeps the rare word the same from run to run; std::hash
// promises no fixed values. The product wraps modulo 2^64.
std::uint64_t fnv1a(const std::string& s) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
    return h;
}

} // namespace

std::vector<std::string> readFortunes(const std::string& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        // is_regular_file follows links, hence the separate symlink test.
        if (e.is_symlink() || !e.is_regular_file()) continue;
        const std::string ext = e.path().extension().string();
        if (ext == ".dat" || ext == ".u8") continue;
        files.push_back(e.path());
    }
    // Directory order is unspecified; sorting keeps the corpus positions reproducible.
    std::sort(files.begin(), files.end());
    std::vector<std::string> records;
    for (const auto& p : files) {
        std::string content = readFile(p);
        // Decided for the file as a whole: one invalid sequence makes all of it Latin-1.
        if (!validUtf8(content)) content = latin1ToUtf8(content);
        splitRecords(content, records);
    }
    return records;
}

std::vector<Text> interleave(const std::vector<std::string>& english,
                             const std::vector<std::string>& german) {
    std::vector<Text> out;
    out.reserve(english.size() + german.size());
    std::size_t e = 0, g = 0;
    // Compares e / english.size() with g / german.size() by cross-multiplying, a tie going to
    // English. With 4 English and 2 German texts the order is E G E E G E. Once one language runs
    // out, the other supplies the rest.
    while (e < english.size() || g < german.size()) {
        // Take from the language that is further behind its share.
        const bool takeEnglish =
            g >= german.size() || (e < english.size() && e * german.size() <= g * english.size());
        if (takeEnglish)
            out.push_back({english[e++], kEnglish});
        else
            out.push_back({german[g++], kGerman});
    }
    return out;
}

std::vector<std::string> readWordList(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read the word list " + path);
    std::vector<std::string> words;
    std::set<std::string> seen;
    std::string line;
    while (std::getline(f, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        // Duplicates are found by their folded form, and the first spelling is the one kept.
        if (seen.insert(lowerUtf8(line)).second) words.push_back(line);
    }
    return words;
}

Statistics statistics(const std::vector<Text>& texts, std::size_t count,
                      const std::map<int, std::set<std::string>>& stopWords) {
    Statistics st;
    for (std::size_t i = 0; i < count && i < texts.size(); ++i) {
        const Text& t = texts[i];
        const auto sw = stopWords.find(t.language);
        // keyWords returns a set, so a word repeated within a text counts once. A language gets
        // its entry only with its first counted word, which chooseWords relies on to skip absent
        // languages.
        for (const std::string& w : keyWords(t.body)) {
            if (sw != stopWords.end() && sw->second.count(w)) continue;
            ++st.textsPerWord[t.language][w];
        }
    }
    return st;
}

std::vector<SearchWord> chooseWords(const std::vector<Text>& corpus, std::size_t firstSize,
                                    const std::map<int, std::set<std::string>>& stopWords) {
    const Statistics first = statistics(corpus, firstSize, stopWords);
    const Statistics whole = statistics(corpus, corpus.size(), stopWords);
    std::vector<SearchWord> out;
    for (int lang : {kEnglish, kGerman}) {
        const auto fi = first.textsPerWord.find(lang);
        if (fi == first.textsPerWord.end()) continue;
        const auto& df = fi->second;
        // The first texts are part of the whole corpus and the stop words are the same, so this
        // language and each word of df exist here and at() finds them.
        const auto& dfWhole = whole.textsPerWord.at(lang);

        // The top key word may be a single letter left over from a contraction ("it's" gives
        // "it" and "s"); "frequent" is the most frequent word of three letters or more.
        std::string top, frequent;
        int best = 0, bestWord = 0;
        // The map runs in byte order and the comparisons are strict, so the first word in that
        // order wins a tie.
        for (const auto& [w, n] : df) {
            if (n > best) best = n, top = w;
            if (n > bestWord && asciiLetters(w) && w.size() >= 3) bestWord = n, frequent = w;
        }

        // About 300 hits at 15 000 texts, a letters-only word of at least four letters.
        const double target = std::max(3.0, 300.0 * static_cast<double>(firstSize) / 15000.0);
        // The target scales with firstSize: 20 hits at 1000 texts, and at 100 texts the computed 2
        // is raised to 3.
        std::string medium;
        double bestDistance = 1e18;
        for (const auto& [w, n] : df) {
            // Leaving out the frequent word keeps the two halves of the two-word search different.
            if (!asciiLetters(w) || w.size() < 4 || w == frequent) continue;
            const double d = std::abs(static_cast<double>(n) - target);
            if (d < bestDistance) bestDistance = d, medium = w;
        }

        // In one text of the whole corpus; among those, a fixed pseudo-random pick.
        std::string rare;
        std::uint64_t bestHash = ~0ULL;
        for (const auto& [w, n] : df) {
            // The count in the first texts must be 1 as well, so the word is already found at the
            // smallest size.
            if (n != 1 || dfWhole.at(w) != 1 || !asciiLetters(w) || w.size() < 5) continue;
            const std::uint64_t h = fnv1a(w);
            if (h < bestHash) bestHash = h, rare = w;
        }

        // Grows by a "q" until no text of the whole corpus counts it as a key word.
        std::string absent = "zqxvkjw";
        while (dfWhole.count(absent)) absent += "q";

        // When both are the same word, the search is listed once, as "frequent".
        if (top != frequent) out.push_back({lang, "top", top, "\"" + top + "\""});
        out.push_back({lang, "frequent", frequent, "\"" + frequent + "\""});
        out.push_back({lang, "medium", medium, "\"" + medium + "\""});
        out.push_back({lang, "rare", rare, "\"" + rare + "\""});
        out.push_back({lang, "absent", absent, "\"" + absent + "\""});
        // The medium word is plain ASCII, so cutting after four bytes cannot split a character.
        const std::string prefix = medium.substr(0, 4);
        out.push_back({lang, "prefix", prefix + "*", "\"" + prefix + "\"*"});
        // FTS5 joins two quoted strings side by side with an implicit AND.
        out.push_back({lang, "two words", medium + " " + frequent,
                       "\"" + medium + "\" \"" + frequent + "\""});
    }
    return out;
}

} // namespace quarrion::bench
