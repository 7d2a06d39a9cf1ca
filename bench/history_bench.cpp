// SPDX-License-Identifier: GPL-3.0-or-later
// The history database's figures on 100,000 texts of about 1 KB, made of
// words: a thousand common English words and 29,000 made-up ones, drawn by
// Zipf's law, in sentences and lines of up to 72 characters. The goals: the
// first page of the list (the newest 100) under 150 ms once the database is
// open; each keystroke's filter (1 to 8 characters of a word) under 30 ms for
// its first page; recording one copy under 2 ms on the program's thread; a
// copy in the open window's list within 100 ms; the file under 1.3 times the
// texts. Also: the database's own cost of a
// record, the recovery record, filters that match nothing, and the same
// corpus in an FTS5 trigram index for comparison.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <benchmark/benchmark.h>

#include "qt/history/history_database.h"
#include "qt/history/history_worker.h"
#include "qt/history/qt_history.h"
#include "qt/history/recovery_database.h"

namespace stashpad {
namespace {

using qt::HistoryDatabase;
using qt::HistoryLimits;
using qt::HistoryWorker;

// LIMITS starts with the same 100,000 as ENTRIES, so the finished corpus is a full history. The
// second number, 2,147,483,648, lies far above the corpus's roughly 100 MB of text. The ull suffix
// is needed because 1 << 31 does not fit in a 32-bit int as a positive number.
constexpr std::size_t ENTRIES = 100000;
constexpr HistoryLimits LIMITS{100000, 1ull << 31};

// The order matters: a word's position is its rank, which sets its weight in TextMaker and decides
// which words registerKeystrokes types. Each piece ends in a space because adjacent literals are
// joined as they stand; without it "that" and "they" at a break could run into the next word.
const char* const COMMON_WORDS =
    "the of and to a in is it you that he was for on are with as I his they be at one have this "
    "from or had by hot word but what some we can out other were all there when up use your how "
    "said an each she which do their time if will way about many then them write would like so "
    "these her long make thing see him two has look more day could go come did number sound no "
    "most people my over know water than call first who may down side been now find any new "
    "work part take get place made live where after back little only round man year came show "
    "every good me give our under name very through just form sentence great think say help low "
    "line differ turn cause much mean before move right boy old too same tell does set three "
    "want air well also play small end put home read hand port large spell add even land here "
    "must big high such follow act why ask men change went light kind off need house picture "
    "try us again animal point mother world near build self earth father head stand own page "
    "should country found answer school grow study still learn plant cover food sun four "
    "between state keep eye never last let thought city tree cross farm hard start might story "
    "saw far sea draw left late run while press close night real life few north open seem "
    "together next white children begin got walk example ease paper group always music those "
    "both mark often letter until mile river car feet care second book carry took science eat "
    "room friend began idea fish mountain stop once base hear horse cut sure watch color face "
    "wood main enough plain girl usual young ready above ever red list though feel talk bird "
    "soon body dog family direct pose leave song measure door product black short numeral class "
    "wind question happen complete ship area half rock order fire south problem piece told knew "
    "pass since top whole king space heard best hour better true during hundred five remember "
    "step early hold west ground interest reach fast verb sing listen six table travel less "
    "morning ten simple several vowel toward war lay against pattern slow center love person "
    "money serve appear road map rain rule govern pull cold notice voice unit power town fine "
    "certain fly fall lead cry dark machine note wait plan figure star box noun field rest "
    "correct able pound done beauty drive stood contain front teach week final gave green oh "
    "quick develop ocean warm free minute strong special mind behind clear tail produce fact "
    "street inch multiply nothing course stay wheel full force blue object decide surface deep "
    "moon island foot system busy test record boat common gold possible plane stead dry wonder "
    "laugh thousand ago ran check game shape equate miss brought heat snow tire bring yes "
    "distant fill east paint language among grand ball yet wave drop heart present heavy dance "
    "engine position arm wide sail material size vary settle speak weight general ice matter "
    "circle pair include divide syllable felt perhaps pick sudden count square reason length "
    "represent art subject region energy hunt probable bed brother egg ride cell believe "
    "fraction forest sit race window store summer train sleep prove lone leg exercise wall "
    "catch mount wish sky board joy winter sat written wild instrument kept glass grass cow job "
    "edge sign visit past soft fun bright gas weather month million bear finish happy hope "
    "flower clothe strange gone jump baby eight village meet root buy raise solve metal whether "
    "push seven paragraph third shall held hair describe cook floor either result burn hill "
    "safe cat century consider type law bit coast copy phrase silent tall sand soil roll "
    "temperature finger industry value fight lie beat excite natural view sense ear else quite "
    "broke case middle kill son lake moment scale loud spring observe child straight consonant "
    "nation dictionary milk speed method organ pay age section dress cloud surprise quiet stone "
    "tiny climb cool design poor lot experiment bottom key iron single stick flat twenty skin "
    "smile crease hole trade melody trip office receive row mouth exact symbol die least "
    "trouble shout except wrote seed tone join suggest clean break lady yard rise bad blow oil "
    "blood touch grew cent mix team wire cost lost brown wear garden equal sent choose fell fit "
    "flow fair bank collect save control decimal gentle woman captain practice separate "
    "difficult doctor please protect noon whose locate ring character insect caught period "
    "indicate radio spoke atom human history effect electric expect crop modern element hit "
    "student corner party supply bone rail imagine provide agree thus capital chair danger "
    "fruit rich thick soldier process operate guess necessary sharp wing create neighbor wash "
    "bat rather crowd corn compare poem string bell depend meat rub tube famous dollar stream "
    "fear sight thin triangle planet hurry chief colony clock mine tie enter major fresh search "
    "send yellow gun allow print dead spot desert suit current lift rose continue block chart "
    "hat sell success company subtract event particular deal swim term opposite wife shoe "
    "shoulder spread arrange camp invent cotton born determine quart nine truck noise level "
    "chance gather shop stretch throw shine property column molecule select wrong gray repeat "
    "require broad prepare salt nose plural anger claim continent oxygen sugar death pretty "
    "skill women season solution magnet silver thank branch match suffix especially fig afraid "
    "huge sister steel discuss forward similar guide experience score apple bought led pitch "
    "coat mass card band rope slip win dream evening condition feed tool total basic smell "
    "valley nor double seat arrive master track parent shore division sheet substance favor "
    "connect post spend chord fat glad original share station dad bread charge proper bar offer "
    "segment slave duck instant market degree populate chick dear enemy reply drink occur "
    "support speech nature range steam motion path liquid log meant quotient teeth shell neck ";

// Splits at spaces and treats the closing NUL as one more separator, so the last word is kept
// without a space after it. Empty words are skipped: "ba be " gives "ba" and "be", and a double
// space adds nothing.
std::vector<std::string> splitWords(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = text;; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
            // Tested only after the word has been stored; returning sooner would lose a last word
            // that no space follows.
            if (*p == '\0') {
                return words;
            }
        } else {
            word += *p;
        }
    }
}

