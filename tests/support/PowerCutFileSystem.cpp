/*
 * Records writes and directory changes while also passing them to the real file system, so that a
 * chosen sync can roll the disk back to what a power loss might leave. Each opened file is
 * wrapped; its writes go to the real file at once and are also queued under the file's id, which
 * wrappers of the same file share. A file sync makes the current contents the durable image and
 * empties the queue, and a directory sync forgets the logged creations, renames and removals. Both
 * first pass through the sync counter, which at the chosen point rebuilds the files, undoes the
 * logged changes and throws.
 */
#include "PowerCutFileSystem.h"

#include <unistd.h>

#include "ForwardingFile.h"
#include "platform/core/Error.h"

namespace testing_support {
namespace {

// The string is cut to the number of bytes readAt reports, so a short read leaves no zero bytes at
// the end.
std::string readAll(db::File& f) {
    std::string s(f.size(), '\0');
    s.resize(f.readAt(0, s.data(), s.size()));
    return s;
}

// Replays one recorded write on an image in memory. A gap before the write is filled with zeros: 2
// bytes written at offset 6 of a 4-byte image give 8 bytes, with bytes 4 and 5 zero.
void apply(std::string& image, const PowerCutFileSystem::Write& w) {
    if (w.truncate) {
        image.resize(w.off, '\0');
        return;
    }
    if (image.size() < w.off + w.bytes.size())
        image.resize(w.off + w.bytes.size(), '\0');
    image.replace(w.off, w.bytes.size(), w.bytes);
}

class PowerCutFile final : public ForwardingFile {
  public:
    PowerCutFile(std::unique_ptr<db::File> inner, PowerCutFileSystem& fs, std::uint64_t id)
        : ForwardingFile(std::move(inner)), m_fs(fs), m_id(id) {}
    void writeAt(std::uint64_t off, const void* buf, std::size_t n) override {
        // The check comes first, so a write after the cut is neither recorded nor passed to the
        // real file.
        m_fs.alive();
        m_fs.tracked(m_id).pending.push_back(
            {false, off, std::string(static_cast<const char*>(buf), n)});
        inner().writeAt(off, buf, n);
    }
    void truncate(std::uint64_t n) override {
        m_fs.alive();
        m_fs.tracked(m_id).pending.push_back({true, n, {}});
        inner().truncate(n);
    }
    void sync() override {
        // Counted before the durable image is renewed: if the cut falls here it throws, and the
        // writes this sync was to secure are still pending and can be lost.
        m_fs.syncPoint();
        // Like fdatasync, everything in the file reaches the disk, other programs' writes too.
        auto& t = m_fs.tracked(m_id);
        t.durable = readAll(*t.handle);
        t.pending.clear();
    }

