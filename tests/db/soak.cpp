// The randomised checker of the text database (see soak.h).
//
// Time is a logical clock: every operation takes a tick before its call and one after its
// return (its commit), so "committed before the search began" is "returned before the search's
// first tick". A search must give every text that is committed before it began and not deleted
// before it, may give a text whose insert or delete overlapped it, and nothing else; each Id
// once, ascending. Stop words whose commit overlapped an insert or a search may count either way.
#include "tests/db/soak.h"

#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "tests/db/postings.h"
#include "tests/db/words.h"
#include "tests/faults/server.h"
#include "tests/support/testdb.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quarrion::test::soak {

namespace {

using db::Connection;
using db::Statement;
using db::Transaction;

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
constexpr int kLanguages[2] = {29, 31};
constexpr int kVocabulary = 2500;
// A text by its tag, through the primary key (not by a natural scan: see verify).
constexpr const char* kByTag = R"(SELECT "Id" FROM TXT_TEXT WHERE "Id" >= -2147483648
                                  AND "Text" STARTING WITH ? PLAN (TXT_TEXT INDEX (PK_TXT_TEXT)))";

using quarrion::test::letters;

// The vocabulary of a language: made of syllables, at least four bytes, never starting with
// 'q' (the checker's own tags and new words do), the same in every run.
std::vector<std::string> makeVocabulary(int lang) {
    static const std::vector<std::string> en = {
        "ka",  "lo", "mi",  "ter", "sun", "dar", "ven", "ost", "rip", "al", "be",  "cor",
        "dun", "fe", "gil", "ho",  "jas", "nor", "pe",  "ru",  "sil", "tu", "wen", "yo"};
    static const std::vector<std::string> de = {
        "ba", "ä",  "dö",  "fü", "ßel", "gra", "hü",  "kel", "lä",  "mo",   "nör", "pu",
        "rö", "sa", "sch", "tä", "ub",  "wa",  "zei", "ei",  "hau", "stra", "ma",  "ße"};
    const auto& syllables = lang == 0 ? en : de;
    std::mt19937 r(static_cast<unsigned>(lang) + 77);
    std::set<std::string> seen;
    std::vector<std::string> words;
    while (words.size() < kVocabulary) {
        std::string w;
        const int n = 2 + static_cast<int>(r() % 3);
        for (int i = 0; i < n; ++i) w += syllables[r() % syllables.size()];
        if (w.size() < 4 || !seen.insert(w).second) continue;
        words.push_back(w);
    }
    return words;
}

// The word as an operator might type it: as it is, capitalised, or in capitals.
std::string caseOf(const std::string& w, unsigned how) {
    static const std::map<std::string, std::string> upper = {{"ä", "Ä"}, {"ö", "Ö"}, {"ü", "Ü"}};
    if (how % 4 < 2) return w;
    std::string out;
    for (std::size_t i = 0; i < w.size();) {
        const std::size_t len = (static_cast<unsigned char>(w[i]) & 0x80) ? 2 : 1;
        const std::string ch = w.substr(i, len);
        const bool up = how % 4 == 3 || i == 0;
        if (!up)
            out += ch;
        else if (len == 1)
            out += static_cast<char>(ch[0] - 'a' + 'A');
        else {
            const auto u = upper.find(ch);
            out += u == upper.end() ? ch : u->second; // ß stays
        }
        i += len;
    }
    return out;
}

struct TextRec {
    int id = 0;
    int lang = 0; // 0 or 1
    std::string tag;
    std::vector<std::string> words; // distinct, as stored (folded)
    std::uint64_t in0 = 0, in1 = 0;
    std::uint64_t del0 = kNever, del1 = kNever; // the delete's commit, when committed
    // Deletes of it that did not commit: rolled back by hand, met a merge, or cut by a kill.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> undoneDeletes;
};

struct StopRec {
    int lang = 0;
    std::string word;
    std::uint64_t t0 = 0, t1 = kNever; // kNever: in flight
};

struct Term {
    std::string word;
    bool prefix = false;
    bool operator<(const Term& o) const {
        return word != o.word ? word < o.word : prefix < o.prefix;
    }
};

struct Query {
    int lang = 0;
    std::string text;        // as sent
    std::vector<Term> terms; // distinct, folded
};

// 0 no, 1 yes, 2 either
int tri(bool definitelyYes, bool definitelyNo) { return definitelyYes ? 1 : definitelyNo ? 0 : 2; }

class Checker {
public:
    Checker(const Options& o, std::ostream& log) : opt_(o), log_(log) {
        vocab_[0] = makeVocabulary(0);
        vocab_[1] = makeVocabulary(1);
    }
    Result run();

private:
    struct Session : test::ServerConnection {
        explicit Session(const PrivateServer& server)
            : ServerConnection(server, "soak", "COSoak") {}
    };

    std::uint64_t tick() { return ++clock_; }
    std::mt19937_64 rng(std::uint64_t who) {
        std::seed_seq s{opt_.seed, who, static_cast<std::uint64_t>(round_)};
        return std::mt19937_64(s);
    }
    int zipf(std::mt19937_64& r, int n) {
        const double u = std::uniform_real_distribution<double>(0, 1)(r);
        return std::min(n - 1, static_cast<int>(std::exp(u * std::log(n + 1.0))) - 1);
    }
    bool killing() const { return killing_.load(); }
    bool stopping() const { return stopping_.load() || killing_.load(); }
    void fault(const std::string& what);

    // The threads.
    void writer(Connection* c, int w);
    void searcher(Connection* c, int s);
    void merger(Connection* c);
    void admin(Connection* c);

    std::string makeText(std::mt19937_64& r, int lang, const std::string& tag,
                         std::vector<std::string>* words);
    Query makeQuery(std::mt19937_64& r);
    std::vector<int> search(Statement& st, const Query& q);
    // The model's verdict on one search; "" when it holds.
    std::string check(const Query& q, const std::vector<int>& got, std::uint64_t s0,
                      std::uint64_t s1);
    int stopAt(int lang, const std::string& w, std::uint64_t a0, std::uint64_t a1) const;
    int matches(const TextRec& t, const Query& q, std::uint64_t s0, std::uint64_t s1) const;
    std::string describe(int id) const;
    bool waitForModel(std::uint64_t s1);
    void beginOp(std::uint64_t t0) {
        std::lock_guard<std::mutex> l(m_);
        inflight_.insert(t0);
    }
    void endOp(std::uint64_t t0) {
        std::lock_guard<std::mutex> l(m_);
        inflight_.erase(inflight_.find(t0));
        changed_.notify_all();
    }
    void addText(TextRec t);

    // Between rounds: what the server kept of the work in flight, and the exact checks.
    void resolve(Connection* c);
    void verify(Connection* c, const char* when);
    void nextSlot(Connection* c, std::mt19937_64& r);
    void dumpServerLog();
    void validateAfterRestart();
    void describeDuplicateKeywords(Connection* c);
    Result runRounds();

