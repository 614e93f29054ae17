// The generator of large entry tables: deterministic entries, written through the engine.
#include "Generate.h"

#include <QStringList>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/core/Error.h"
#include "platform/data/Table.h"
#include "platform/dbase/FileIo.h"
#include "platform/dbase/TableFile.h"
#include "store/EntryTable.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// Bumped whenever entryAt() or the way tables are built changes, so old caches are rebuilt.
constexpr const char* kGeneratorVersion = "ruva-generate 2";
constexpr const char* kNoteFile = "GENERATOR";
// Mixed into the seed of each entry by entryAt(). A different value changes the content of the
// tables while their record counts stay the same, so it calls for a new kGeneratorVersion just as
// a change in entryAt() does.
constexpr std::uint64_t kSeed = 0x52555641'20444231ull;

// splitmix64: small, fast and the same everywhere (the standard distributions are not).
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : m_s(seed) {}
    // The state moves on by a fixed odd step and the three lines after it only scramble a copy.
    // The value returned therefore depends on nothing but the seed and the number of draws made so
    // far, which is why one draw more or less shifts whatever is drawn after it.
    std::uint64_t next() {
        std::uint64_t z = (m_s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must not be 0, as it is the divisor. The modulo favours small results very slightly, which
    // does not matter for ranges as small as the ones used here.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    // Both ends are included, so between(1, 28) can give 1 and 28. lo must not exceed hi, and the
    // full 32-bit range is not possible because hi - lo + 1 would wrap to 0.
    std::uint32_t between(std::uint32_t lo, std::uint32_t hi) { return lo + below(hi - lo + 1); }
    // below(100) gives 0 to 99, so 0 percent is never true and 100 percent is always true. A draw
    // is used up either way.
    bool chance(int percent) { return below(100) < static_cast<std::uint32_t>(percent); }
    template <std::size_t N>
    const char* pick(const char* const (&list)[N]) {
        // N is deduced from the array, so a list can grow or shrink without a count to keep in
        // step.
        return list[below(N)];
    }

  private:
    std::uint64_t m_s;
};

// The word lists hold umlauts and accents as UTF-8 bytes. Reading them as Latin-1 would turn one
// "ü" into two characters and spoil both the lengths and the stored text.
QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Words added to this list or the ones below must be encodable in Windows-1252, or encode() throws
// while a table is being filled. Any change to a list's length also changes which word a given
// draw picks, and so the generated entries.
const char* const kFirst[] = {
    "Maria",   "Thomas", "Anna",   "Peter",  "Julia",  "Michael", "Sabine", "Stefan", "Claudia",
    "Andreas", "Petra",  "Jürgen", "Monika", "Frank",  "Birgit",  "Klaus",  "Ute",    "Wolfgang",
    "Susanne", "Uwe",    "Karin",  "Bernd",  "Heike",  "Ralf",    "Andrea", "Jörg",   "Nicole",
    "Markus",  "Katrin", "Dieter", "Silke",  "Holger", "Anja",    "Martin", "Tanja",  "Jan",
    "Lena",    "Paul",   "Sophie", "Felix",  "Emma",   "Lukas",   "Hannah", "Jonas",  "Mia",
    "Leon",    "Laura",  "Tim",    "Sarah",  "Finn",   "John",    "Mary",   "James",  "Linda",
    "Robert",  "Susan",  "David",  "Karen",  "Pierre", "Chloé",   "Luca",   "Giulia", "Pablo",
    "Lucía",   "Sven",   "Ingrid", "Lars",   "Astrid", "Ole",     "Britt",  "Kai",    "Nina",
    "Rolf",    "Gisela", "Hans",   "Erika",  "Otto",   "Helga",   "Fritz",  "Renate",
};
const char* const kLast[] = {
    "Schulz",    "Müller",   "Schmidt",  "Schneider",  "Fischer", "Weber",    "Meyer",   "Wagner",
    "Becker",    "Hoffmann", "Schäfer",  "Koch",       "Bauer",   "Richter",  "Klein",   "Wolf",
    "Schröder",  "Neumann",  "Schwarz",  "Zimmermann", "Braun",   "Krüger",   "Hofmann", "Hartmann",
    "Lange",     "Schmitt",  "Werner",   "Krause",     "Meier",   "Lehmann",  "Köhler",  "Maier",
    "Herrmann",  "König",    "Walter",   "Mayer",      "Huber",   "Kaiser",   "Fuchs",   "Peters",
    "Lang",      "Scholz",   "Möller",   "Weiß",       "Jung",    "Hahn",     "Keller",  "Vogel",
    "Friedrich", "Günther",  "Frank",    "Berger",     "Winkler", "Roth",     "Beck",    "Lorenz",
    "Baumann",   "Franke",   "Albrecht", "Ludwig",     "Smith",   "Johnson",  "Brown",   "Miller",
    "Dubois",    "Rossi",    "García",   "Nilsson",    "Jansen",  "de Vries", "Novák",   "Kowalski",
};
const char* const kCity[] = {
    "Berlin",   "Hamburg",  "München",   "Köln",       "Frankfurt", "Stuttgart", "Düsseldorf",
    "Leipzig",  "Dortmund", "Essen",     "Bremen",     "Dresden",   "Hannover",  "Nürnberg",
    "Bochum",   "Bonn",     "Münster",   "Mannheim",   "Augsburg",  "Kiel",      "Aachen",
    "Freiburg", "Lübeck",   "Erfurt",    "Mainz",      "Rostock",   "Kassel",    "Potsdam",
    "Wien",     "Graz",     "Zürich",    "Basel",      "Bern",      "Linz",      "Salzburg",
    "Paris",    "London",   "Amsterdam", "Kopenhagen", "Prag",      "Ulm",       "Jena",
};
const char* const kCompany[] = {
    "acme",      "globex",    "initech",   "umbrella", "hooli",  "stark",    "wayne",
    "tyrell",    "cyberdyne", "soylent",   "vandelay", "wonka",  "oceanic",  "massive",
    "nakatomi",  "aperture",  "blackmesa", "monarch",  "dunder", "prestige", "gringotts",
    "duff",      "krusty",    "bluth",     "pied",     "aviato", "contoso",  "fabrikam",
    "northwind", "adventure", "tailspin",  "litware",
};
const char* const kEnv[] = {"prod", "test", "dev", "stage", "qa",  "backup", "mail",
                            "web",  "db",   "vpn", "ftp",   "git", "wiki",   "crm"};
const char* const kProduct[] = {
    "Office",    "Windows", "Photoshop", "Delphi",          "Visual Studio", "AutoCAD",
    "Norton",    "WinZip",  "Nero",      "Lotus",           "CorelDraw",     "Quicken",
    "Access",    "Paradox", "dBASE",     "Acrobat",         "Outlook",       "Premiere",
    "Lightroom", "Matlab",  "SPSS",      "Partition Magic", "Ghost",         "Total Commander",
};
const char* const kBank[] = {"Sparkasse",     "Volksbank", "Postbank",  "Commerzbank", "ING",
                             "Deutsche Bank", "DKB",       "Comdirect", "Raiffeisen",  "Hypo"};
const char* const kPlace[] = {"Home",    "Office", "Garage", "Cellar", "Holiday flat",
                              "Parents", "Studio", "Shop",   "Lab",    "Attic"};
const char* const kLang[] = {"Pascal", "Delphi", "C",    "C++", "SQL", "Python",
                             "Perl",   "Bash",   "Java", "PHP", "awk", "VBA"};
const char* const kTopic[] = {"sort",       "parse date", "read ini", "regex",     "CSV import",
                              "FTP upload", "backup",     "printing", "file copy", "string split",
                              "hash",       "socket",     "dbf read", "timer",     "dialog"};
const char* const kStreet[] = {"Hauptstraße",   "Bahnhofstraße", "Gartenweg",   "Schulstraße",
                               "Lindenallee",   "Dorfstraße",    "Am Markt",    "Kirchplatz",
                               "Bergstraße",    "Mühlenweg",     "Rosenstraße", "Goethestraße",
                               "Schillerplatz", "Ringstraße",    "Waldweg",     "Marktgasse"};
const char* const kShop[] = {"Media Markt", "Saturn", "Conrad", "Amazon",    "Vobis",
                             "Escom",       "Atelco", "eBay",   "Cyberport", "Alternate"};
// Written in lower case on purpose: typed() chooses the final case, and its letter-by-letter style
// only raises letters, so it needs lower case to start from to give a mixed word.
const char* const kKeyWords[] = {
    "server",  "login",    "vpn",          "privat",   "bank",      "email",    "phone",
    "family",  "work",     "office",       "linux",    "windows",   "router",   "wlan",
    "serial",  "licence",  "code",         "snippet",  "python",    "pascal",   "delphi",
    "sql",     "address",  "friend",       "doctor",   "insurance", "car",      "tax",
    "shop",    "web",      "ftp",          "ssh",      "backup",    "printer",  "music",
    "photo",   "travel",   "birthday",     "pin",      "account",   "customer", "supplier",
    "projekt", "kunde",    "versicherung", "arzt",     "steuer",    "auto",     "urlaub",
    "geräte",  "passwort", "zugang",       "rechnung", "vertrag",   "handy",    "verein",
};
// The order matters here, unlike in the other lists: text() walks through consecutive lines, so
// neighbours should read like a piece of code. The walk wraps from the last line to the first.
const char* const kCode[] = {
    "procedure TForm1.Button1Click(Sender: TObject);",
    "var",
    "  i: Integer;",
    "begin",
    "  if not Table1.FindKey([Edit1.Text]) then",
    "    ShowMessage('Not found');",
    "  for i := 0 to ListBox1.Items.Count - 1 do",
    "    Memo1.Lines.Add(ListBox1.Items[i]);",
    "end;",
    "for (int i = 0; i < n; ++i) {",
    "\ttotal += values[i];",
    "}",
    "if (err != 0) { fprintf(stderr, \"failed: %d\\n\", err); return 1; }",
    "SELECT name, phone FROM customers WHERE city = 'Köln' ORDER BY name;",
    "UPDATE orders SET state = 'shipped' WHERE id = 4711;",
    "def parse(line):",
    "    return [f.strip() for f in line.split(';')]",
    "#include <stdio.h>",
    "#!/bin/sh",
    "tar czf /backup/home-$(date +%F).tgz /home && echo ok",
    "rsync -av --delete ~/docs/ nas:/volume1/docs/",
    "my @fields = split /,/, $line;",
    "awk -F';' '{ sum += $3 } END { print sum }' umsatz.csv",
    "Sub Auto_Open()",
    "    Range(\"A1\").Value = Date",
    "End Sub",
    "$pdo = new PDO('mysql:host=localhost;dbname=shop', $user, $pass);",
    "ssh -p 2222 admin@10.0.0.5 'systemctl restart nginx'",
};
const char* const kNote[] = {
    "Call back on Monday about the order.",
    "Contract runs until end of next year, notice three months.",
    "Ask about the invoice, it was paid twice.",
    "Key is in the drawer of the desk.",
    "Changed after the last security notice.",
    "Support hotline only works from 8 to 17 o'clock.",
    "Customer number is on every letter, top right.",
    "Remember: the old account was closed.",
    "Übergabe am Freitag, Schlüssel beim Hausmeister.",
    "Rückruf erbeten, bitte nicht vor 10 Uhr.",
    "Kündigung schriftlich, Frist 6 Wochen zum Quartalsende.",
};

QString number(Rng& r, std::uint32_t lo, std::uint32_t hi) {
    return QString::number(r.between(lo, hi));
}

// The day stops at 28 so that the date exists in every month, February included. Day and month are
// padded to two digits, as in 05.03.2011.
QString date(Rng& r) {
    return QStringLiteral("%1.%2.%3")
        .arg(r.between(1, 28), 2, 10, QLatin1Char('0'))
        .arg(r.between(1, 12), 2, 10, QLatin1Char('0'))
        .arg(r.between(1995, 2024));
}

QString password(Rng& r) {
    static const char set[] =
        "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789#!$%&*?@+-_";
    QString s;
    const std::uint32_t n = r.between(6, 16);
    // sizeof counts the terminating NUL of the literal, hence the - 1. Without it a NUL character
    // could end up in the password.
    for (std::uint32_t i = 0; i < n; ++i) s += QLatin1Char(set[r.below(sizeof set - 1)]);
    return s;
}

// Gives five groups of five characters joined by dashes, 29 characters in all.
QString serialKey(Rng& r) {
    static const char set[] = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789";
    QString s;
    for (int g = 0; g < 5; ++g) {
        if (g)
            s += QLatin1Char('-');
        for (int i = 0; i < 5; ++i) s += QLatin1Char(set[r.below(sizeof set - 1)]);
    }
    return s;
}

QString person(Rng& r) {
    return u(r.pick(kFirst)) + QLatin1Char(' ') + u(r.pick(kLast));
}

// The kinds of entries; each has a description pattern, typical key words and a kind of text.
enum class Kind {
    // The order of the values is used as an index: keyWord() looks up its byKind table with the
    // number of the kind. A new kind needs a word at the same position there, and a place in the
    // weights of pickKind() before it can turn up at all.
    Login,
    Phone,
    Serial,
    Bank,
    Wlan,
    Router,
    Snippet,
    Address,
    Birthday,
    Doctor,
    Note
};

Kind pickKind(Rng& r) {
    // A kind is listed as often as its share demands. Login stands in 3 of the 18 places and so
    // makes up about one entry in six, Bank stands in one and makes up about one in eighteen.
    static const Kind weights[] = {
        Kind::Login,   Kind::Login,   Kind::Login,    Kind::Phone,  Kind::Phone,   Kind::Serial,
        Kind::Serial,  Kind::Bank,    Kind::Wlan,     Kind::Router, Kind::Snippet, Kind::Snippet,
        Kind::Address, Kind::Address, Kind::Birthday, Kind::Doctor, Kind::Note,    Kind::Note};
    return weights[r.below(sizeof weights / sizeof weights[0])];
}

QString description(Rng& r, Kind k) {
    // The patterns with several values pass them to a single arg() call, which replaces the
    // markers in one pass. An inserted word could therefore hold a percent sign without being
    // taken for a marker. Numbers at the end of many patterns keep descriptions from repeating too
    // often in a large table.
    switch (k) {
        case Kind::Login:
            return QStringLiteral("Server login %1-%2 %3")
                .arg(u(r.pick(kCompany)), u(r.pick(kEnv)), number(r, 1, 9999));
        case Kind::Phone: {
            QString s = QStringLiteral("Phone ") + person(r);
            if (r.chance(75))
                s += QStringLiteral(" (%1)").arg(u(r.pick(kCity)));
            return s;
        }
        case Kind::Serial:
            return QStringLiteral("Serial %1 %2 #%3")
                .arg(u(r.pick(kProduct)), number(r, 1995, 2024), number(r, 1, 999));
        case Kind::Bank:
            return QStringLiteral("%1 account %2").arg(u(r.pick(kBank)), number(r, 10000, 9999999));
        case Kind::Wlan:
            return QStringLiteral("WLAN %1 %2 %3")
                .arg(u(r.pick(kPlace)), u(r.pick(kCity)), number(r, 1, 99));
        case Kind::Router:
            return QStringLiteral("Router admin %1 %2").arg(u(r.pick(kPlace)), number(r, 1, 9999));
        case Kind::Snippet:
            return QStringLiteral("Snippet %1 %2 %3")
                .arg(u(r.pick(kLang)), u(r.pick(kTopic)), number(r, 1, 999));
        case Kind::Address: {
            QString s = QStringLiteral("Address ") + person(r);
            if (r.chance(80))
                s += QStringLiteral(", ") + u(r.pick(kCity));
            return s;
        }
        case Kind::Birthday:
            return QStringLiteral("Birthday %1 %2").arg(person(r), number(r, 1930, 2020));
        case Kind::Doctor:
            return QStringLiteral("Dr. %1 %2 %3")
                .arg(u(r.pick(kLast)), u(r.pick(kCity)), number(r, 1, 99));
        case Kind::Note:
            return QStringLiteral("Note %1 %2").arg(u(r.pick(kCompany)), date(r));
    }
    return {};
}

// A key word as users type it: mostly lower case, sometimes capitalised or shouted.
QString typed(Rng& r, QString w) {
    // One draw decides the style: 0 to 49 is lower case, 50 to 79 capitalised, 80 to 94 upper
    // case, and the remaining 5 percent raise letters at random.
    const std::uint32_t style = r.below(100);
    if (style < 50)
        return w.toLower();
    if (style < 80)
        return w.left(1).toUpper() + w.mid(1).toLower();
    if (style < 95)
        return w.toUpper();
    // Each character costs one draw, whether it is a letter or not, so a longer word moves the
    // generator further. Letters that miss the roll keep the case they came with.
    for (QChar& c : w)
        if (r.chance(50))
            c = c.toUpper();
    return w;
}

QString keyWord(Rng& r, Kind k, int slot) {
    // The first key word often names the kind, the second the company or person.
    QString w;
    // The chance is rolled only for the slot it belongs to, because && stops at a wrong slot.
    // Slots 2 to 4 go straight to the general list, and so do slots 0 and 1 when their roll fails.
    if (slot == 0 && r.chance(60)) {
        // One word per Kind, in the order of the enum, as the cast below indexes it directly.
        static const char* const byKind[] = {"server",   "phone",  "serial", "bank",
                                             "wlan",     "router", "code",   "address",
                                             "birthday", "doctor", "note"};
        w = u(byKind[static_cast<int>(k)]);
    } else if (slot == 1 && r.chance(40)) {
        w = r.chance(50) ? u(r.pick(kCompany)) : u(r.pick(kLast));
    } else {
        w = u(r.pick(kKeyWords));
        // One general word in ten gets a year, such as "steuer2011", which widens the range of
        // distinct key words in the index.
        if (r.chance(10))
            w += QString::number(r.between(1995, 2024));
    }
    // The cut to 20 characters comes after the change of case because upper case can be longer:
    // "Weiß" becomes "WEISS".
    return typed(r, w).left(20);
}

// Makes one line without its line end, which text() adds. The inner default branches are ordinary
// choices and not error paths: below(7) gives 0 to 6, so default there stands for 6 and is as
// likely as the other cases.
QString textLine(Rng& r, Kind k) {
    switch (k) {
        case Kind::Login:
        case Kind::Router:
        case Kind::Wlan:
            switch (r.below(7)) {
                case 0:
                    return QStringLiteral("User: %1.%2")
                        .arg(u(r.pick(kFirst)).toLower(), u(r.pick(kLast)).toLower());
                case 1:
                    return QStringLiteral("Password: ") + password(r);
                case 2:
                    return QStringLiteral("URL: https://%1-%2.example.com/login")
                        .arg(u(r.pick(kCompany)), u(r.pick(kEnv)));
                case 3:
                    return QStringLiteral("Host: 10.%1.%2.%3  port %4")
                        .arg(number(r, 0, 255), number(r, 0, 255), number(r, 1, 254),
                             number(r, 21, 9999));
                case 4:
                    return QStringLiteral("Changed on %1").arg(date(r));
                case 5:
                    return QStringLiteral("WPA key: ") + password(r) + password(r);
                default:
                    return u(r.pick(kNote));
            }
        case Kind::Phone:
        case Kind::Address:
        case Kind::Birthday:
        case Kind::Doctor:
            switch (r.below(7)) {
                case 0:
                    return person(r);
                case 1:
                    return QStringLiteral("%1 %2").arg(u(r.pick(kStreet)), number(r, 1, 180));
                case 2:
                    return QStringLiteral("%1 %2").arg(number(r, 10000, 99999), u(r.pick(kCity)));
                case 3:
                    return QStringLiteral("Tel. +49 %1 %2")
                        .arg(number(r, 30, 9999), number(r, 10000, 9999999));
                case 4:
                    return QStringLiteral("Mobil 0171 %1").arg(number(r, 1000000, 9999999));
                case 5:
                    return QStringLiteral("E-Mail: %1.%2@%3.de")
                        .arg(u(r.pick(kFirst)).toLower(), u(r.pick(kLast)).toLower(),
                             u(r.pick(kCompany)));
                default:
                    return QStringLiteral("Geburtstag ") + date(r);
            }
        case Kind::Serial:
        case Kind::Bank:
            switch (r.below(6)) {
                case 0:
                    return QStringLiteral("Key: ") + serialKey(r);
                case 1:
                    return QStringLiteral("Bought %1 at %2").arg(date(r), u(r.pick(kShop)));
                case 2:
                    return QStringLiteral("Price %1,%2 EUR")
                        .arg(number(r, 9, 999), number(r, 10, 99));
                case 3:
                    return QStringLiteral("Registered to ") + person(r);
                case 4:
                    return QStringLiteral("IBAN DE%1 %2 %3 %4")
                        .arg(number(r, 10, 99), number(r, 1000, 9999), number(r, 1000, 9999),
                             number(r, 1000, 9999));
                default:
                    return QStringLiteral("PIN %1").arg(number(r, 1000, 9999));
            }
        case Kind::Snippet:
            return u(r.pick(kCode));
        // Leaves the switch and reaches the return at the end, so a note consists of lines from
        // kNote alone.
        case Kind::Note:
            break;
    }
    return u(r.pick(kNote));
}

// Mostly short texts (a login, an address), some medium, a few long snippets or notes.
std::uint32_t textLength(Rng& r, Kind k) {
    std::uint32_t roll = r.below(100);
    // Moves snippets towards the longer classes. Rolls 0 to 19 become 40 to 59 and stay short, 20
    // to 49 become 60 to 89 and are medium, and from 50 on they are long: 20, 30 and 50 percent,
    // where the other kinds have 60, 30 and 10.
    if (k == Kind::Snippet)
        roll = std::min<std::uint32_t>(99, roll + 40);
    if (roll < 60)
        return r.between(20, 200);
    if (roll < 90)
        return r.between(201, 800);
    return r.between(801, 2000);
}

QString text(Rng& r, Kind k) {
    // The length is fixed before any line is made. Lines are then added until it is reached and
    // the surplus is cut off, so the text has exactly this many characters, line ends included.
    const std::uint32_t len = textLength(r, k);
    QString s;
    // The extra 100 leaves room for the last line to run past the target before it is cut.
    s.reserve(static_cast<qsizetype>(len) + 100);
    // A snippet runs on through consecutive lines, as code does.
    std::uint32_t codeAt = r.below(sizeof kCode / sizeof kCode[0]);
    while (static_cast<std::uint32_t>(s.size()) < len) {
        // In a snippet, 85 percent of the lines come next in kCode order. The others go through
        // textLine(), which picks any line of kCode and leaves codeAt where it was, so the run
        // continues afterwards.
        if (k == Kind::Snippet && r.chance(85))
            s += u(kCode[codeAt++ % (sizeof kCode / sizeof kCode[0])]);
        else
            s += textLine(r, k);
        s += QStringLiteral("\r\n");
    }
    // The cut may fall anywhere, even between the CR and LF of the last line. A lone CR would then
    // be left at the end; it is replaced by a full stop, which keeps the length and leaves no half
    // line end. If the cut falls just behind the LF, the text ends with a whole line end.
    s.truncate(static_cast<qsizetype>(len));
    if (s.endsWith(QLatin1Char('\r')))
        s[s.size() - 1] = QLatin1Char('.');
    return s;
}

// Turns text into the single-byte form that goes into the table file, one byte per character. A
// failure is reported instead of being papered over with substitutes, so an unsuitable word in the
// lists shows up at once.
std::string encode(const QString& s) {
    QString bad;
    auto bytes = plat::CodePage::cp1252().encode(s, &bad);
    if (!bytes)
        throw plat::DatabaseError("generated text holds a character outside Windows-1252: " +
                                  bad.toStdString());
    return *bytes;
}

// Runs one statement in a query of its own, so nothing is carried over from the statement before.
// The directory is set first because that is where the statement has to find or create its table.
void runStatement(const std::string& dir, const QStringList& sql) {
    data::Query q;
    q.setDirectory(dir);
    q.SQL = sql;
    q.ExecSQL();
}

void createTable(const std::string& dir, bool withAttachments) {
    // The order counts: the table must exist before the indexes are made on it and before the
    // attachment statements extend it. As the indexes are created while the table is still empty,
    // there are no records to go through at this point.
    runStatement(dir, store::CreateTable());
    runStatement(dir, store::CreatePrimary());
    for (int i = 1; i <= 5; ++i) runStatement(dir, store::CreateIndexes(i));
    if (withAttachments) {
        runStatement(dir, store::CreateSound());
        runStatement(dir, store::CreatePicture());
    }
}

struct Progress {
    std::uint32_t every, n;
    // Taken when the object is made. generate() does that after createTable(), so the rate covers
    // the filling and not the creation of the table.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    void operator()(std::uint32_t done) const {
        // The test for 0 must come first, as it protects the modulo. With every = 100000 and n =
        // 250000, lines appear at 100000, 200000 and, through the second condition, at 250000.
        if (every == 0 || (done % every != 0 && done != n))
            return;
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "  %u / %u entries, %.1f s, %.0f entries/s\n", done, n, s,
                     done / (s > 0 ? s : 1));
    }
};