// Words in the order of their frequency: the common ones first, then
// made-up ones of two to four syllables.
std::vector<std::string> vocabulary() {
    std::vector<std::string> words = splitWords(COMMON_WORDS);
    const std::vector<std::string> syllables = splitWords(
        "ba be bi bo bu ca ce ci co cu da de di do du fa fe fi fo ga ge gi go ha he hi ho ka ke "
        "ki ko la le li lo lu ma me mi mo mu na ne ni no nu pa pe pi po ra re ri ro ru sa se si "
        "so su ta te ti to tu va ve vi vo za ze zi zo str pl gr th sh ch ph tr br cl ck nd nt rk "
        "ss");
    // The fixed seed gives the same list at every call. History and registerKeystrokes each make
    // their own, and a database kept from an earlier run was filled from it too, so another seed
    // or another order of draws would part the typed filters from the stored texts.
    std::mt19937 random(7);
    // Starting with the common words keeps a made-up word from repeating one of them at a second,
    // rarer rank.
    std::unordered_set<std::string> seen(words.begin(), words.end());
    while (words.size() < 30000) {
        std::string word;
        // The remainder is 0, 1 or 2, which gives two, three or four syllables.
        const int count = 2 + static_cast<int>(random() % 3);
        for (int i = 0; i < count; ++i) {
            word += syllables[random() % syllables.size()];
        }
        // The insert reports false for a word already seen; nothing is added then and the loop
        // draws again, so the list still reaches exactly 30,000.
        if (seen.insert(word).second) {
            words.push_back(word);
        }
    }
    return words;
}