    Options opt_;
    std::ostream& log_;
    std::vector<std::string> vocab_[2];
    std::atomic<std::uint64_t> clock_{0};
    std::atomic<bool> killing_{false}, stopping_{false};
    std::atomic<std::uint64_t> newWords_{0};
    int round_ = 0;
    std::uint64_t killTick_ = 0;
    bool killRound_ = false;                 // this round ends in a kill
    std::atomic<std::uint64_t> lastMove_{0}; // the tick of the generator's last move by hand
    std::unique_ptr<PrivateServer> server_;

    mutable std::mutex m_;
    std::condition_variable changed_;
    std::multiset<std::uint64_t> inflight_;
    std::unordered_map<int, TextRec> texts_;
    std::vector<int> ids_;       // every Id stored, for the deletes' choice
    std::size_t checkedIds_ = 0; // ids_ before this were searched by their tags
    std::map<std::string, std::vector<int>> index_[2];
    std::vector<StopRec> stops_;
    std::map<std::string, TextRec> insertsInFlight_; // by tag, at a kill
    std::map<int, std::uint64_t> deletesInFlight_;   // Id -> its start, at a kill
    std::vector<int> tagCount_;                      // per writer, over all rounds
    std::vector<int> resolvedTexts_;   // texts in flight at a kill that the server kept
    std::optional<Query> failedQuery_; // the first search that broke the model
    Result result_;
    std::mutex logM_;

    // The generator's slots, each a fresh range of 100 000 Ids, used once.
    std::set<std::int64_t> usedSlots_;
    std::int64_t slot_ = 0;
    std::int64_t mainNext_ = 2000000;
};

void Checker::fault(const std::string& what) {
    std::lock_guard<std::mutex> l(logM_);
    std::ostringstream s;
    s << "seed " << opt_.seed << ", round " << round_ << ": " << what;
    if (result_.faults == 0) result_.firstFault = s.str();
    // The first few, each: the later ones often tell what the first one was.
    if (result_.faults++ < 5) {
        log_ << "FAULT " << s.str() << "\n";
        log_.flush();
    }
    stopping_ = true;
}

std::string Checker::makeText(std::mt19937_64& r, int lang, const std::string& tag,
                              std::vector<std::string>* words) {
    static const char* separators[] = {" ", ", ", ". ", " - ", "; ", " (", ") ", "! ", "'", "\n"};
    std::set<std::string> distinct{tag};
    std::string text = tag + " ";
    auto add = [&](const std::string& w) {
        distinct.insert(w);
        text += caseOf(w, static_cast<unsigned>(r()));
        text += separators[r() % (sizeof separators / sizeof *separators)];
    };
    const unsigned kind = r() % 1000;
    if (kind < 3) {
        // So many distinct key words that the text's forward index does not fit.
        std::vector<std::string> all = vocab_[lang];
        std::shuffle(all.begin(), all.end(), r);
        for (int i = 0; i < 1900; ++i) add(all[static_cast<std::size_t>(i)]);
    } else {
        // Most texts are short; some long ones bring many key words (several pending rows).
        const int n =
            kind < 40 ? 150 + static_cast<int>(r() % 450) : 3 + static_cast<int>(r() % 30);
        for (int i = 0; i < n; ++i)
            add(vocab_[lang][static_cast<std::size_t>(zipf(r, kVocabulary))]);
    }
    // New words that the next text, most likely another writer's, brings too.
    if (r() % 2 == 0) add("qn" + letters(newWords_++ / 2));
    if (r() % 4 == 0) add("qn" + letters(newWords_.load() / 2 + 1));
    // Repeats count once.
    if (r() % 3 == 0) add(*std::next(distinct.begin(), static_cast<long>(r() % distinct.size())));
    words->assign(distinct.begin(), distinct.end());
    return text;
}

Query Checker::makeQuery(std::mt19937_64& r) {
    Query q;
    q.lang = r() % 5 < 3 ? 0 : 1;
    const auto& v = vocab_[q.lang];
    std::vector<Term> raw;
    const auto oneTerm = [&]() -> Term {
        const unsigned k = r() % 100;
        if (k < 40) return {v[static_cast<std::size_t>(zipf(r, kVocabulary))], false};
        if (k < 50) return {v[r() % kVocabulary], false};
        if (k < 60) {
            std::lock_guard<std::mutex> l(m_);
            if (!ids_.empty()) {
                const auto t = texts_.find(ids_[r() % ids_.size()]);
                if (t != texts_.end()) return {t->second.tag, false};
            }
            return {"qtnone", false};
        }
        if (k < 68) {
            const std::uint64_t n = newWords_.load() / 2;
            return {"qn" + letters(n > 0 ? r() % n : 0), false};
        }
        if (k < 72) return {"qzabsent" + letters(r() % 5), false};
        if (k < 86) {
            const std::string& w = v[static_cast<std::size_t>(zipf(r, kVocabulary))];
            std::size_t len = 2 + r() % 2;
            // A whole character: a prefix never cuts one.
            while (len < w.size() && (static_cast<unsigned char>(w[len]) & 0xC0) == 0x80) ++len;
            return {w.substr(0, len), true};
        }
        if (k < 92) return {v[static_cast<std::size_t>(zipf(r, kVocabulary))], true};
        if (k < 95) return {"qn" + letters(r() % 26), true};
        {
            std::lock_guard<std::mutex> l(m_);
            for (const StopRec& s : stops_)
                if (s.lang == q.lang && r() % 2 == 0) return {s.word, r() % 4 == 0};
        }
        return {v[static_cast<std::size_t>(zipf(r, 50))], false};
    };
    const unsigned shape = r() % 10;
    const int n = shape < 5 ? 1 : shape < 8 ? 2 : 3;
    for (int i = 0; i < n; ++i) raw.push_back(oneTerm());
    if (r() % 8 == 0) raw.push_back(raw[r() % raw.size()]); // a repeated term
    if (r() % 16 == 0)
        for (int i = 0; i < 5; ++i) raw.push_back(raw[0]);
    static const char* separators[] = {" ", ", ", " - ", "  ", "/"};
    for (const Term& t : raw) {
        if (!q.text.empty()) q.text += separators[r() % 5];
        q.text += caseOf(t.word, static_cast<unsigned>(r())) + (t.prefix ? "*" : "");
    }
    std::set<Term> distinct(raw.begin(), raw.end());
    q.terms.assign(distinct.begin(), distinct.end());
    return q;
}

std::vector<int> Checker::search(Statement& st, const Query& q) {
    st.param(0).setString(q.text);
    st.param(1).setInt(kLanguages[q.lang]);
    std::vector<int> ids;
    for (st.open(); !st.eof(); st.next()) ids.push_back(st.column(0).asInt());
    st.close();
    return ids;
}

// Whether w was a stop word of lang over the operation [a0, a1]: 0 no, 1 yes, 2 either.
int Checker::stopAt(int lang, const std::string& w, std::uint64_t a0, std::uint64_t a1) const {
    for (const StopRec& s : stops_)
        if (s.lang == lang && s.word == w) return tri(s.t1<a0, s.t0> a1);
    return 0;
}