// Takes the path of the program itself: Insert, set the fields, Post, once per entry. entryOf
// supplies the entry for a 0-based index, which lets generate() and generateSample() share this
// loop.
void fillThroughTable(const std::string& dir, std::uint32_t n, const Progress& progress,
                      Entry (*entryOf)(std::uint32_t)) {
    data::Table t;
    store::configureEntryTable(t);
    t.setDirectory(dir);
    // Attached before the first Post so that every entry passes through the key-word rule. The key
    // words are handed over below in the case in which they were typed.
    t.BeforePost = store::VelloTableBeforePost;
    t.Open();
    // The fields are looked up once, after Open(), and then reused, which saves seven lookups by
    // name for each entry.
    data::Field& descr = t.FieldByName(store::kDescriptionField);
    data::Field* keys[5];
    for (int k = 0; k < 5; ++k) keys[k] = &t.FieldByName(store::keyField(k + 1));
    data::Field& txt = t.FieldByName(store::kTextField);
    for (std::uint32_t i = 0; i < n; ++i) {
        Entry e = entryOf(i);
        t.Insert();
        descr.setText(e.description);
        for (int k = 0; k < 5; ++k) keys[k]->setText(e.keys[k]);
        txt.setText(e.text);
        t.Post();
        progress(i + 1);
    }
}

