// The production index file's interface: creating and opening the file, adding tags, and each
// call's look for another program's writes before it reads or changes a tag.
//
// The pieces: MdxFormat (the bytes on disk, doc/mdx-format.md), MdxStore (the open file, its
// node cache and writes), MdxSearch (lookups), MdxEditor (changes in place), MdxBuild (a tag
// written whole) and MdxVerify (the check of a tree).
#include "Mdx.h"

#include <algorithm>
#include <cstring>

#include "MdxBuild.h"
#include "MdxEditor.h"
#include "MdxFormat.h"
#include "MdxSearch.h"
#include "MdxStore.h"
#include "MdxVerify.h"
#include "platform/core/AsciiCase.h"
#include "platform/core/Error.h"

namespace db {
namespace {

// An expression must be shorter than this header field, because validateSpec refuses any size that
// reaches it. At least one byte of the field is left over.
constexpr std::size_t kMaxExpression = mdx::tagheader::kExpression.size;
constexpr std::uint16_t kMaxKeyLength = 100;  // what dBASE allows a character key

// Mdx.h states the note's size without including the format header. This ties the two numbers
// together, so changing only one of them stops the build.
static_assert(kMdxNoteSize == mdx::fileheader::kNote.size);

// Shared by create and addTag, and run by both before they write anything for the tag. It throws
// DatabaseError on the first rule broken; path serves only the message. It looks at one spec by
// itself, so clashes between names are left to the callers.
void validateSpec(const TagSpec& spec, const std::string& path) {
    auto bad = [&](const std::string& why) {
        throw plat::DatabaseError("Cannot make tag " + spec.name + " in index file " + path + ": " +
                                  why);
    };
    // The rules apply to the upper-cased copy, so "name_1" passes as "NAME_1". The spec itself
    // stays as given, which is why both callers upper-case the name again before using it.
    std::string name = plat::upperAscii(spec.name);
    if (name.empty() || name.size() > mdx::tagentry::kNameChars)
        bad("a tag name has 1 to 10 characters");
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            bad("a tag name has only letters, digits and underscores");
    if (spec.keyType != 'C')
        bad("only character keys are supported");
    if (spec.keyLength == 0 || spec.keyLength > kMaxKeyLength)
        bad("a key has 1 to " + std::to_string(kMaxKeyLength) + " bytes");
    if (spec.expression.empty() || spec.expression.size() >= kMaxExpression)
        bad("the key expression is empty or too long");
}

}  // namespace

struct MdxFile::Impl {
    Impl(std::unique_ptr<File> file, bool readOnly, std::uint8_t ldid)
        : store(std::move(file), readOnly, ldid), editor(store) {}

    // Must stay declared before editor, which is constructed from it: members are initialised in
    // declaration order, whatever the initialiser list says.
    mdx::Store store;
    mdx::Editor editor;
};

MdxFile::MdxFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defined here rather than in the header because unique_ptr needs the complete Impl to delete it.
MdxFile::~MdxFile() = default;

// Checks all the specs, builds the whole file image in memory and only then creates the file, so a
// refused spec leaves nothing on disk.
std::unique_ptr<MdxFile> MdxFile::create(FileSystem& fs, const std::string& path,
                                         const std::string& tableName, std::uint8_t ldid,
                                         const std::vector<TagSpec>& tags) {
    using namespace mdx;
    if (tags.size() > static_cast<std::size_t>(tagentry::kMaxTags))
        throw plat::DatabaseError("Cannot create index file " + path + ": at most " +
                                  std::to_string(tagentry::kMaxTags) + " tags fit");
    std::vector<std::string> names;
    for (const auto& s : tags) {
        validateSpec(s, path);
        std::string n = plat::upperAscii(s.name);
        // Both sides are upper-cased, so "Name" and "NAME" count as the same tag.
        if (std::find(names.begin(), names.end(), n) != names.end())
            throw plat::DatabaseError("Cannot create index file " + path + ": tag " + n +
                                      " is given twice");
        names.push_back(n);
    }
    // Per tag, its header block and then its root, as dBASE lays them out.
    const std::uint32_t pagesPerTag = 2 * kPagesPerBlock;
    // With 1024-byte blocks and 512-byte pages a tag takes 2 * 2 = 4 pages, so the third tag (i =
    // 2) has its header 8 pages after kFirstBlockPage.
    const std::uint32_t pages =
        kFirstBlockPage + pagesPerTag * static_cast<std::uint32_t>(tags.size());
    std::vector<std::uint8_t> img(std::size_t(pages) * kPageBytes, 0);
    std::uint8_t* h = img.data();
    fileheader::encodeNew(h, tableName, ldid, static_cast<std::uint16_t>(tags.size()), pages);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        std::uint32_t hp = kFirstBlockPage + pagesPerTag * static_cast<std::uint32_t>(i);
        tagentry::encode(h + tagentry::kTableOffset + i * tagentry::kBytes, names[i], hp);
        // Runs once per tag in index order, after the tag's own entry is encoded and while the
        // later entries are still zero.
        tagentry::linkName(h + tagentry::kTableOffset, static_cast<int>(i));
        auto blocks = tagheader::encodeNew(tags[i].expression, tags[i].keyLength, ldid, hp,
                                           kBlockBytes, kPagesPerBlock);
        std::memcpy(h + std::size_t(hp) * kPageBytes, blocks.data(), blocks.size());
    }
    // Stands outside the try on purpose: CreateNew fails when the file exists, and the clean-up
    // below must not remove a file that this call did not make.
    auto f = fs.open(path, OpenMode::CreateNew);
    try {
        f->writeAt(0, img.data(), img.size());
    } catch (...) {
        // The handle is closed before the removal, since a platform such as Windows can refuse to
        // delete a file that is still open.
        f.reset();
        try {
            fs.remove(path);
        } catch (...) {
            // The write's error is the one to report; what stays behind is our own new file.
        }
        // The inner handler has finished by now, so this rethrows the write's exception and not
        // one from remove.
        throw;
    }
    // The new file goes through the same parse as an opened one, so the store's state comes from
    // the file and not from the specs.
    auto impl = std::make_unique<Impl>(std::move(f), false, ldid);
    impl->store.parse();
    // make_unique cannot reach the private constructor, hence the plain new.
    return std::unique_ptr<MdxFile>(new MdxFile(std::move(impl)));
}