// Whether text t matches query q as a search over [s0, s1] sees it: 0 no, 1 yes, 2 either
// (a stop word committed during the insert or the search).
int Checker::matches(const TextRec& t, const Query& q, std::uint64_t s0, std::uint64_t s1) const {
    // The words that matter (the exact terms, the text's words under a prefix), each with
    // whether it was a stop word at the insert and is one now: 0 no, 1 yes, 2 either.
    struct Word {
        const std::string* word;
        int atInsert, now;
    };
    std::vector<Word> words;
    const auto note = [&](const std::string& w) {
        for (const Word& x : words)
            if (*x.word == w) return;
        words.push_back({&w, stopAt(t.lang, w, t.in0, t.in1), stopAt(t.lang, w, s0, s1)});
    };
    for (const Term& term : q.terms) {
        if (!term.prefix) {
            note(term.word);
            continue;
        }
        for (auto w = std::lower_bound(t.words.begin(), t.words.end(), term.word);
             w != t.words.end() && w->compare(0, term.word.size(), term.word) == 0; ++w)
            note(*w);
    }
    // Each uncertain one is tried both ways.
    std::vector<std::pair<std::size_t, bool>> unsure; // (word, at the insert rather than now)
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].atInsert == 2) unsure.push_back({i, true});
        if (words[i].now == 2) unsure.push_back({i, false});
    }
    if (unsure.size() > 10) return 2;
    const auto has = [&](const std::string& w) {
        return std::binary_search(t.words.begin(), t.words.end(), w);
    };
    std::vector<char> ins(words.size()), cur(words.size());
    const auto at = [&](const std::string& w) {
        std::size_t i = 0;
        while (*words[i].word != w) ++i;
        return i;
    };
    bool any = false, all = true;
    for (unsigned mask = 0; mask < (1u << unsure.size()); ++mask) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            ins[i] = words[i].atInsert == 1;
            cur[i] = words[i].now == 1;
        }
        for (std::size_t k = 0; k < unsure.size(); ++k)
            (unsure[k].second ? ins : cur)[unsure[k].first] = (mask >> k) & 1;
        bool ok = true, someTerm = false;
        for (const Term& term : q.terms) {
            if (!term.prefix) {
                const std::size_t i = at(term.word);
                if (cur[i]) continue; // a stop word is left out of the search
                someTerm = true;
                if (!has(term.word) || ins[i]) ok = false;
            } else {
                // A prefix stays a term, and matches a key word that is not a stop word now.
                someTerm = true;
                bool found = false;
                for (auto w = std::lower_bound(t.words.begin(), t.words.end(), term.word);
                     !found && w != t.words.end() &&
                     w->compare(0, term.word.size(), term.word) == 0;
                     ++w) {
                    const std::size_t i = at(*w);
                    found = !ins[i] && !cur[i];
                }
                if (!found) ok = false;
            }
        }
        const bool m = ok && someTerm;
        any = any || m;
        all = all && m;
    }
    return tri(all, !any);
}

std::string Checker::describe(int id) const {
    std::ostringstream s;
    const auto t = texts_.find(id);
    if (t == texts_.end()) return "text " + std::to_string(id) + ": not in the model";
    const TextRec& r = t->second;
    s << "text " << id << " (" << r.tag << ", language " << kLanguages[r.lang] << ", insert "
      << r.in0 << ".." << r.in1;
    if (r.del0 != kNever) s << ", deleted " << r.del0 << ".." << r.del1;
    for (const auto& [d0, d1] : r.undoneDeletes)
        s << ", a delete not committed " << d0 << ".."
          << (d1 == kNever ? "the kill" : std::to_string(d1));
    s << ", " << r.words.size() << " key words)";
    return s.str();
}

// Waits until every operation that began before s1 has been entered in the model; false when
// the round ends first (the server was killed: the check is left out).
bool Checker::waitForModel(std::uint64_t s1) {
    std::unique_lock<std::mutex> l(m_);
    while (!inflight_.empty() && *inflight_.begin() < s1) {
        if (killing()) return false;
        changed_.wait_for(l, std::chrono::milliseconds(20));
    }
    return true;
}

std::string Checker::check(const Query& q, const std::vector<int>& got, std::uint64_t s0,
                           std::uint64_t s1) {
    // The caller holds m_.
    std::ostringstream why;
    for (std::size_t i = 1; i < got.size(); ++i)
        if (got[i] <= got[i - 1]) {
            why << "not each once, ascending: " << got[i - 1] << " then " << got[i] << "; ";
            break;
        }
    // The candidates: the texts of the rarest exact term that is surely not a stop word, else
    // of the first prefix, else every text.
    const std::vector<int>* rarest = nullptr;
    bool anyExact = false;
    static const std::vector<int> none;
    for (const Term& t : q.terms)
        if (!t.prefix && stopAt(q.lang, t.word, s0, s1) == 0) {
            const auto it = index_[q.lang].find(t.word);
            const std::vector<int>& ids = it == index_[q.lang].end() ? none : it->second;
            if (!anyExact || ids.size() < rarest->size()) rarest = &ids;
            anyExact = true;
        }
    std::vector<int> candidates;
    if (anyExact)
        candidates = *rarest;
    else {
        const auto p =
            std::find_if(q.terms.begin(), q.terms.end(), [](const Term& t) { return t.prefix; });
        if (p != q.terms.end()) {
            for (auto it = index_[q.lang].lower_bound(p->word);
                 it != index_[q.lang].end() && it->first.compare(0, p->word.size(), p->word) == 0;
                 ++it)
                candidates.insert(candidates.end(), it->second.begin(), it->second.end());
            std::sort(candidates.begin(), candidates.end());
            candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        } else
            for (const auto& [id, t] : texts_) candidates.push_back(id);
    }
    std::vector<int> given = got;
    std::sort(given.begin(), given.end());
    given.erase(std::unique(given.begin(), given.end()), given.end());
    std::vector<int> missing, extra;
    for (int id : candidates) {
        const TextRec& t = texts_.at(id);
        if (t.lang != q.lang) continue;
        const int visible = t.in0 > s1 || t.del1 < s0 ? 0 : t.in1 < s0 && t.del0 > s1 ? 1 : 2;
        if (visible != 1 || std::binary_search(given.begin(), given.end(), id)) continue;
        if (matches(t, q, s0, s1) == 1) missing.push_back(id);
    }
    for (int id : given) {
        const auto t = texts_.find(id);
        if (t == texts_.end() || t->second.lang != q.lang || t->second.in0 > s1 ||
            t->second.del1 < s0 || matches(t->second, q, s0, s1) == 0)
            extra.push_back(id);
    }
    if (missing.empty() && extra.empty() && why.str().empty()) return {};
    why << "search '" << q.text << "' (language " << kLanguages[q.lang] << ", " << s0 << ".." << s1
        << ", " << got.size() << " hits): ";
    const auto list = [&](const char* what, const std::vector<int>& ids) {
        if (ids.empty()) return;
        why << ids.size() << " " << what << ":";
        for (std::size_t i = 0; i < ids.size() && i < 5; ++i) why << "\n    " << describe(ids[i]);
        why << "\n  ";
    };
    list("missing", missing);
    list("not expected", extra);
    // A stop word that came while the search ran changes what it may give.
    for (const StopRec& s : stops_)
        if (s.lang == q.lang && s.t0 <= s1 && s.t1 >= s0)
            why << "stop word '" << s.word << "' added " << s.t0 << ".."
                << (s.t1 == kNever ? std::string("not yet") : std::to_string(s.t1)) << "; ";
    return why.str();
}