// Builds the record bytes itself and bypasses the table object. No BeforePost handler runs on this
// path, so what that handler does to key words has to be repeated here to get the same stored
// entries as fillThroughTable().
void fillThroughRecords(const std::string& dir, std::uint32_t n, const Progress& progress) {
    auto& disk = db::FileSystem::real();
    const std::string path = db::findCaseInsensitive(disk, dir, store::kTableName.toStdString());
    auto table = db::TableFile::open(disk, path);
    const db::DbfHeader& h = table->header();
    // Looks a field up by name and throws if it is absent, so a changed table definition stops the
    // run before a byte is written at a wrong offset.
    auto field = [&](const char* name) -> const db::FieldDef& {
        int i = h.fieldIndex(name);
        if (i < 0)
            throw plat::DatabaseError(std::string("the entry table has no field ") + name);
        return h.fields[static_cast<std::size_t>(i)];
    };
    const db::FieldDef* keys[5] = {&field("KEY1"), &field("KEY2"), &field("KEY3"), &field("KEY4"),
                                   &field("KEY5")};
    // Classic DBF headers hold at most ten characters of a field name, hence the shortened
    // spelling.
    const db::FieldDef& descr = field("DESCRIPTIO");
    const int textField = h.fieldIndex("TEXT");
    // Copies a value to its place in the record, cut to the width of the field. A shorter value
    // leaves the blanks behind it standing, which is the padding a character field needs; raw must
    // already have its full length.
    auto put = [](std::string& raw, const db::FieldDef& f, const std::string& bytes) {
        std::memcpy(raw.data() + f.offset, bytes.data(),
                    std::min<std::size_t>(bytes.size(), f.length));
    };
    // One bulk append: records and texts in long sequential writes, the index built once at
    // the end, so the time grows linearly with the number of entries.
    std::uint32_t i = 0;
    // The callback is asked for one record at a time and ends the append by returning false. With
    // n = 0 that happens on the first call and the table stays empty.
    table->appendBulk([&](std::string& raw, std::vector<db::BlobWrite>& blobs) {
        if (i == n)
            return false;
        Entry e = entryAt(i);
        // Blanks the whole record first, so that nothing of the previous entry shows through and
        // fields not filled here, such as the attachments, stay empty. In the DBF format a leading
        // blank also marks a record as not deleted.
        raw.assign(h.recordLength, ' ');
        put(raw, descr, encode(e.description));
        // What the key-word rule does before every post.
        for (int k = 0; k < 5; ++k) put(raw, *keys[k], encode(store::upperAsciiLetters(e.keys[k])));
        // The text does not go into the record bytes: it is passed separately with the number of
        // its field.
        blobs.push_back(db::BlobWrite{textField, encode(e.text)});
        // Counts the entry before reporting, so progress sees the number done and i is already the
        // index for the next call.
        progress(++i);
        return true;
    });
}