std::unique_ptr<MdxFile> MdxFile::open(FileSystem& fs, const std::string& path, bool readOnly,
                                       std::uint8_t tableLdid) {
    auto f = fs.open(path, readOnly ? OpenMode::ReadOnly : OpenMode::ReadWrite);
    auto impl = std::make_unique<Impl>(std::move(f), readOnly, tableLdid);
    impl->store.parse();
    return std::unique_ptr<MdxFile>(new MdxFile(std::move(impl)));
}

File& MdxFile::file() {
    return m_impl->store.file();
}

std::uint8_t MdxFile::languageDriver() const {
    return m_impl->store.languageDriver();
}

int MdxFile::tagCount() const {
    return m_impl->store.tagCount();
}

const TagInfo& MdxFile::tag(int i) const {
    return m_impl->store.tagAt(i).info;
}

int MdxFile::findTag(const std::string& name) const {
    return m_impl->store.findTag(name);
}

int MdxFile::addTag(const TagSpec& spec) {
    mdx::Store& m = m_impl->store;
    m.checkWritable();
    // Refreshing comes before the name and count checks, so that they judge the tags the file
    // holds now, including one another program may have added.
    m.refresh();
    validateSpec(spec, m.path());
    std::string name = plat::upperAscii(spec.name);
    if (m.findTag(name) >= 0)
        m.refuse("it already has a tag " + name);
    if (m.tagCount() >= mdx::tagentry::kMaxTags)
        m.refuse("it already has " + std::to_string(mdx::tagentry::kMaxTags) + " tags");
    return m.addTag(name, spec);
}

void MdxFile::insert(int tag, const std::string& key, std::uint32_t recno) {
    mdx::Store& m = m_impl->store;
    m.checkWritable();
    // The refresh comes before the tag is fetched and the key checked, so the descent starts from
    // the tree as it now stands. The other calls that change or read a tag keep the same order.
    m.refresh(tag);
    mdx::Tag& t = m.maintainableTag(tag);
    m.checkKey(t, key);
    // Keeping 0 out of the index leaves it free as a search position below every real record: a
    // seek for (key, 0) lands on the first entry with that key. The editor's check for unique tags
    // depends on this.
    if (recno == 0)
        m.refuse("record number 0 cannot be indexed");
    const mdx::TreeChange done = m_impl->editor.insert(t, key, recno);
    // The very entry was there already or, in a unique tag, the key was present under some record
    // number. Nothing was changed, so the header, its change counter and the file date stay as
    // they are.
    if (done == mdx::TreeChange::None)
        return;
    // Structure makes finishTagChange search again for the first and last leaf, which a split or
    // an unhooked leaf may have moved. After a plain entry change the recorded ones still hold.
    mdx::finishTagChange(m, t, done == mdx::TreeChange::Structure);
    // Has to follow the last write of the change, including the tag header and file date written
    // by finishTagChange.
    m.noteOwnWrites();
}

bool MdxFile::remove(int tag, const std::string& key, std::uint32_t recno) {
    mdx::Store& m = m_impl->store;
    m.checkWritable();
    m.refresh(tag);
    mdx::Tag& t = m.maintainableTag(tag);
    m.checkKey(t, key);
    const mdx::TreeChange done = m_impl->editor.remove(t, key, recno);
    if (done == mdx::TreeChange::None)
        return false;
    mdx::finishTagChange(m, t, done == mdx::TreeChange::Structure);
    m.noteOwnWrites();
    return true;
}