void Checker::addText(TextRec t) {
    // The caller holds m_.
    ids_.push_back(t.id);
    for (const std::string& w : t.words) index_[t.lang][w].push_back(t.id);
    const int id = t.id;
    const std::string second =
        t.tag + ", insert " + std::to_string(t.in0) + ".." + std::to_string(t.in1);
    if (!texts_.emplace(id, std::move(t)).second)
        fault("Id " + std::to_string(id) + " given to two texts: " + describe(id) + ", and " +
              second + "; the generator last moved by hand at " + std::to_string(lastMove_.load()));
}

bool lockConflict(const std::exception& e) {
    const std::string m = e.what();
    return m.find("lock conflict") != std::string::npos ||
           m.find("deadlock") != std::string::npos ||
           m.find("update conflict") != std::string::npos;
}

void Checker::writer(Connection* c, int w) {
    auto r = rng(100 + static_cast<std::uint64_t>(w));
    try {
        Statement st("CInsert", c);
        st.setSql(R"(EXECUTE PROCEDURE PRC_TXT_INSERT(:"RefTxt", :"RefLang", :"PriorText"))");
        st.prepare();
        st.param(2).clear();
        while (!stopping()) {
            // A pace that leaves the searchers time to check many searches per text.
            std::this_thread::sleep_for(
                std::chrono::microseconds(r() % static_cast<std::uint64_t>(2000 * opt_.pace + 1)));
            TextRec t;
            t.lang = r() % 5 < 3 ? 0 : 1;
            t.tag = "qt" + letters(static_cast<std::uint64_t>(w)) + "x" +
                    letters(static_cast<std::uint64_t>(tagCount_[static_cast<std::size_t>(w)]++));
            const std::string text = makeText(r, t.lang, t.tag, &t.words);
            st.param(0).setString(text);
            st.param(1).setInt(kLanguages[t.lang]);
            {
                std::lock_guard<std::mutex> l(m_);
                t.in0 = tick();
                inflight_.insert(t.in0);
            }
            try {
                st.execute();
                t.id = st.column(0).asInt();
                t.in1 = tick();
                std::lock_guard<std::mutex> l(m_);
                inflight_.erase(inflight_.find(t.in0));
                ++result_.texts;
                addText(std::move(t));
                changed_.notify_all();
            } catch (const std::exception& e) {
                {
                    std::lock_guard<std::mutex> l(m_);
                    inflight_.erase(inflight_.find(t.in0));
                    changed_.notify_all();
                    if (killing()) {
                        insertsInFlight_[t.tag] = std::move(t);
                        return;
                    }
                    ++result_.refused;
                }
                // An Id given twice: what the model knows of it.
                std::string known;
                {
                    static const std::regex idIs(R"re("Id" = (-?\d+))re");
                    std::smatch m;
                    const std::string what = e.what();
                    if (std::regex_search(what, m, idIs)) {
                        std::lock_guard<std::mutex> l(m_);
                        known = "\n    " + describe(std::stoi(m[1].str())) +
                                "; the generator last moved by hand at " +
                                std::to_string(lastMove_.load()) + ", now " +
                                std::to_string(tick());
                    }
                }
                fault("writer " + std::to_string(w) + " refused a text: " + e.what() + known);
                return;
            }
        }
    } catch (const std::exception& e) {
        if (!killing()) fault(std::string("writer: ") + e.what());
    }
}

void Checker::searcher(Connection* c, int s) {
    auto r = rng(200 + static_cast<std::uint64_t>(s));
    try {
        Statement st("CSearch", c);
        st.setSql(R"(SELECT "RefText" FROM PRC_TXT_DOSEARCH(?, ?))");
        st.prepare();
        while (!stopping()) {
            const Query q = makeQuery(r);
            const std::uint64_t s0 = tick();
            std::vector<int> got;
            try {
                got = search(st, q);
            } catch (const std::exception& e) {
                if (!killing()) fault("search '" + q.text + "' failed: " + e.what());
                return;
            }
            const std::uint64_t s1 = tick();
            if (!waitForModel(s1)) return;
            std::unique_lock<std::mutex> l(m_);
            const std::string why = check(q, got, s0, s1);
            ++result_.searches;
            l.unlock();
            if (!why.empty()) {
                {
                    std::lock_guard<std::mutex> g(logM_);
                    if (!failedQuery_) failedQuery_ = q;
                }
                fault(why);
            }
        }
    } catch (const std::exception& e) {
        if (!killing()) fault(std::string("searcher: ") + e.what());
    }
}

void Checker::merger(Connection* c) {
    auto r = rng(300);
    try {
        Statement st("CMerge", c);
        st.setSql("EXECUTE PROCEDURE PRC_TXT_MERGE");
        st.prepare();
        while (!stopping()) {
            try {
                st.execute();
                std::lock_guard<std::mutex> l(m_);
                ++result_.merges;
            } catch (const std::exception& e) {
                if (!killing()) fault(std::string("a merge by hand failed: ") + e.what());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(r() % 100));
        }
    } catch (const std::exception& e) {
        if (!killing()) fault(std::string("merger: ") + e.what());
    }
}

// Moves the text generator to a slot of Ids not used yet: below the Ids used so far, far above
// them, negative, near either end of INTEGER, or on after the last ordinary one.
void Checker::nextSlot(Connection* c, std::mt19937_64& r) {
    std::int64_t at = 0;
    for (int tries = 0; tries < 100; ++tries) {
        switch (r() % 6) {
        case 0:
            at = 100000 * static_cast<std::int64_t>(1 + r() % 18);
            break;
        case 1:
            at = 1000000000 + 100000 * static_cast<std::int64_t>(r() % 5000);
            break;
        case 2:
            at = -100000 * static_cast<std::int64_t>(1 + r() % 5000);
            break;
        case 3:
            at = r() % 2 ? 2147300000 : -2147400000;
            break;
        default:
            at = mainNext_;
            break;
        }
        if (!usedSlots_.count(at)) break;
    }
    if (usedSlots_.count(at)) at = mainNext_;
    if (at == mainNext_) mainNext_ += 100000;
    usedSlots_.insert(at);
    if (opt_.movesByGenId) {
        // A jump by GEN_ID instead of the DDL: the writers' own steps meanwhile land it a few
        // Ids further, still inside the fresh range.
        Statement st("CJump", c);
        st.setSql("SELECT GEN_ID(SEQ_TXT_TEXT, " + std::to_string(at) +
                  " - GEN_ID(SEQ_TXT_TEXT, 0)) FROM RDB$DATABASE");
        st.open();
        st.close();
    } else {
        Statement st("CRestart", c);
        st.setSql("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH " + std::to_string(at));
        st.execute();
    }
    slot_ = at;
    lastMove_ = tick();
    std::lock_guard<std::mutex> l(m_);
    ++result_.restarts;
}