std::string notePath(const std::string& dir) {
    return (fs::path(dir) / kNoteFile).string();
}

// For 1000 entries with attachments this gives "ruva-generate 2 n=1000 attachments=1".
// looksComplete() compares the whole line, so a change in any of the three parts makes a cached
// table count as stale.
std::string noteText(std::uint32_t n, bool withAttachments) {
    return std::string(kGeneratorVersion) + " n=" + std::to_string(n) +
           " attachments=" + (withAttachments ? "1" : "0") + "\n";
}

std::string cacheRoot() {
    // A variable that is set but empty counts as not set. The value of RUVA_BENCH_CACHE is used as
    // it stands, while the general cache directory gets a subdirectory of its own.
    if (const char* env = std::getenv("RUVA_BENCH_CACHE"); env && *env)
        return env;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        return (fs::path(xdg) / "ruva-bench").string();
    return RUVA_BENCH_CACHE_DIR;
}

}  // namespace

Entry entryAt(std::uint64_t i, bool withText) {
    // Every entry has its own generator, seeded from its index, so entry 500000 can be made
    // without the ones before it. Multiplying by an odd number maps different indexes to different
    // 64-bit values, so no two entries share a seed.
    Rng r(kSeed ^ (i * 0xD1B54A32D192ED03ull));
    r.next();
    // The draws follow a fixed order: kind, description, key words, text. The text comes last,
    // which is why leaving it out does not disturb the rest.
    const Kind k = pickKind(r);
    Entry e;
    // With the present lists the cut removes nothing: "Address Wolfgang Zimmermann, Düsseldorf"
    // has 39 characters. It keeps the limit should longer words be added.
    e.description = description(r, k).left(40);
    // The chance in percent that a slot is filled. The figures add up to 300, so an entry has
    // three key words on average; a later slot can be filled while an earlier one is blank.
    static const int filled[5] = {95, 80, 60, 40, 25};
    for (int slot = 0; slot < 5; ++slot)
        if (r.chance(filled[slot]))
            e.keys[slot] = keyWord(r, k, slot);
    if (withText)
        e.text = text(r, k);
    return e;
}