  private:
    PowerCutFileSystem& m_fs;
    std::uint64_t m_id;
};

}  // namespace

PowerCutFileSystem::PowerCutFileSystem(int cutAt, Lost lost, unsigned seed)
    : m_cutAt(cutAt), m_lost(lost), m_rng(seed) {}

// Directory changes that no sync confirmed still have their extra links on disk; they are removed
// here.
PowerCutFileSystem::~PowerCutFileSystem() {
    for (const DirOp& op : m_dirOps)
        if (!op.backup.empty())
            ::unlink(op.backup.c_str());
}

void PowerCutFileSystem::alive() const {
    if (m_cut)
        throw plat::IoError("the power is gone");
}

void PowerCutFileSystem::syncPoint() {
    alive();
    // Compares the count before this call, so cutAt 0 stops the first sync and cutAt 2 the third;
    // -1 matches no count.
    if (m_syncs++ != m_cutAt)
        return;
    powerCut();
    m_cut = true;
    throw plat::IoError("power cut at sync point " + std::to_string(m_cutAt));
}

std::unique_ptr<db::File> PowerCutFileSystem::open(const std::string& path, db::OpenMode mode) {
    // Opening for reading still works after the cut, so what survived can be looked at through
    // this object.
    if (mode != db::OpenMode::ReadOnly)
        alive();
    auto inner = real().open(path, mode);
    const std::uint64_t id = inner->stamp().fileId;
    // Only the first open of a file takes its starting image; later opens share the entry and keep
    // its pending writes. A newly created file starts with an empty durable image.
    if (!m_files.count(id)) {
        Tracked t;
        t.handle = real().open(path, db::OpenMode::ReadWrite);
        t.durable = mode == db::OpenMode::CreateNew ? std::string() : readAll(*t.handle);
        m_files.emplace(id, std::move(t));
    }
    if (mode == db::OpenMode::CreateNew)
        m_dirOps.push_back({DirOp::Create, path, {}, {}});
    return std::make_unique<PowerCutFile>(std::move(inner), *this, id);
}

// Makes a second hard link to the file, so its contents outlive the name being replaced or
// removed. Returns an empty string when there is nothing to keep.
std::string PowerCutFileSystem::keepAside(const std::string& path) {
    if (!real().exists(path))
        return {};
    std::string aside = path + ".powercut-" + std::to_string(++m_asides);
    if (::link(path.c_str(), aside.c_str()) != 0)
        throw plat::IoError("cannot keep " + path + " aside");
    return aside;
}

void PowerCutFileSystem::rename(const std::string& from, const std::string& to) {
    alive();
    // The link must be made before the rename, which would otherwise drop the old target for good.
    std::string aside = keepAside(to);
    real().rename(from, to);
    m_dirOps.push_back({DirOp::Rename, from, to, aside});
}

bool PowerCutFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    alive();
    if (!real().renameNoReplace(from, to))
        return false;
    m_dirOps.push_back({DirOp::Rename, from, to, {}});
    return true;
}

void PowerCutFileSystem::remove(const std::string& p) {
    alive();
    std::string aside = keepAside(p);
    if (aside.empty())
        return;
    real().remove(p);
    m_dirOps.push_back({DirOp::Remove, p, {}, aside});
}

void PowerCutFileSystem::syncDir(const std::string&) {
    // If the cut falls here this throws, and the list below is not reached. Otherwise all logged
    // changes become durable together, whichever directory is named.
    syncPoint();
    for (const DirOp& op : m_dirOps)
        if (!op.backup.empty())
            ::unlink(op.backup.c_str());
    m_dirOps.clear();
}

void PowerCutFileSystem::powerCut() {
    restoreFiles();
    undoDirectoryChanges();
}

void PowerCutFileSystem::restoreFiles() {
    for (auto& [id, t] : m_files) {
        // A file nothing was written to since it reached the disk stays as it is, its times too
        // (rewritten, its new time could never match a note that names the old one).
        if (t.pending.empty())
            continue;
        std::string image = t.durable;
        // Each pending write survives or not on its own, in the order made. With "AAAA" durable
        // and "BB" at 0 and "CC" at 2 pending, the result is AAAA, BBAA, AACC or BBCC.
        if (m_lost == Lost::RandomPart)
            for (const Write& w : t.pending)
                if (m_rng() % 2)
                    apply(image, w);
        t.pending.clear();
        t.handle->truncate(image.size());
        if (!image.empty())
            t.handle->writeAt(0, image.data(), image.size());
    }
}

void PowerCutFileSystem::undoDirectoryChanges() {
    std::size_t keep = m_lost == Lost::RandomPart ? m_rng() % (m_dirOps.size() + 1) : 0;
    // Undoes from the newest change back, since later ones build on earlier ones: a file created
    // and then renamed must get its first name back before that name is unlinked. With 3 changes
    // and keep 1, changes 2 and 1 are undone and change 0 stays.
    for (std::size_t i = m_dirOps.size(); i-- > keep;) {
        const DirOp& op = m_dirOps[i];
        switch (op.kind) {
            case DirOp::Create:
                ::unlink(op.path.c_str());
                break;
            case DirOp::Rename:
                ::rename(op.to.c_str(), op.path.c_str());
                if (!op.backup.empty())
                    ::rename(op.backup.c_str(), op.to.c_str());
                break;
            case DirOp::Remove:
                ::rename(op.backup.c_str(), op.path.c_str());
                break;
        }
    }
    m_dirOps.resize(keep);
}

}  // namespace testing_support