void Checker::admin(Connection* c) {
    auto r = rng(400);
    auto lastMoveAt = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    int stopsAdded[2] = {0, 0};
    for (const StopRec& s : stops_) ++stopsAdded[s.lang];
    try {
        Statement gen("CGen", c);
        gen.setSql("SELECT GEN_ID(SEQ_TXT_TEXT, 0) FROM RDB$DATABASE");
        gen.prepare();
        while (!stopping()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + r() % 40));
            if (stopping()) break;
            const unsigned what = r() % 100;
            try {
                gen.open();
                const std::int64_t stands = std::stoll(gen.column(0).asString());
                gen.close();
                const bool moving = opt_.moves && (opt_.movesBeforeKills || !killRound_);
                const bool due =
                    std::chrono::steady_clock::now() - lastMoveAt > std::chrono::seconds(2);
                if (stands - slot_ > 50000 || (moving && (what < 3 || due))) {
                    lastMoveAt = std::chrono::steady_clock::now();
                    nextSlot(c, r);
                    continue;
                }
            } catch (const std::exception& e) {
                if (!killing()) fault(std::string("moving the generator: ") + e.what());
                return;
            }
            if (what < 60) {
                // A delete, one in four rolled back.
                int id = 0;
                {
                    std::lock_guard<std::mutex> l(m_);
                    for (int k = 0; k < 5 && id == 0 && !ids_.empty(); ++k) {
                        const int candidate = ids_[r() % ids_.size()];
                        if (texts_.at(candidate).del0 == kNever) id = candidate;
                    }
                }
                if (id == 0) continue;
                const bool rollback = r() % 4 == 0;
                // 0 done, 1 met a merge at work (it waits for none: tried again), 2 the end.
                const auto attempt = [&]() -> int {
                    Transaction tr("TDelete", c);
                    Statement st("CDelete", c, &tr);
                    st.setSql(R"(DELETE FROM TXT_TEXT WHERE "Id" = ?)");
                    st.prepare();
                    st.param(0).setInt(id);
                    const std::uint64_t d0 = tick();
                    beginOp(d0);
                    try {
                        st.execute();
                        if (rollback) {
                            tr.rollback();
                            endOp(d0);
                            std::lock_guard<std::mutex> l(m_);
                            texts_.at(id).undoneDeletes.push_back({d0, tick()});
                            ++result_.rolledBack;
                            return 0;
                        }
                        tr.commit();
                        const std::uint64_t d1 = tick();
                        std::lock_guard<std::mutex> l(m_);
                        TextRec& t = texts_.at(id);
                        t.del0 = d0;
                        t.del1 = d1;
                        ++result_.deletes;
                        inflight_.erase(inflight_.find(d0));
                        changed_.notify_all();
                        return 0;
                    } catch (const std::exception& e) {
                        if (killing()) {
                            std::lock_guard<std::mutex> l(m_);
                            texts_.at(id).undoneDeletes.push_back({d0, kNever});
                            deletesInFlight_[id] = d0;
                            inflight_.erase(inflight_.find(d0));
                            return 2;
                        }
                        try {
                            tr.rollback();
                        } catch (...) {
                        }
                        endOp(d0);
                        {
                            std::lock_guard<std::mutex> l(m_);
                            texts_.at(id).undoneDeletes.push_back({d0, tick()});
                        }
                        if (lockConflict(e)) return 1;
                        fault("delete of " + std::to_string(id) + " failed: " + e.what());
                        return 2;
                    }
                };
                int done = 1;
                for (int tries = 0; tries < 50 && done == 1 && !stopping(); ++tries) {
                    done = attempt();
                    if (done == 1)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1 + r() % 20));
                }
                if (done == 2) return;
            } else if (what < 63) {
                const int lang = static_cast<int>(r() % 2);
                if (stopsAdded[lang] >= opt_.stopWords) continue;
                const std::string word = vocab_[lang][static_cast<std::size_t>(20 + zipf(r, 400))];
                {
                    std::lock_guard<std::mutex> l(m_);
                    if (std::any_of(stops_.begin(), stops_.end(), [&](const StopRec& s) {
                            return s.lang == lang && s.word == word;
                        }))
                        continue;
                }
                ++stopsAdded[lang];
                Statement st("CStop", c);
                st.setSql(
                    R"(INSERT INTO TXT_IGNORDEWORD ("IgnoreWord", "RefLanguage") VALUES (?, ?))");
                st.prepare();
                st.param(0).setString(caseOf(word, static_cast<unsigned>(r())));
                st.param(1).setInt(kLanguages[lang]);
                std::size_t at;
                {
                    std::lock_guard<std::mutex> l(m_);
                    at = stops_.size();
                    stops_.push_back({lang, word, tick(), kNever});
                    inflight_.insert(stops_[at].t0);
                }
                try {
                    st.execute();
                    std::lock_guard<std::mutex> l(m_);
                    stops_[at].t1 = tick();
                    inflight_.erase(inflight_.find(stops_[at].t0));
                    ++result_.stopWords;
                    changed_.notify_all();
                } catch (const std::exception& e) {
                    {
                        std::lock_guard<std::mutex> l(m_);
                        inflight_.erase(inflight_.find(stops_[at].t0));
                        changed_.notify_all();
                        if (killing()) return; // resolved after the restart
                    }
                    fault("stop word " + word + " refused: " + e.what());
                    return;
                }
            }
        }
    } catch (const std::exception& e) {
        if (!killing()) fault(std::string("admin: ") + e.what());
    }
}

// After a restart: which texts, deletes and stop words in flight at the kill the server kept.
void Checker::resolve(Connection* c) {
    const std::uint64_t now = tick();
    for (auto& [tag, t] : insertsInFlight_) {
        Statement st("CFind", c);
        st.setSql(kByTag);
        st.prepare();
        st.param(0).setString(tag + " ");
        st.open();
        if (st.eof()) {
            ++result_.inFlightDropped;
            continue;
        }
        t.id = st.column(0).asInt();
        t.in1 = now;
        ++result_.inFlightKept;
        resolvedTexts_.push_back(t.id);
        addText(std::move(t));
    }
    insertsInFlight_.clear();
    for (const auto& [id, d0] : deletesInFlight_) {
        Statement st("CFind", c);
        st.setSql(R"(SELECT Count(*) FROM TXT_TEXT WHERE "Id" = ?)");
        st.prepare();
        st.param(0).setInt(id);
        st.open();
        if (st.column(0).asInt() == 0) {
            texts_.at(id).del0 = d0;
            texts_.at(id).del1 = now;
        }
    }
    deletesInFlight_.clear();
    for (std::size_t i = 0; i < stops_.size(); ++i) {
        if (stops_[i].t1 != kNever) continue;
        Statement st("CFind", c);
        st.setSql(
            R"(SELECT Count(*) FROM TXT_IGNORDEWORD WHERE "RefLanguage" = ? AND "FoldedWord" = ?)");
        st.prepare();
        st.param(0).setInt(kLanguages[stops_[i].lang]);
        st.param(1).setString(stops_[i].word);
        st.open();
        if (st.column(0).asInt() == 0)
            stops_.erase(stops_.begin() + static_cast<long>(i--));
        else
            stops_[i].t1 = now;
    }
    inflight_.clear();
}