void generate(const std::string& dir, std::uint32_t n, const GenerateOptions& options) {
    fs::create_directories(dir);
    auto& disk = db::FileSystem::real();
    // Refuses to touch a directory that has a table, whatever the case of its file name, so
    // entries are not appended to an existing one.
    if (!db::findCaseInsensitive(disk, dir, store::kTableName.toStdString()).empty())
        throw plat::DatabaseError("generate: " + dir + " already holds an entry table");
    createTable(dir, options.withAttachments);
    Progress progress{options.progressEvery, n};
    // The lambda is needed because entryAt() takes a 64-bit index and a second parameter, and its
    // default argument is not part of a function pointer's type.
    if (options.mode == FillMode::Table)
        fillThroughTable(dir, n, progress, [](std::uint32_t i) { return entryAt(i); });
    else
        fillThroughRecords(dir, n, progress);
    // Written last, after the fill has returned. An exception on the way leaves the directory
    // without this note, and looksComplete() then rejects it.
    std::ofstream(notePath(dir)) << noteText(n, options.withAttachments);
}

// The sample table: a few hand-written entries, one for each way of finding an entry again (the
// start of a description, a key word, a word deep in a text). The end-to-end scripts drive the
// program over it and rely on these very entries.
static Entry sampleEntry(std::uint32_t i) {
    // i is used as an index without a check, so it must be below kSampleSize. Key words 2 to 5
    // stay empty for these entries.
    static const struct {
        const char *description, *key1, *text;
    } kSample[] = {
        {"Apple tree", "", "planted in spring"},
        {"Mail server", "mail", "smtp relay"},
        {"Zebra crossing", "", "black and white"},
        {"Wifi at home", "", "The key is written under the router: qx7-hidden"},
    };
    Entry e;
    e.description = QString::fromLatin1(kSample[i].description);
    e.keys[0] = QString::fromLatin1(kSample[i].key1);
    e.text = QString::fromLatin1(kSample[i].text);
    return e;
}