// Makes an endless, repeatable series of texts. The seed is fixed, so every new TextMaker over the
// same words begins with the same texts as the one that built the corpus. Benchmarks that need
// texts new to the history therefore add a suffix of their own.
class TextMaker {
public:
    explicit TextMaker(const std::vector<std::string>& words) : words_(words), random_(1) {
        // The word at index i weighs 1/(i + 1), and cumulative_ holds the running sums: 1, 1.5,
        // 1.833 and so on. They rise strictly, which the binary search in pick() relies on.
        double sum = 0;
        for (std::size_t i = 0; i < words.size(); ++i) {
            sum += 1.0 / static_cast<double>(i + 1);
            cumulative_.push_back(sum);
        }
    }

    // About 1 KB (768 to 1280 bytes) of sentences in CR LF lines.
    std::string next() {
        // The remainder runs from 0 to 512, hence 768 to 1280. The target is where adding stops:
        // the word that reaches it is still added whole, so a text may end a few bytes beyond.
        const std::size_t target = 768 + random_() % 513;
        std::string text;
        std::size_t line = 0;
        bool capital = true;
        while (text.size() < target) {
            // About one word in fifty is a number from 0 to 99999. The word is a copy, since the
            // capital and the punctuation below change it and the vocabulary must stay as it is.
            std::string word = random_() % 50 == 0 ? std::to_string(random_() % 100000) : pick();
            if (capital) {
                // The cast is required because toupper is defined only for unsigned char values
                // and EOF. A digit comes back unchanged and still uses up the capital.
                word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
                capital = false;
            }
            // One roll decides both marks: 0 to 7 ends the sentence (8 in 100) and makes the next
            // word a capital one, 8 to 12 adds a comma (5 in 100), the rest add nothing.
            const unsigned roll = random_() % 100;
            if (roll < 8) {
                word += '.';
                capital = true;
            } else if (roll < 13) {
                word += ',';
            }
            // The 1 stands for the space before the word. With 65 characters on the line, a word
            // of 6 makes 72 and fits; with 66 it would make 73 and starts a new line. The mark is
            // already part of the word, so it counts as well.
            if (line + word.size() + 1 > 72) {
                text += "\r\n";
                line = 0;
            } else if (!text.empty()) {
                // No space is put before the very first word, and none after a line break, which
                // takes the other branch.
                text += ' ';
                ++line;
            }
            text += word;
            line += word.size();
        }
        return text;
    }

private:
    // Draws a number below the sum of all weights and takes the first running sum above it. With
    // three words the sums are 1, 1.5 and 1.833, so a draw of 1.2 picks index 1. The min keeps the
    // index in range should rounding yield the total itself, for which upper_bound returns the
    // end.
    const std::string& pick() {
        std::uniform_real_distribution<double> uniform(0, cumulative_.back());
        const auto at = std::upper_bound(cumulative_.begin(), cumulative_.end(), uniform(random_));
        return words_[std::min<std::size_t>(at - cumulative_.begin(), words_.size() - 1)];
    }

    // Held by reference, not copied: the vector must outlive the TextMaker and must not change, as
    // cumulative_ has one sum for each of its words.
    const std::vector<std::string>& words_;
    std::vector<double> cumulative_;
    std::mt19937_64 random_;
};

// Gives 0 for a file that is missing or cannot be read, without throwing. History takes 0 as the
// sign to build the corpus, and BM_DatabaseSize can add a -wal file that may not be there.
std::uint64_t fileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// A consistent copy of a database, for the benchmarks that change one.
void copyDatabase(const std::string& from, const std::string& to) {
    // VACUUM INTO refuses a target that already has content, and a benchmark function can be run
    // more than once under the same file name.
    std::filesystem::remove(to);
    {
        // The inner block destroys the query and the handle before removeDatabase; Qt warns of a
        // connection still in use if either is alive then.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copy"));
        db.setDatabaseName(QFile::decodeName(QByteArray::fromStdString(from)));
        db.open();
        QSqlQuery query(db);
        // SQLite writes the copy from one read transaction, so committed pages still in a
        // write-ahead log are included. Copying the file alone would miss those while History's
        // own connection is open.
        query.prepare(QStringLiteral("VACUUM INTO ?"));
        query.addBindValue(QFile::decodeName(QByteArray::fromStdString(to)));
        query.exec();
        query.finish();
        db.close();
    }
    // Frees the connection name for the next call, which uses "copy" again.
    QSqlDatabase::removeDatabase(QStringLiteral("copy"));
}