// With nothing running: the database holds exactly the model's texts, its chunks keep their
// rules, each key word is there once, each link once, and searches give exactly the texts.
void Checker::verify(Connection* c, const char* when) {
    const auto number = [&](const std::string& sql) {
        Statement st("CCount", c);
        st.setSql(sql);
        st.open();
        return std::stoll(st.column(0).asString());
    };
    const auto expectEmpty = [&](const std::string& sql, const std::string& what) {
        if (result_.faults == 0 && number(sql) != 0) fault(std::string(when) + ": " + what);
    };
    const std::string chunks = postingFault(c);
    if (!chunks.empty()) fault(std::string(when) + ": the chunks break their rules: " + chunks);
    const bool twiceBefore = result_.faults > 0;
    expectEmpty(R"(SELECT Count(*) FROM (SELECT "RefLanguage", "Word" FROM TXT_KEYWORD
                   GROUP BY 1, 2 HAVING Count(*) > 1))",
                "a key word is there twice");
    if (!twiceBefore && result_.faults > 0) describeDuplicateKeywords(c);
    expectEmpty(R"(SELECT Count(*) FROM (SELECT "RefKeyword", "RefText" FROM TXT_KEYWORDTEXT
                   GROUP BY 1, 2 HAVING Count(*) > 1))",
                "a link is there twice");
    {
        // Every key word that links and chunks name is one that its unique index finds (as a
        // search finds a key word), and no two key words share an Id (which only the generator
        // gives: a generator page lost at a kill would give its Ids again).
        std::set<int> ids;
        int twiceId = 0;
        Statement k("CKeywordIds", c);
        k.setSql(R"(SELECT "Id" FROM TXT_KEYWORD WHERE "RefLanguage" >= -2147483648
                     PLAN (TXT_KEYWORD INDEX (UQ_TXT_KEYWORD_WORD)))");
        for (k.open(); !k.eof(); k.next())
            if (!ids.insert(k.column(0).asInt()).second) twiceId = k.column(0).asInt();
        if (twiceId != 0 && result_.faults == 0)
            fault(std::string(when) + ": key word Id " + std::to_string(twiceId) +
                  " is given to two key words");
        const auto named = [&](const char* sql, const char* what) {
            Statement st("CNamed", c);
            st.setSql(sql);
            for (st.open(); !st.eof() && result_.faults == 0; st.next())
                if (!ids.count(st.column(0).asInt()))
                    fault(std::string(when) + ": " + what + " of key word " +
                          st.column(0).asString() + ", which its word does not find");
        };
        named(R"(SELECT DISTINCT "RefKeyword" FROM TXT_KEYWORDTEXT WHERE "Segment" >= -2147483648
                 PLAN SORT (TXT_KEYWORDTEXT INDEX (PK_TXT_KEYWORDTEXT)))",
              "links");
        named(R"(SELECT DISTINCT "RefKeyword" FROM TXT_POSTING WHERE "RefKeyword" >= -2147483648
                 PLAN SORT (TXT_POSTING INDEX (PK_TXT_POSTING)))",
              "chunks");
    }
    expectEmpty(R"(SELECT Count(*) FROM TXT_PENDING P
                   WHERE NOT EXISTS (SELECT 1 FROM TXT_TEXT T WHERE T."Id" = P."RefText"))",
                "a pending row of a text that is not there");
    {
        // The texts through the primary key: after a kill a pointer page can mark a data page
        // of committed texts empty, and a natural scan then passes them by (validation
        // repairs it). That is told apart from a loss.
        std::set<int> stored, model, natural;
        Statement st("CIds", c);
        st.setSql(R"(SELECT "Id" FROM TXT_TEXT WHERE "Id" >= -2147483648
                     PLAN (TXT_TEXT INDEX (PK_TXT_TEXT)))");
        for (st.open(); !st.eof(); st.next()) stored.insert(st.column(0).asInt());
        Statement nat("CNatural", c);
        nat.setSql(R"(SELECT "Id" FROM TXT_TEXT PLAN (TXT_TEXT NATURAL))");
        for (nat.open(); !nat.eof(); nat.next()) natural.insert(nat.column(0).asInt());
        if (natural != stored) {
            std::vector<int> hidden;
            std::set_difference(stored.begin(), stored.end(), natural.begin(), natural.end(),
                                std::back_inserter(hidden));
            std::lock_guard<std::mutex> l(logM_);
            log_ << "NOTE seed " << opt_.seed << ", round " << round_ << ", " << when << ": "
                 << hidden.size() << " texts found by the primary key are not found by a natural"
                 << " scan (a pointer page marks their data page empty), first "
                 << (hidden.empty() ? 0 : hidden[0]) << "; " << natural.size() << " by the scan, "
                 << stored.size() << " by the key\n";
            ++result_.hiddenFromScans;
        }
        for (const auto& [id, t] : texts_)
            if (t.del0 == kNever) model.insert(id);
        std::vector<int> lost, more;
        std::set_difference(model.begin(), model.end(), stored.begin(), stored.end(),
                            std::back_inserter(lost));
        std::set_difference(stored.begin(), stored.end(), model.begin(), model.end(),
                            std::back_inserter(more));
        if (!lost.empty()) {
            // Each by its tag too: gone, or there under another Id.
            std::ostringstream s;
            s << when << " (killed at " << killTick_ << ", the generator last moved by hand at "
              << lastMove_ << "): " << lost.size() << " committed texts are gone:";
            for (std::size_t i = 0; i < lost.size() && i < 8; ++i) {
                Statement find("CFind", c);
                find.setSql(kByTag);
                find.prepare();
                find.param(0).setString(texts_.at(lost[i]).tag + " ");
                find.open();
                s << "\n    " << describe(lost[i])
                  << (find.eof() ? ", not there by its tag either"
                                 : ", there by its tag as " + find.column(0).asString());
                // What its own transaction wrote besides the text's row.
                Statement rest("CRest", c);
                rest.setSql(R"(SELECT (SELECT Count(*) FROM TXT_KEYWORDTEXT WHERE "RefText" = ?),
                                      (SELECT Count(*) FROM TXT_PENDING
                                       WHERE "RefLanguage" >= -2147483648 AND "RefText" = ?
                                       PLAN (TXT_PENDING INDEX (IX_TXT_PENDING_LANGUAGE_TEXT)))
                               FROM RDB$DATABASE)");
                rest.prepare();
                rest.param(0).setInt(lost[i]);
                rest.param(1).setInt(lost[i]);
                rest.open();
                s << "; its links " << rest.column(0).asString() << ", its pending rows "
                  << rest.column(1).asString();
            }
            fault(s.str());
        }
        if (!more.empty())
            fault(std::string(when) + ": " + std::to_string(more.size()) +
                  " texts are there that were never committed or were deleted, first " +
                  describe(more[0]));
    }

    Statement st("CSearch", c);
    st.setSql(R"(SELECT "RefText" FROM PRC_TXT_DOSEARCH(?, ?))");
    st.prepare();
    const auto exact = [&](const Query& q) {
        const std::uint64_t t = tick();
        const std::vector<int> got = search(st, q);
        const std::string why = check(q, got, t, t);
        ++result_.searches;
        if (!why.empty()) fault(std::string(when) + ": " + why);
    };
    // A text that was in flight at a kill is there whole: found by each of its words.
    for (int id : resolvedTexts_) {
        const auto t = texts_.find(id);
        if (t == texts_.end() || t->second.del0 != kNever) continue;
        for (std::size_t i = 0; i < t->second.words.size() && i < 40; ++i) {
            Query q;
            q.lang = t->second.lang;
            q.text = t->second.words[i];
            q.terms = {{q.text, false}};
            exact(q);
        }
    }
    resolvedTexts_.clear();
    auto r = rng(500);
    for (int i = 0; i < 150 && result_.faults == 0; ++i) exact(makeQuery(r));
    // A merge now takes every pending row, and changes no search.
    Statement merge("CMerge", c);
    merge.setSql("EXECUTE PROCEDURE PRC_TXT_MERGE");
    merge.execute();
    expectEmpty("SELECT Count(*) FROM TXT_PENDING", "pending rows left after a merge");
    const std::string after = postingFault(c);
    if (!after.empty())
        fault(std::string(when) + ", merged: the chunks break their rules: " + after);
    for (int i = 0; i < 50 && result_.faults == 0; ++i) exact(makeQuery(r));

    // Each key word once also by a natural scan, and as the unique index gives them in order;
    // the key words that no text ever stored holds (those of texts cut off or refused) counted.
    {
        const auto walk = [&](const char* sql, const char* how) {
            std::set<std::pair<int, std::string>> seen;
            Statement ws("CWords", c);
            ws.setSql(sql);
            long orphans = 0;
            for (ws.open(); !ws.eof(); ws.next()) {
                const int lang = ws.column(0).asInt();
                const std::string word = ws.column(1).asString();
                if (!seen.insert({lang, word}).second && result_.faults == 0)
                    fault(std::string(when) + ": key word '" + word + "' of language " +
                          std::to_string(lang) + " is there twice " + how);
                const int l = lang == kLanguages[0] ? 0 : lang == kLanguages[1] ? 1 : -1;
                if (l >= 0 && !index_[l].count(word)) ++orphans;
            }
            return std::make_pair(static_cast<long>(seen.size()), orphans);
        };
        const auto natural = walk(R"(SELECT "RefLanguage", "Word" FROM TXT_KEYWORD
                                     PLAN (TXT_KEYWORD NATURAL))",
                                  "by a natural scan");
        const auto byIndex = walk(R"(SELECT "RefLanguage", "Word" FROM TXT_KEYWORD
                                     WHERE "RefLanguage" >= -2147483648
                                     PLAN (TXT_KEYWORD INDEX (UQ_TXT_KEYWORD_WORD)))",
                                  "by its unique index");
        std::lock_guard<std::mutex> l(logM_);
        log_ << "KEYWORDS seed " << opt_.seed << ", round " << round_ << ", " << when << ": "
             << byIndex.first << " by the index, " << natural.first << " by a natural scan; "
             << byIndex.second << " that no text ever stored holds\n";
    }
    // Every slot can be taken by a later writer (none is left held or in a state an update
    // cannot pass).
    try {
        Transaction tr("trSlots", c);
        Statement slots("CSlots", c, &tr);
        slots.setSql(R"(UPDATE TXT_KEYWORD_SLOT SET "Slot" = "Slot")");
        slots.execute();
        tr.rollback();
    } catch (const std::exception& e) {
        if (result_.faults == 0)
            fault(std::string(when) + ": the key-word slots cannot all be taken: " + e.what());
    }
    // Every text stored since the last check is found by its own tag (a word only it holds).
    std::size_t from = checkedIds_;
    checkedIds_ = ids_.size();
    for (std::size_t i = from; i < ids_.size() && result_.faults == 0; ++i) {
        const auto t = texts_.find(ids_[i]);
        if (t == texts_.end() || t->second.del0 != kNever) continue;
        Query q;
        q.lang = t->second.lang;
        q.text = t->second.tag;
        q.terms = {{q.text, false}};
        exact(q);
    }
}