// Must equal the number of rows in kSample, since it is the bound of the loop that reads them.
const std::uint32_t kSampleSize = 4;

void generateSample(const std::string& dir) {
    fs::create_directories(dir);
    if (!db::findCaseInsensitive(db::FileSystem::real(), dir, store::kTableName.toStdString())
             .empty())
        throw plat::DatabaseError("generate: " + dir + " already holds an entry table");
    createTable(dir, true);
    // The interval 0 keeps this silent. The entries go through the table object and hence through
    // the key-word rule, and no generator note is written for them.
    fillThroughTable(dir, kSampleSize, Progress{0, kSampleSize}, sampleEntry);
}

bool looksComplete(const std::string& dir, std::uint32_t n, bool withAttachments) {
    auto& disk = db::FileSystem::real();
    const std::string path = db::findCaseInsensitive(disk, dir, store::kTableName.toStdString());
    // A table without its index or its text file is not usable, so both must be present beside it.
    if (path.empty() || db::findCaseInsensitive(disk, dir, "RUVA_DB.MDX").empty() ||
        db::findCaseInsensitive(disk, dir, "RUVA_DB.DBT").empty())
        return false;
    std::ifstream note(notePath(dir));
    std::string line;
    // A missing note fails in getline. The line end is added back because getline drops it and
    // noteText() includes it.
    if (!std::getline(note, line) || line + "\n" != noteText(n, withAttachments))
        return false;
    std::ifstream dbf(path, std::ios::binary);
    unsigned char head[8] = {};
    if (!dbf.read(reinterpret_cast<char*>(head), sizeof head))
        return false;
    // A DBF header keeps the record count in bytes 4 to 7, lowest byte first: E8 03 00 00 is 232 +
    // 3 * 256 = 1000. The highest byte is widened to unsigned first, as shifting a value of 128 or
    // more by 24 would reach the sign bit of an int.
    const std::uint32_t count =
        head[4] | (head[5] << 8) | (head[6] << 16) | (std::uint32_t(head[7]) << 24);
    return count == n;
}