void MdxFile::load(int tag, std::vector<IndexEntry> entries) {
    mdx::Store& m = m_impl->store;
    m.checkWritable();
    m.refresh(tag);
    // The entries were taken by value because this call sorts them and drops duplicates in place.
    mdx::load(m, m.maintainableTag(tag), entries);
    m.noteOwnWrites();
}

void MdxFile::loadSorted(int tag, const TagKeys& keys) {
    mdx::Store& m = m_impl->store;
    m.checkWritable();
    m.refresh(tag);
    mdx::loadSorted(m, m.maintainableTag(tag), keys);
    m.noteOwnWrites();
}

std::optional<IndexEntry> MdxFile::first(int tag) {
    mdx::Store& m = m_impl->store;
    m.refresh(tag);
    // true asks for the lowest entry; last() passes false for the highest.
    return mdx::edge(m, m.tagAt(tag), true);
}

std::optional<IndexEntry> MdxFile::last(int tag) {
    mdx::Store& m = m_impl->store;
    m.refresh(tag);
    return mdx::edge(m, m.tagAt(tag), false);
}

std::optional<IndexEntry> MdxFile::seek(int tag, const std::string& key, std::uint32_t recno) {
    mdx::Store& m = m_impl->store;
    m.refresh(tag);
    const mdx::Tag& t = m.tagAt(tag);
    // Equal keys are ordered by record number, so recno picks the place within a run of them: with
    // records 3 and 7 under one key, a seek for (key, 4) gives 7.
    return mdx::seek(m, t, m.lookupKey(t, key), recno);
}

std::vector<IndexEntry> MdxFile::entriesFrom(int tag, const std::string& key, std::uint32_t recno,
                                             std::size_t max) {
    mdx::Store& m = m_impl->store;
    m.refresh(tag);
    const mdx::Tag& t = m.tagAt(tag);
    return mdx::entriesFrom(m, t, m.lookupKey(t, key), recno, max);
}

std::vector<std::uint32_t> MdxFile::recordsWithKey(int tag, const std::string& key) {
    mdx::Store& m = m_impl->store;
    m.refresh(tag);
    const mdx::Tag& t = m.tagAt(tag);
    std::vector<std::uint32_t> out;
    mdx::recordsWithKey(m, t, m.lookupKey(t, key), out);
    return out;
}

std::optional<IndexEntry> MdxFile::seekBefore(int tag, const std::string& key,
                                              std::uint32_t recno) {
    mdx::Store& m = m_impl->store;
    m.refresh(tag);
    const mdx::Tag& t = m.tagAt(tag);
    return mdx::seekBefore(m, t, m.lookupKey(t, key), recno);
}

std::vector<IndexEntry> MdxFile::entries(int tag) {
    mdx::Store& m = m_impl->store;
    m.refresh(tag);
    return mdx::allEntries(m, m.tagAt(tag));
}

TagTree MdxFile::tree(int tag) {
    mdx::Store& m = m_impl->store;
    m.refresh(tag);
    const mdx::Tag& t = m.tagAt(tag);
    // A snapshot by value. A load, a root split or a root giving way to its only child moves the
    // root to another page, so a reader must ask again after changes.
    return TagTree{t.root, t.keyLen, t.itemLen, t.maxKeys, m.blockBytes()};
}

std::string MdxFile::verify(int tag) {
    mdx::Store& m = m_impl->store;
    try {
        m.refresh(tag);
    } catch (const plat::DatabaseError& e) {
        // Damage found while refreshing is a result of the check, so its message is returned like
        // any other fault instead of being thrown.
        return e.what();
    }
    return mdx::verify(m, m.tagAt(tag));
}

std::string MdxFile::verify(int tag, const TagKeys& expected) {
    mdx::Store& m = m_impl->store;
    try {
        m.refresh(tag);
    } catch (const plat::DatabaseError& e) {
        return e.what();
    }
    // Passing the expected keys makes the one walk compare the entries too, where the other
    // overload checks the tree alone.
    return mdx::verify(m, m.tagAt(tag), &expected);
}

std::string MdxFile::readNote() {
    mdx::Store& m = m_impl->store;
    m.refresh();
    return m.readNote();
}

void MdxFile::writeNote(const std::string& note) {
    mdx::Store& m = m_impl->store;
    m.checkWritable();
    // Brings the store up to date with the file before the note in its header is replaced.
    m.refresh();
    m.writeNote(note);
}

void MdxFile::reload() {
    m_impl->store.reload();
}

std::uint64_t MdxFile::generation() const {
    return m_impl->store.generation();
}

}  // namespace db