// Each key word there twice, as the check's walk of its unique index met it: its rows by a
// natural scan (two rows, or one met twice by the walk), and what the index holds for it.
void Checker::describeDuplicateKeywords(Connection* c) {
    Statement walk("CDupWalk", c);
    walk.setSql(R"(SELECT "RefLanguage", "Word", Count(*) FROM TXT_KEYWORD
                   GROUP BY 1, 2 HAVING Count(*) > 1
                   PLAN (TXT_KEYWORD ORDER UQ_TXT_KEYWORD_WORD))");
    std::vector<std::pair<int, std::string>> twice;
    for (walk.open(); !walk.eof() && twice.size() < 10; walk.next())
        twice.push_back({walk.column(0).asInt(), walk.column(1).asString()});
    walk.close();
    std::ostringstream s;
    for (const auto& [lang, word] : twice) {
        const auto rows = [&](const char* plan) {
            Statement st("CDupRows", c);
            st.setSql(std::string(R"(SELECT "Id", RDB$DB_KEY, RDB$RECORD_VERSION FROM TXT_KEYWORD
                                     WHERE "RefLanguage" = ? AND "Word" = ? )") +
                      plan);
            st.prepare();
            st.param(0).setInt(lang);
            st.param(1).setString(word);
            std::string out;
            int n = 0;
            for (st.open(); !st.eof(); st.next(), ++n) {
                std::string key;
                for (unsigned char b : st.column(1).asString()) {
                    static const char* hex = "0123456789abcdef";
                    key += hex[b >> 4];
                    key += hex[b & 15];
                }
                out += " Id " + st.column(0).asString() + " at " + key + " by transaction " +
                       st.column(2).asString() + ";";
            }
            return std::to_string(n) + " rows:" + out;
        };
        s << "\n    language " << lang << ", '" << word << "': by a natural scan "
          << rows("PLAN (TXT_KEYWORD NATURAL)") << " by its unique index "
          << rows("PLAN (TXT_KEYWORD INDEX (UQ_TXT_KEYWORD_WORD))");
    }
    std::lock_guard<std::mutex> l(logM_);
    log_ << "The key words there twice:" << s.str() << "\n";
}