// The history of 100,000 texts, made once per run in a temporary directory;
// or kept in the file STASHPAD_HISTORY_BENCH_DB names, made there when it is
// missing and used again by later runs.
struct History {
    // Members are destroyed in reverse order, so db closes its file before dir removes the
    // directory. Keep dir declared ahead of db.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/stashpad-history-bench-XXXXXX")};
    std::string path;
    std::vector<std::string> words = vocabulary();
    std::uint64_t textBytes = 0;
    // Stays 0 when a kept file is used again, since only build() sets it.
    double recordMs = 0;                  // the database's cost of each record while building
    std::unique_ptr<HistoryDatabase> db;  // open, for the searches

    History() {
        const QByteArray kept = qgetenv("STASHPAD_HISTORY_BENCH_DB");
        path = !kept.isEmpty() ? kept.toStdString()
                               : QFile::encodeName(dir.path()).toStdString() + "/history.sqlite";
        // A missing or empty file is filled first. build() closes its own database on returning,
        // and only then is the lasting one opened. The size of the texts is asked of the database,
        // so that it is known for a kept file as well.
        if (fileSize(path) == 0) {
            build();
        }
        db = std::make_unique<HistoryDatabase>(path, LIMITS);
        db->open();
        textBytes = db->totalBytes();
    }

    void build() {
        HistoryDatabase building(path, LIMITS);
        building.open();
        TextMaker maker(words);
        const char* owners[] = {"xterm", "firefox", "code", "", "libreoffice"};
        QElapsedTimer timer;
        timer.start();
        for (std::size_t i = 0; i < ENTRIES; ++i) {
            // Each stamp is 1000 above the one before, so the order of insertion is also the order
            // in time. The owners go round in fives, one of them empty.
            building.record(maker.next(), owners[i % 5],
                            1700000000000 + static_cast<std::int64_t>(i) * 1000);
        }
        // Nanoseconds to milliseconds, then shared among the entries: 50 seconds in all would be
        // 0.5 ms each.
        recordMs = static_cast<double>(timer.nsecsElapsed()) / 1e6 / ENTRIES;
    }

    // The copy goes to the temporary directory even when the corpus is a kept file, so benchmarks
    // that write leave the corpus unchanged for the others and for later runs.
    std::string copy(const char* name) {
        const std::string to = QFile::encodeName(dir.path()).toStdString() + "/" + name;
        copyDatabase(path, to);
        return to;
    }
};

// Returns the pointer by reference so that history() can set it and main can delete it at a chosen
// moment. An ordinary static object would be destroyed only after main, when the application
// object is gone. It stays null if no benchmark has asked for the history, and deleting null does
// nothing.
History*& made() {
    static History* history = nullptr;
    return history;
}

// Built at the first call, so merely registering or listing the benchmarks does not pay for
// 100,000 records.
History& history() {
    if (made() == nullptr) {
        made() = new History;
    }
    return *made();
}

// The file against the texts it holds, and the record cost while building.
void BM_DatabaseSize(benchmark::State& state) {
    History& h = history();
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.db->count());
    }
    // The write-ahead log counts as part of the database, for pages may still wait there. With 100
    // MB of texts and 125 MB in both files the ratio is 1.25, inside the goal of 1.3.
    const std::uint64_t bytes = fileSize(h.path) + fileSize(h.path + "-wal");
    state.counters["entries"] = static_cast<double>(h.db->count());
    state.counters["text_MB"] = static_cast<double>(h.textBytes) / 1e6;
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["ratio"] = static_cast<double>(bytes) / static_cast<double>(h.textBytes);
    state.counters["build_record_ms"] = h.recordMs;
}
BENCHMARK(BM_DatabaseSize)->Iterations(1)->Unit(benchmark::kMillisecond);

