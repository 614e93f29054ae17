// The edited text behind the information box: checked step by step against a plain QString
// model through random edits, undo and redo, and on the line-break cases that are easy to get
// wrong; a big text it was given is held, not copied.
#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/ui/TextBuffer.h"

namespace {

using ui::TextBuffer;
using Pos = TextBuffer::Pos;

QString withCrLf(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
            if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QString withLf(const QString& text) {
    return QString(text)
        .replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// A line of the model: where it starts and where its text ends.
struct Line {
    Pos start, end;
    bool operator==(const Line&) const = default;
};

// The lines of a text, read the plain way: a CR LF, a lone CR or a lone LF ends one.
std::vector<Line> linesOf(const QString& t) {
    std::vector<Line> lines;
    Pos start = 0;
    for (Pos i = 0; i < t.size(); ++i) {
        if (t.at(i) != QLatin1Char('\r') && t.at(i) != QLatin1Char('\n'))
            continue;
        const Pos end = i;
        if (t.at(i) == QLatin1Char('\r') && i + 1 < t.size() && t.at(i + 1) == QLatin1Char('\n'))
            ++i;
        lines.push_back({start, end});
        start = i + 1;
    }
    lines.push_back({start, t.size()});
    return lines;
}

qsizetype lineOf(const std::vector<Line>& lines, Pos pos) {
    qsizetype l = 0;
    while (l + 1 < qsizetype(lines.size()) && lines[std::size_t(l + 1)].start <= pos) ++l;
    return l;
}

Pos snapIn(const QString& t, Pos pos) {
    pos = std::clamp<Pos>(pos, 0, t.size());
    if (pos > 0 && pos < t.size() && t.at(pos) == QLatin1Char('\n') &&
        t.at(pos - 1) == QLatin1Char('\r'))
        --pos;
    return pos;
}

std::string bytesOf(const QString& text, const plat::CodePage& cp = plat::CodePage::cp1252()) {
    return *cp.encode(text);
}

// Everything the buffer says about its text, against the text itself.
void expectShows(const TextBuffer& b, const QString& t) {
    ASSERT_EQ(b.size(), t.size());
    ASSERT_EQ(b.text(0, b.size()), t);
    const auto lines = linesOf(t);
    ASSERT_EQ(b.lineCount(), qsizetype(lines.size()));
    Pos longest = 0;
    for (qsizetype l = 0; l < b.lineCount(); ++l) {
        const Line& line = lines[std::size_t(l)];
        ASSERT_EQ(b.lineStart(l), line.start) << "line " << l;
        ASSERT_EQ(b.lineEnd(l), line.end) << "line " << l;
        ASSERT_EQ(b.lineText(l), t.mid(line.start, line.end - line.start)) << "line " << l;
        longest = std::max(longest, line.end - line.start);
    }
    ASSERT_EQ(b.longestLine(), longest);
    for (Pos p = 0; p <= t.size(); ++p) {
        ASSERT_EQ(b.lineOf(p), lineOf(lines, p)) << "at " << p;
        ASSERT_EQ(b.snap(p), snapIn(t, p)) << "at " << p;
        if (p < t.size()) {
            ASSERT_EQ(b.at(p), t.at(p)) << "at " << p;
        }
    }
    ASSERT_EQ(b.snap(-3), 0);
    ASSERT_EQ(b.lineOf(-3), 0);
    ASSERT_EQ(b.snap(t.size() + 3), t.size());
    ASSERT_EQ(b.toPlainText(), withLf(t));
    ASSERT_EQ(b.storedText(), withCrLf(t));
    QString bad;
    const auto stored = b.codePage().encode(withCrLf(t), &bad);
    QChar badChar(u'?');
    ASSERT_EQ(b.storedBytes(&badChar), stored);
    if (!stored) {
        ASSERT_EQ(badChar, bad.at(0));
    } else {
        ASSERT_TRUE(b.shows(*stored));
        // The same text with other breaks is shown too; a changed one is not.
        auto same = [&](const std::string& bytes) {
            return withLf(b.codePage().decode(bytes)) == withLf(t);
        };
        // The bytes the text was set from are among them: an edit may have cut them short.
        std::vector<std::string> others = {bytesOf(withLf(t), b.codePage()), *stored + "x",
                                           *b.original()};
        if (!stored->empty()) {
            others.push_back(stored->substr(0, stored->size() - 1));
            std::string changed = *stored;
            changed[changed.size() / 2] = changed[changed.size() / 2] == 'q' ? 'r' : 'q';
            others.push_back(changed);
        }
        for (const std::string& other : others) ASSERT_EQ(b.shows(other), same(other)) << other;
    }
}

// What a Change says, against the texts before and after it.
void expectChange(const QString& before, const QString& after, const TextBuffer::Change& c) {
    ASSERT_EQ(before.left(c.from), after.left(c.from));
    ASSERT_EQ(before.mid(c.from + c.removed), after.mid(c.from + c.added));
    ASSERT_EQ(after.size() - before.size(), c.added - c.removed);
    ASSERT_EQ(c.cursor, c.from + c.added);
    const auto old = linesOf(before), now = linesOf(after);
    ASSERT_EQ(c.firstLine, lineOf(old, c.from));
    ASSERT_EQ(c.linesRemoved, lineOf(old, c.from + c.removed) - c.firstLine + 1);
    ASSERT_EQ(qsizetype(now.size()) - qsizetype(old.size()), c.linesAdded - c.linesRemoved);
    for (qsizetype l = 0; l < c.firstLine; ++l) ASSERT_EQ(old[std::size_t(l)], now[std::size_t(l)]);
    const Pos delta = c.added - c.removed;
    for (qsizetype l = c.firstLine + c.linesRemoved; l < qsizetype(old.size()); ++l) {
        const Line moved = now[std::size_t(l - c.linesRemoved + c.linesAdded)];
        ASSERT_EQ(moved, (Line{old[std::size_t(l)].start + delta, old[std::size_t(l)].end + delta}))
            << "line " << l;
    }
}

// The model: the text, and the history as the texts before and after each step.
struct Model {
    struct Step {
        Pos from;
        QString before, after;
        Pos end;  // where the step's inserted text ends
    };
    QString text;
    std::vector<Step> undo, redo;
    std::optional<std::size_t> cleanAt = 0;
    bool mergeable = false;

    void set(const QString& t) {
        text = t;
        undo.clear();
        redo.clear();
        cleanAt = 0;
        mergeable = false;
    }
    // The buffer's rules for a typed character joining the last step, in plain words.
    void replace(Pos from, Pos to, const QString& inserted, bool merge) {
        from = snapIn(text, from);
        to = snapIn(text, to);
        if (to < from)
            std::swap(from, to);
        const QString added = withCrLf(inserted);
        if (from == to && added.isEmpty())
            return;
        const QString before = text;
        text.replace(from, to - from, added);
        if (cleanAt && *cleanAt > undo.size())
            cleanAt.reset();
        redo.clear();
        if (merge && mergeable && !undo.empty() && from == to && undo.back().end == from &&
            cleanAt != undo.size()) {
            undo.back().after = text;
            undo.back().end = from + added.size();
        } else {
            undo.push_back({from, before, text, from + added.size()});
        }
        mergeable = merge && from == to;
    }
};

QString pick(std::mt19937& rng, const std::vector<QString>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
}

// Random text of pieces that make the awkward cases likely: every kind of break, letters of the
// code page's upper half, characters it has no byte for, a pair of surrogates.
QString randomText(std::mt19937& rng, int maxPieces) {
    static const std::vector<QString> bits = {
        QStringLiteral("a"),  QStringLiteral("bc"),   QStringLiteral("\r"),
        QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\n\r"),
        QStringLiteral("é"),  QStringLiteral("€"),    QStringLiteral("defgh"),
        QStringLiteral("Ω"),  QString::fromUtf8("😀"), QStringLiteral("  ")};
    QString t;
    const int n = std::uniform_int_distribution<int>(0, maxPieces)(rng);
    for (int i = 0; i < n; ++i) t += pick(rng, bits);
    return t;
}

TEST(TextBufferTest, FollowsAPlainModelThroughRandomEditsUndoAndRedo) {
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto chance = [&](int percent) {
            return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
        };
        TextBuffer b;
        Model m;
        // The text starts as bytes from a record: breaks of every kind, no CR LF rewriting.
        QString start = randomText(rng, 30);
        start.remove(QStringLiteral("Ω")).remove(QString::fromUtf8("😀"));
        b.setBytes(std::make_shared<const std::string>(bytesOf(start)));
        m.set(start);
        Pos cursor = 0;
        for (int step = 0; step < 700; ++step) {
            SCOPED_TRACE(step);
            const QString before = b.text(0, b.size());
            const int what = std::uniform_int_distribution<int>(0, 99)(rng);
            auto position = [&] { return std::uniform_int_distribution<Pos>(0, b.size())(rng); };
            std::optional<TextBuffer::Change> c;
            if (what < 30) {  // typing at the cursor, often one character after another
                if (chance(30))
                    cursor = position();
                const QString typed = chance(80) ? randomText(rng, 1).left(1) : randomText(rng, 3);
                const bool merge = chance(85);
                c = b.replace(cursor, cursor, typed, merge);
                m.replace(cursor, cursor, typed, merge);
                cursor = c->cursor;
            } else if (what < 55) {  // a replaced or removed range, breaks inside it
                const Pos from = position(), to = position();
                const QString put = chance(40) ? QString() : randomText(rng, 6);
                c = b.replace(from, to, put);
                m.replace(from, to, put, false);
                cursor = c->cursor;
            } else if (what < 72) {
                const bool ok = b.canUndo();
                ASSERT_EQ(ok, !m.undo.empty());
                c = b.undo();
                ASSERT_EQ(c.has_value(), ok);
                if (ok) {
                    m.text = m.undo.back().before;
                    m.redo.push_back(m.undo.back());
                    m.undo.pop_back();
                    m.mergeable = false;
                }
            } else if (what < 84) {
                const bool ok = b.canRedo();
                ASSERT_EQ(ok, !m.redo.empty());
                c = b.redo();
                ASSERT_EQ(c.has_value(), ok);
                if (ok) {
                    m.text = m.redo.back().after;
                    m.undo.push_back(m.redo.back());
                    m.redo.pop_back();
                    m.mergeable = false;
                }
            } else if (what < 90) {
                b.setModified(false);
                m.cleanAt = m.undo.size();
                m.mergeable = false;
            } else if (what < 93) {
                b.setModified(true);
                m.cleanAt.reset();
                m.mergeable = false;
            } else if (what < 98) {
                b.breakMerge();
                m.mergeable = false;
            } else {  // a new text, from a record again or from a string with foreign characters
                const QString t = randomText(rng, 20);
                if (chance(50)) {
                    const auto bytes = plat::CodePage::cp1252().encode(t);
                    if (!bytes)
                        continue;
                    b.setBytes(std::make_shared<const std::string>(*bytes));
                } else {
                    b.setText(t);
                }
                m.set(t);
                cursor = 0;
            }
            ASSERT_NO_FATAL_FAILURE(expectShows(b, m.text));
            if (c) {
                ASSERT_NO_FATAL_FAILURE(expectChange(before, m.text, *c));
            }
            ASSERT_EQ(b.isModified(), m.cleanAt != m.undo.size());
            ASSERT_EQ(b.canUndo(), !m.undo.empty());
            ASSERT_EQ(b.canRedo(), !m.redo.empty());
            // Ranges are read as held and as the clipboard takes them.
            const Pos from = position(), to = position();
            ASSERT_EQ(b.text(std::min(from, to), std::max(from, to)),
                      m.text.mid(std::min(from, to), std::abs(to - from)));
            ASSERT_EQ(b.plainText(std::min(from, to), std::max(from, to)),
                      withLf(m.text.mid(std::min(from, to), std::abs(to - from))));
        }
    }
}

struct BreakCase {
    const char* name;
    QString given;
    Pos from, to;
    QString inserted;
    QString after;
    std::vector<QString> lines;
    TextBuffer::Change change;  // cursor is always from + added
};

TEST(TextBufferTest, MendsLinesWhereBreaksMeetAnEdit) {
    // Given, [from, to) replaced with inserted: after, its lines, and the Change as
    // {from, removed, added, firstLine, linesRemoved, linesAdded}.
    // clang-format off
    const std::vector<BreakCase> cases = {
        {"a delete joins a lone CR and an LF into one break",
         "a\rX\nb", 2, 3, "", "a\r\nb", {"a", "b"}, {2, 1, 0, 1, 1, 0}},
        {"an LF typed after a lone CR is a break of its own",
         "a\rb", 2, 2, "\n", "a\r\r\nb", {"a", "", "b"}, {2, 0, 2, 1, 1, 2}},
        {"an LF typed after a lone CR ending the text",
         "a\r", 2, 2, "\n", "a\r\r\n", {"a", "", ""}, {2, 0, 2, 1, 1, 2}},
        {"a pasted line or paragraph separator is a break",
         "ab", 1, 1, "\u2028x\u2029", "a\r\nx\r\nb", {"a", "x", "b"}, {1, 0, 5, 0, 1, 3}},
        {"a CR typed before a lone LF becomes a CR LF of its own",
         "a\nb", 1, 1, "\r", "a\r\n\nb", {"a", "", "b"}, {1, 0, 2, 0, 1, 2}},
        {"typing inside a CR LF goes before it",
         "a\r\nb", 2, 2, "X", "aX\r\nb", {"aX", "b"}, {1, 0, 1, 0, 1, 1}},
        {"a removal ending inside a CR LF stops before it",
         "a\r\nb", 0, 2, "", "\r\nb", {"", "b"}, {0, 1, 0, 0, 1, 1}},
        {"a removal starting inside a CR LF takes all of it",
         "a\r\nb", 2, 4, "", "a", {"a"}, {1, 3, 0, 0, 2, 1}},
        {"removing the break that ends the text",
         "a\r\n", 1, 3, "", "a", {"a"}, {1, 2, 0, 0, 2, 1}},
        {"typing after the break that ends the text",
         "a\n", 2, 2, "b", "a\nb", {"a", "b"}, {2, 0, 1, 1, 1, 1}},
        {"the first text typed into an empty one",
         "", 0, 0, "x\ry", "x\r\ny", {"x", "y"}, {0, 0, 4, 0, 1, 2}},
        {"all of a text with every kind of break removed",
         "a\r\nb\rc\nd", 0, 8, "", "", {""}, {0, 8, 0, 0, 4, 1}},
        {"a removal between two lone breaks joins nothing",
         "a\n\rb", 1, 2, "", "a\rb", {"a", "b"}, {1, 1, 0, 0, 2, 1}},
        {"a removal leaving LF CR keeps two breaks",
         "\nx\r", 1, 2, "", "\n\r", {"", "", ""}, {1, 1, 0, 1, 1, 1}},
        {"pasted breaks of every kind become CR LF",
         "ab", 1, 1, "1\r2\n3\r\n4\n\r5", "a1\r\n2\r\n3\r\n4\r\n\r\n5b",
         {"a1", "2", "3", "4", "", "5b"}, {1, 0, 15, 0, 1, 6}},
    };
    // clang-format on
    for (const BreakCase& k : cases) {
        SCOPED_TRACE(k.name);
        TextBuffer b;
        b.setBytes(std::make_shared<const std::string>(bytesOf(k.given)));
        const TextBuffer::Change c = b.replace(k.from, k.to, k.inserted);
        EXPECT_EQ(b.text(0, b.size()), k.after);
        ASSERT_EQ(b.lineCount(), qsizetype(k.lines.size()));
        for (qsizetype l = 0; l < b.lineCount(); ++l)
            EXPECT_EQ(b.lineText(l), k.lines[std::size_t(l)]);
        EXPECT_EQ(c.from, k.change.from);
        EXPECT_EQ(c.removed, k.change.removed);
        EXPECT_EQ(c.added, k.change.added);
        EXPECT_EQ(c.firstLine, k.change.firstLine);
        EXPECT_EQ(c.linesRemoved, k.change.linesRemoved);
        EXPECT_EQ(c.linesAdded, k.change.linesAdded);
        EXPECT_EQ(c.cursor, k.change.from + k.change.added);
        ASSERT_NO_FATAL_FAILURE(expectShows(b, k.after));
        // Undoing gives back the text as it was given, breaks and all.
        ASSERT_TRUE(b.undo());
        ASSERT_NO_FATAL_FAILURE(expectShows(b, k.given));
        EXPECT_FALSE(b.isModified());
    }
}

TEST(TextBufferTest, AnEditThatChangesNothingLeavesNoStep) {
    TextBuffer b;
    b.setBytes(std::make_shared<const std::string>("a\r\nb"));
    const auto revision = b.revision();
    // A removal inside one CR LF snaps to nothing.
    const TextBuffer::Change c = b.replace(2, 2, QString());
    EXPECT_EQ(c.removed + c.added, 0);
    EXPECT_EQ(b.replace(1, 2, QString()).removed, 0);
    EXPECT_FALSE(b.canUndo());
    EXPECT_FALSE(b.isModified());
    EXPECT_EQ(b.revision(), revision);
}

TEST(TextBufferTest, CharactersTheCodePageLacksAreHeldButNotStored) {
    struct Case {
        const char* name;
        QString text;
        QChar bad;
    };
    const QString pair = QString::fromUtf8("😀");
    const std::vector<Case> cases = {
        {"a Greek letter", QStringLiteral("Ωmega\r\n"), QChar(u'Ω')},
        {"a pair of surrogates", QStringLiteral("a") + pair + QStringLiteral("\nb"), pair.at(0)},
        {"the first of two", QStringLiteral("x\rΣ y Ω"), QChar(u'Σ')},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Set whole, and typed into a text that could be stored.
        TextBuffer set;
        set.setText(k.text);
        ASSERT_NO_FATAL_FAILURE(expectShows(set, k.text));
        QChar bad;
        EXPECT_FALSE(set.storedBytes(&bad));
        EXPECT_EQ(bad, k.bad);
        EXPECT_EQ(set.storedText(), withCrLf(k.text));

        TextBuffer typed;
        typed.setBytes(std::make_shared<const std::string>("keep\r\n"));
        typed.replace(typed.size(), typed.size(), k.text);
        const QString shown = QStringLiteral("keep\r\n") + withCrLf(k.text);
        ASSERT_NO_FATAL_FAILURE(expectShows(typed, shown));
        EXPECT_FALSE(typed.storedBytes());
        ASSERT_TRUE(typed.undo());
        EXPECT_EQ(typed.storedBytes(), std::optional<std::string>("keep\r\n"));
    }
    // A character that the code page holds costs none of that.
    TextBuffer b;
    b.setText(QStringLiteral("café €5"));
    EXPECT_EQ(b.storedBytes(), std::optional<std::string>("caf\xe9 \x80"
                                                          "5"));
}

TEST(TextBufferTest, ADosTextIsReadAndTypedInItsOwnCodePage) {
    const plat::CodePage& dos = plat::CodePage::cp437();
    TextBuffer b;
    b.setBytes(std::make_shared<const std::string>("caf\x82\n"), dos);
    EXPECT_EQ(&b.codePage(), &dos);
    EXPECT_EQ(b.text(0, b.size()), QStringLiteral("café\n"));
    b.replace(b.size(), b.size(), QStringLiteral("é"));
    EXPECT_EQ(b.storedBytes(), std::optional<std::string>("caf\x82\r\n\x82"));
    EXPECT_TRUE(b.shows("caf\x82\r\x82"));
    EXPECT_FALSE(b.shows("caf\xe9\r\n\xe9"));
}

TEST(TextBufferTest, TypingMergesIntoOneStepUntilBrokenOrSaved) {
    TextBuffer b;
    b.setBytes(std::make_shared<const std::string>("x"));
    auto type = [&](const char* s) {
        for (const char* p = s; *p; ++p)
            b.replace(b.size(), b.size(), QString(QLatin1Char(*p)), true);
    };
    type("abc");
    b.breakMerge();
    type("de");
    b.setModified(false);  // saved: undoing past here must find this text again
    type("fg");
    EXPECT_TRUE(b.isModified());
    const QString texts[] = {QStringLiteral("xabcde"), QStringLiteral("xabc"), QStringLiteral("x")};
    for (const QString& t : texts) {
        ASSERT_TRUE(b.undo());
        EXPECT_EQ(b.text(0, b.size()), t);
        EXPECT_EQ(b.isModified(), t != QStringLiteral("xabcde"));
    }
    EXPECT_FALSE(b.canUndo());
    ASSERT_TRUE(b.redo());
    ASSERT_TRUE(b.redo());
    EXPECT_FALSE(b.isModified());
    // A different edit from behind the saved point makes it out of reach.
    ASSERT_TRUE(b.undo());
    b.replace(0, 0, QStringLiteral("!"));
    EXPECT_TRUE(b.isModified());
    ASSERT_TRUE(b.undo());
    EXPECT_TRUE(b.isModified());
}

// A text shaped like a big record: many short lines, CR LF between them.
std::shared_ptr<const std::string> bigText(std::size_t bytes) {
    auto text = std::make_shared<std::string>();
    text->reserve(bytes + 64);
    for (int n = 0; text->size() < bytes; ++n)
        *text += "server " + std::to_string(n) + " user admin password hunter2\r\n";
    return text;
}

TEST(TextBufferTest, ABigTextIsHeldNotCopied) {
    const auto bytes = bigText(10 << 20);
    TextBuffer b;
    b.setBytes(bytes);
    EXPECT_EQ(b.original().get(), bytes.get());
    EXPECT_EQ(bytes.use_count(), 2);
    EXPECT_EQ(b.size(), Pos(bytes->size()));
    EXPECT_TRUE(b.shows(*bytes));
    EXPECT_TRUE(b.storedBytes() == *bytes);
    const qsizetype lines = b.lineCount();
    EXPECT_EQ(b.lineText(lines / 2).toStdString(),
              "server " + std::to_string(lines / 2) + " user admin password hunter2");

    // An edit in the middle and its undoing leave the bytes as they were, still shared.
    const Pos middle = b.lineStart(lines / 2);
    b.replace(middle, middle + 6, QStringLiteral("host\r\nname"));
    EXPECT_EQ(b.lineCount(), lines + 1);
    EXPECT_EQ(b.lineText(lines / 2), QStringLiteral("host"));
    EXPECT_FALSE(b.shows(*bytes));
    ASSERT_TRUE(b.undo());
    EXPECT_TRUE(b.shows(*bytes));
    EXPECT_TRUE(b.storedBytes() == *bytes);
    EXPECT_EQ(bytes.use_count(), 2);

    // A text of lone LFs is stored with CR LF.
    auto lf = std::make_shared<std::string>(*bytes);
    std::erase(*lf, '\r');
    b.setBytes(lf);
    EXPECT_EQ(b.lineCount(), lines);
    EXPECT_TRUE(b.shows(*bytes));
    EXPECT_TRUE(b.storedBytes() == *bytes);
}

}  // namespace