std::string cacheDir(std::uint32_t n, bool withAttachments) {
    return (fs::path(cacheRoot()) / (std::to_string(n) + (withAttachments ? "" : "-noattach")))
        .string();
}

std::string cachedTable(std::uint32_t n, bool withAttachments) {
    const std::string dir = cacheDir(n, withAttachments);
    if (looksComplete(dir, n, withAttachments))
        return dir;
    const std::string part = dir + ".part";
    // Clears what an interrupted run may have left, because generate() throws if it finds a table
    // there.
    fs::remove_all(part);
    std::fprintf(stderr, "generating %u entries into %s\n", n, dir.c_str());
    GenerateOptions options;
    options.withAttachments = withAttachments;
    options.progressEvery = n >= 100000 ? 100000 : 0;
    generate(part, n, options);
    // The old directory goes first, since a directory cannot be renamed onto one that still has
    // files. If the run stops between the two steps, the cache is merely missing and the next call
    // builds it again.
    fs::remove_all(dir);
    fs::rename(part, dir);
    return dir;
}

void copyTable(const std::string& fromDir, const std::string& toDir) {
    fs::create_directories(toDir);
    for (const auto& e : fs::directory_iterator(fromDir)) {
        if (!e.is_regular_file())
            continue;
        std::string name = e.path().filename().string();
        std::string stem = store::kTableName.toStdString();
        // Keeps the name up to and including the dot. The dot stops a file such as RUVA_DB2.DBF
        // from matching the stem "RUVA_DB.", and it also leaves out the generator's note, whose
        // name has no dot.
        stem = stem.substr(0, stem.find('.') + 1);
        if (name.size() < stem.size())
            continue;
        bool match = true;
        // Only the file name is raised to upper case, so the stem itself has to be in upper case
        // for a match. The copy keeps the spelling of the source name.
        for (std::size_t i = 0; i < stem.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(name[i])) != stem[i])
                match = false;
        if (!match)
            continue;
        const fs::path to = fs::path(toDir) / name;
        fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing);
        // Has to follow the copy, which gives the new file a time of its own.
        fs::last_write_time(to, fs::last_write_time(e.path()));
    }
}

const std::string& scratchRoot() {
    // Made on the first call and shared by later ones. If the constructor throws, the object does
    // not count as made and the next call tries again.
    static struct Root {
        std::string path;
        Root() {
            // mkdtemp replaces the six X in place with characters that make the name unique, so it
            // needs a writable buffer, and tmpl holds the real path afterwards.
            std::string tmpl = (fs::temp_directory_path() / "ruva-bench-XXXXXX").string();
            if (!::mkdtemp(tmpl.data()))
                throw plat::IoError("cannot create a scratch directory");
            path = tmpl;
        }
        ~Root() {
            // The overload with an error code is used because an exception leaving a destructor
            // would end the program. A failed clean-up is ignored.
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } root;
    return root.path;
}

}  // namespace bench