// Opening the file: checks, counts, set-up.
void BM_Open(benchmark::State& state) {
    History& h = history();
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<HistoryDatabase>(h.path, LIMITS);
        state.ResumeTiming();
        benchmark::DoNotOptimize(db->open());
        state.PauseTiming();
        // Closing happens while the clock is stopped, so the figure is for opening alone.
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

// The window's first page: the newest 100 entries, the first query on a
// connection just opened.
void BM_FirstPage(benchmark::State& state) {
    History& h = history();
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration has a new connection, opened untimed, so that the search cannot profit
        // from what an earlier one left in its connection.
        auto db = std::make_unique<HistoryDatabase>(h.path, LIMITS);
        db->open();
        state.ResumeTiming();
        const auto page = db->search("", 100);
        state.PauseTiming();
        // A page with fewer entries would be less work and a flattering figure, so it counts as an
        // error.
        if (page.size() != 100) {
            state.SkipWithError("short page");
        }
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond);

// One keystroke's filter: the first page (100) of the entries holding it.
void keystroke(benchmark::State& state, std::string filter) {
    // Uses the one connection History keeps open, as a user typing would. "found" stops at the
    // page size: 100 means a full page, not the number of matches.
    History& h = history();
    std::size_t found = 0;
    for (auto _ : state) {
        found = h.db->search(filter, 100).size();
    }
    state.counters["found"] = static_cast<double>(found);
}

// Words from the most common to the rare end of the vocabulary, typed one
// character at a time; and filters that nothing holds, which read the
// whole index.
void registerKeystrokes() {
    // Makes the vocabulary afresh instead of asking history() for it, which would build the whole
    // corpus before any benchmark is chosen.
    const std::vector<std::string> words = vocabulary();
    // Ranks count from 0: rank 0 is "the", and rank 40 is "there", which registers the filters t,
    // th, the, ther and there. Words longer than 8 characters stop at 8.
    for (const std::size_t rank : {0, 40, 200, 600, 990, 1500, 5000, 20000}) {
        const std::string& word = words[rank];
        for (std::size_t length = 1; length <= std::min<std::size_t>(8, word.size()); ++length) {
            const std::string filter = word.substr(0, length);
            benchmark::RegisterBenchmark(
                ("BM_Keystroke/rank" + std::to_string(rank) + "/" + filter).c_str(), keystroke,
                filter)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const char* filter : {"q", "qx", "qxz", "zqxj", "zqxjv", "no such words", "Xylophones"}) {
        benchmark::RegisterBenchmark((std::string("BM_NoMatch/") + filter).c_str(), keystroke,
                                     std::string(filter))
            ->Unit(benchmark::kMillisecond);
    }
}

// Recording a copy, as the program's thread pays for it: the worker posts
// it and returns. The worker keeps writing behind.
void BM_RecordPost(benchmark::State& state) {
    History& h = history();
    const std::string path = h.copy("post.sqlite");
    TextMaker maker(h.words);
    std::vector<std::shared_ptr<const std::string>> texts;
    for (int i = 0; i < 2000; ++i) {
        // The number makes each text new. Without it these would be the corpus's own first 2000
        // texts, as the maker starts from the same seed.
        texts.push_back(std::make_shared<const std::string>(maker.next() + std::to_string(i)));
    }
    auto worker = std::make_unique<HistoryWorker>(path, LIMITS, HistoryWorker::Listener{});
    std::size_t i = 0;
    for (auto _ : state) {
        worker->record(texts[i % texts.size()], "xterm", static_cast<std::int64_t>(i));
        ++i;
    }
    // After the loop, untimed: the worker finishes the writes and goes.
    worker.reset();
}
// As many iterations as texts, so each is posted once and the worker's backlog has a known bound.
BENCHMARK(BM_RecordPost)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// A copy made while the history window is open, into the full history: from
// the record until the window's search that follows it (the newest 500 that
// match) has its answer on the program's thread, with no filter, a common
// word and a filter that nothing holds.
void copyReachesTheWindow(benchmark::State& state, std::string filter) {
    History& h = history();
    // Copied at the first call only; the three variants share the file, so a later one finds the
    // records of those before it.
    static const std::string path = h.copy("window.sqlite");
    qt::QtHistory kept(
        path, qt::recoveryPathFor(path, "bench"), {true, LIMITS},
        [&state](std::string_view text) { state.SkipWithError(std::string(text).c_str()); });
    std::size_t shown = 0;
    bool answered = false;
    // Starts a search and returns; the answer sets the flag later. As the watcher it is also what
    // each record sets off, so the timed loop never calls it itself.
    const auto ask = [&] {
        kept.search(filter, 500, [&](std::vector<qt::HistoryLine> lines) {
            shown = lines.size();
            answered = true;
        });
    };
    // The answer is delivered through this thread's event loop, so the loop must run here; simply
    // blocking would wait for ever. The flag is cleared after the wait, not before it, so that an
    // answer already delivered is not lost.
    const auto waitForAnswer = [&] {
        while (!answered) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        answered = false;
    };
    ask();  // the file opened, its pages read
    waitForAnswer();
    // Set only after the first answer is in, so that opening the file falls outside the timed
    // loop.
    kept.watch(ask);
    TextMaker maker(h.words);
    std::size_t i = 0;
    for (auto _ : state) {
        kept.record(std::make_shared<const std::string>(maker.next() + " window copy " +
                                                        std::to_string(i++)),
                    "xterm");
        waitForAnswer();
    }
    // The watcher refers to local variables that are destroyed before kept is, so it is taken away
    // first.
    kept.watch({});
    state.counters["shown"] = static_cast<double>(shown);
}
// Name replaces the generated title, so that the report shows the filter itself after the slash.
BENCHMARK_CAPTURE(copyReachesTheWindow, NoFilter, std::string())
    ->Name("BM_CopyReachesTheWindow/none")
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copyReachesTheWindow, Common, std::string("the"))
    ->Name("BM_CopyReachesTheWindow/the")
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copyReachesTheWindow, NoMatch, std::string("Xylophones"))
    ->Name("BM_CopyReachesTheWindow/Xylophones")
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// The database's own cost of recording a new text into the full history:
// the insert, its index row, and dropping the oldest entry.
void BM_RecordDatabase(benchmark::State& state) {
    History& h = history();
    HistoryDatabase db(h.copy("record.sqlite"), LIMITS);
    db.open();
    TextMaker maker(h.words);
    std::vector<std::string> texts;
    for (int i = 0; i < 2000; ++i) {
        // The suffix keeps these from being texts the corpus already holds, which would measure a
        // move to the top instead of an insert.
        texts.push_back(maker.next() + "#" + std::to_string(i));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        if (!db.record(texts[i % texts.size()], "xterm", static_cast<std::int64_t>(i))) {
            state.SkipWithError("record failed");
        }
        ++i;
    }
}
// Matches the 2000 texts: a further iteration would wrap round to one already recorded, the case
// BM_RecordAgain measures.
BENCHMARK(BM_RecordDatabase)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Copying again a text already in the history: it moves to the top.
void BM_RecordAgain(benchmark::State& state) {
    History& h = history();
    HistoryDatabase db(h.copy("again.sqlite"), LIMITS);
    db.open();
    std::vector<std::int64_t> ids;
    for (const auto& entry : db.search("", 2000, 50000)) {
        ids.push_back(entry.id);
    }
    // The texts are all read before the loop, so that only the recording is timed.
    std::vector<std::string> texts;
    for (const std::int64_t id : ids) {
        texts.push_back(db.text(id).value_or(""));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        db.record(texts[i % texts.size()], "xterm", static_cast<std::int64_t>(i));
        ++i;
    }
    state.counters["entries"] = static_cast<double>(db.count());
}
BENCHMARK(BM_RecordAgain)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The recovery record of 10,000 clips of 1 KB: one clip changed, and, for
// comparison, all of them written.
void BM_RecoveryOneClipOf10000(benchmark::State& state) {
    History& h = history();
    const std::string path = QFile::encodeName(h.dir.path()).toStdString() + "/recovery.sqlite";
    qt::RecoveryDatabase db(path);
    db.open();
    TextMaker maker(h.words);
    RecoveryUpdate all;
    all.count = 10000;
    for (std::uint32_t i = 0; i < all.count; ++i) {
        all.changed.push_back({i,
                               {std::make_shared<const std::string>(maker.next()),
                                std::make_shared<const std::string>("clip " + std::to_string(i))}});
    }
    // The one-clip case needs the full record in place first, untimed; the other case writes all
    // of it in every iteration.
    if (state.range(0) == 0) {
        db.writeRecovery(all, 0);
    }
    std::uint32_t i = 0;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            // Steps through the clips in scattered order: 0, 7919, 5838, 3757. As 7919 and 10,000
            // share no factor, 10,000 iterations touch each clip once.
            RecoveryUpdate one{{all.changed[(i * 7919) % all.count]}, all.count, i % all.count, 0};
            // Only the copy's pointer is replaced; the clip in "all" keeps its text, and the copy
            // keeps its index and name.
            one.changed[0].clip.text = std::make_shared<const std::string>(maker.next());
            db.writeRecovery(one, i);
        } else {
            db.writeRecovery(all, i);
        }
        ++i;
    }
}
BENCHMARK(BM_RecoveryOneClipOf10000)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecoveryOneClipOf10000)
    ->Arg(1)
    ->Name("BM_RecoveryAll10000")
    ->Unit(benchmark::kMillisecond);