// gfix -v -full -n right after a restart, before anything attaches: what the kill left.
void Checker::validateAfterRestart() {
    // The first attachment after a crash can start the automatic sweep, and validation
    // cannot run beside it: tried again a few times.
    std::string out;
    for (int i = 0; i < 10; ++i) {
        out = server_->gfix("-v -full -n", "soak");
        if (out.find("secondary server attachments cannot validate") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::istringstream in(out);
    std::vector<std::string> found;
    bool clean = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Validation finished: 0 errors, 0 warnings") != std::string::npos)
            clean = true;
        // Not the log's date lines, the database's name or the ends of gfix's own output.
        static const std::regex dated(R"(^\S+\t\w{3} \w{3} +\d+ \d\d:\d\d:\d\d \d{4}$)");
        if (line.find("Validation started") != std::string::npos ||
            line.find("Database: ") != std::string::npos ||
            line.find("gfix rc=0") != std::string::npos ||
            line.find_first_not_of(" \t") == std::string::npos || std::regex_match(line, dated))
            continue;
        found.push_back(line);
    }
    if (clean) return;
    std::lock_guard<std::mutex> l(logM_);
    ++result_.damagedAtRestart;
    log_ << "NOTE seed " << opt_.seed << ", round " << round_
         << ": validation after the restart:\n";
    for (std::size_t i = 0; i < found.size() && i < 40; ++i) log_ << "  " << found[i] << "\n";
    log_.flush();
}

// What the server wrote to its log, the restart's lines included.
void Checker::dumpServerLog() {
    std::ifstream serverLog(server_->root() + "/log/firebird3.0.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(serverLog, line);) lines.push_back(line);
    std::lock_guard<std::mutex> l(logM_);
    log_ << "The server's log, its last lines:\n";
    for (std::size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i)
        log_ << "  " << lines[i] << "\n";
}

Result Checker::run() {
    try {
        return runRounds();
    } catch (const std::exception& e) {
        // The server gone by itself, or a check that could not run: what its log says.
        if (server_) {
            std::lock_guard<std::mutex> l(logM_);
            log_ << "Stopped by: " << e.what() << "\n";
        }
        if (server_) dumpServerLog();
        throw;
    }
}

Result Checker::runRounds() {
    server_ = std::make_unique<PrivateServer>("soak" + std::to_string(opt_.seed));
    server_->createTextDatabase("soak");
    tagCount_.assign(static_cast<std::size_t>(opt_.writers), 0);
    {
        Session s(*server_);
        Statement st("CSize", &s.connection);
        st.setSql(R"(UPDATE TXT_MERGE SET "SegmentSize" = )" + std::to_string(opt_.segmentSize));
        st.execute();
        if (opt_.sweepInterval >= 0) {
            const std::string out =
                server_->gfix("-h " + std::to_string(opt_.sweepInterval), "soak");
            if (out.find("gfix rc=0") == std::string::npos)
                throw std::runtime_error("cannot set the sweep interval: " + out);
        }
        // Ordinary Ids start above the slots below them.
        std::mt19937_64 r(opt_.seed);
        mainNext_ = 2000000;
        usedSlots_.insert(mainNext_);
        slot_ = mainNext_;
        mainNext_ += 100000;
        Statement g("CRestart", &s.connection);
        g.setSql("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH " + std::to_string(slot_));
        g.execute();
    }
    const int rounds = opt_.kills + 1;
    std::mt19937_64 timing(opt_.seed * 7919 + 1);
    for (round_ = 0; round_ < rounds && result_.faults == 0; ++round_) {
        killing_ = false;
        stopping_ = false;
        const double share = opt_.seconds / rounds;
        const auto length = std::chrono::milliseconds(static_cast<long>(
            1000 * share * std::uniform_real_distribution<double>(0.5, 1.5)(timing)));
        const bool kill = round_ < opt_.kills;
        killRound_ = kill;
        std::vector<std::unique_ptr<Session>> sessions;
        for (int i = 0; i < opt_.writers + opt_.searchers + 2; ++i)
            sessions.push_back(std::make_unique<Session>(*server_));
        const Result before = result_;
        std::vector<std::thread> threads;
        int at = 0;
        for (int w = 0; w < opt_.writers; ++w)
            threads.emplace_back(&Checker::writer, this,
                                 &sessions[static_cast<std::size_t>(at++)]->connection, w);
        for (int s = 0; s < opt_.searchers; ++s)
            threads.emplace_back(&Checker::searcher, this,
                                 &sessions[static_cast<std::size_t>(at++)]->connection, s);
        threads.emplace_back(&Checker::merger, this,
                             &sessions[static_cast<std::size_t>(at++)]->connection);
        threads.emplace_back(&Checker::admin, this,
                             &sessions[static_cast<std::size_t>(at++)]->connection);
        const auto begun = std::chrono::steady_clock::now();
        const auto until = begun + length;
        const auto cap = begun + std::chrono::milliseconds(static_cast<long>(10000 * opt_.seconds));
        const auto enoughDone = [&] {
            std::lock_guard<std::mutex> l(m_);
            return result_.texts >= opt_.atLeastTexts && result_.searches >= opt_.atLeastSearches &&
                   result_.deletes >= opt_.atLeastDeletes && result_.merges >= opt_.atLeastMerges &&
                   result_.restarts >= opt_.atLeastRestarts;
        };
        while (!stopping_) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= until && (kill || now >= cap || enoughDone())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (kill && !stopping_) {
            killing_ = true;
            killTick_ = tick();
            server_->kill();
        } else
            stopping_ = true;
        for (std::thread& t : threads) t.join();
        sessions.clear();
        if (killing_) {
            server_->start();
            ++result_.kills;
            if (opt_.validate) validateAfterRestart();
        }
        if (result_.faults > 0) {
            dumpServerLog();
            // The failing search once more with nothing running: a fault that stays is one of
            // the stored state, one that goes was one of the moment.
            if (failedQuery_) {
                Session v(*server_);
                if (killing_) resolve(&v.connection);
                Statement st("CSearch", &v.connection);
                st.setSql(R"(SELECT "RefText" FROM PRC_TXT_DOSEARCH(?, ?))");
                st.prepare();
                const std::uint64_t t = tick();
                const std::string why = check(*failedQuery_, search(st, *failedQuery_), t, t);
                std::lock_guard<std::mutex> l(logM_);
                log_ << "The same search with nothing running"
                     << (killing_ ? ", after the restart: " : ": ") << (why.empty() ? "holds" : why)
                     << "\n";
                const std::string chunks = postingFault(&v.connection);
                log_ << "The chunks: " << (chunks.empty() ? "keep their rules" : chunks) << "\n";
            }
            break;
        }
        Session v(*server_);
        resolve(&v.connection);
        verify(&v.connection, killing_ ? "after the kill" : "after the stop");
        if (result_.faults > 0) dumpServerLog();
        std::lock_guard<std::mutex> l(logM_);
        log_ << "seed " << opt_.seed << " round " << round_
             << (killing_ ? " (killed)" : " (stopped)") << ": " << result_.texts - before.texts
             << " texts, " << result_.searches - before.searches << " searches, "
             << result_.deletes - before.deletes << " deletes ("
             << result_.rolledBack - before.rolledBack << " rolled back), "
             << result_.merges - before.merges << " merges by hand, "
             << result_.restarts - before.restarts << " generator moves"
             << (killing_ ? ", killed at tick " + std::to_string(killTick_) : std::string())
             << "; in flight kept " << result_.inFlightKept << ", dropped "
             << result_.inFlightDropped << "; " << texts_.size() << " texts in all\n";
        log_.flush();
    }
    if (result_.faults > 0 && !opt_.keep.empty()) {
        // The database as the fault left it, for gfix and a look by hand.
        server_->stop();
        const std::string to = opt_.keep + "/soak-" + std::to_string(opt_.seed) + "-" +
                               std::to_string(opt_.writers) + ".fdb";
        std::filesystem::copy_file(server_->root() + "/data/soak.fdb", to,
                                   std::filesystem::copy_options::overwrite_existing);
        log_ << "The database is kept as " << to << "\n";
    }
    return result_;
}

} // namespace

Result run(const Options& options, std::ostream& log) {
    Checker checker(options, log);
    return checker.run();
}

} // namespace quarrion::test::soak