// The same texts in SQLite's FTS5 with the trigram tokenizer, detail=none,
// external content: the index's size and a few searches, for comparison.
void BM_Fts5TrigramComparison(benchmark::State& state) {
    History& h = history();
    const std::string path = h.copy("fts5.sqlite");
    // Taken before the index exists, so that the growth of the file is the size of the index.
    const std::uint64_t before = fileSize(path);
    QElapsedTimer timer;
    double buildSeconds = 0;
    std::vector<std::pair<std::string, double>> searches;
    for (auto _ : state) {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fts5"));
        db.setDatabaseName(QFile::decodeName(QByteArray::fromStdString(path)));
        db.open();
        {
            QSqlQuery query(db);
            timer.start();
            // With external content the index refers to the rows of entries by id and stores no
            // second copy of the texts, so the growth is the index alone.
            query.exec(
                QStringLiteral("CREATE VIRTUAL TABLE grams5 USING fts5(text, content='entries', "
                               "content_rowid='id', "
                               "tokenize='trigram', detail=none)"));
            // An external content table starts with an empty index; rebuild fills it from entries.
            // Optimize then merges its parts, and VACUUM gives back freed pages, which would
            // otherwise count as index size. All of this is in build_s.
            query.exec(QStringLiteral("INSERT INTO grams5(grams5) VALUES('rebuild')"));
            query.exec(QStringLiteral("INSERT INTO grams5(grams5) VALUES('optimize')"));
            query.exec(QStringLiteral("VACUUM"));
            buildSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
            for (const char* filter : {"wat", "water", "probl", "zqxjv", "Xylophones"}) {
                timer.start();
                query.prepare(QStringLiteral(
                    "SELECT rowid FROM grams5 WHERE text LIKE ? ORDER BY rowid DESC LIMIT 100"));
                // Only %1 is replaced, and the outer signs stay as LIKE's wildcards: "wat" becomes
                // "%wat%". Each filter has at least three characters, the least a trigram index
                // can look up.
                query.addBindValue(QStringLiteral("%%1%").arg(QString::fromLatin1(filter)));
                query.exec();
                // Rows are fetched as they are asked for, so the empty loop is what makes the time
                // cover the whole page.
                while (query.next()) {
                }
                searches.push_back({filter, static_cast<double>(timer.nsecsElapsed()) / 1e6});
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fts5"));
    const std::uint64_t after = fileSize(path);
    state.counters["build_s"] = buildSeconds;
    state.counters["index_ratio"] =
        static_cast<double>(after - before) / static_cast<double>(h.textBytes);
    state.counters["file_ratio"] = static_cast<double>(after) / static_cast<double>(h.textBytes);
    for (const auto& [filter, ms] : searches) {
        state.counters["ms_" + filter] = ms;
    }
}
// One iteration only: a second would find the table grams5 already in the file.
BENCHMARK(BM_Fts5TrigramComparison)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace stashpad

int main(int argc, char** argv) {
    // Qt SQL finds its driver through the application object.
    QCoreApplication app(argc, argv);
    // Takes the benchmark library's own options out of argv. The keystroke benchmarks are
    // registered at run time, which must come before RunSpecifiedBenchmarks, where the filter from
    // the command line is applied to what is registered.
    benchmark::Initialize(&argc, argv);
    stashpad::registerKeystrokes();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Its connection and directory go while the application object exists.
    delete stashpad::made();
    return 0;
}
