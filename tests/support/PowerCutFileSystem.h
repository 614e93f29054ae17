// A file system that keeps apart, for every file, what is on the disk for certain (its contents
// at its last sync) and the writes made since; at a chosen sync point it cuts the power: the
// writes not yet synced are thrown away (all of them, or a random subset), and so are the
// creations, renames and removals that no sync of their directory has made durable yet (all,
// or all after a random point, as a journal keeps them in order). Every call after the cut
// fails, as the dead program's would.
#pragma once

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/dbase/FileIo.h"

namespace testing_support {

class PowerCutFileSystem final : public db::FileSystem {
  public:
    enum class Lost { Everything, RandomPart };
    // cutAt: index (from 0) of the sync point (file or directory sync) where the power goes;
    // -1 never.
    explicit PowerCutFileSystem(int cutAt, Lost lost = Lost::Everything, unsigned seed = 1);
    ~PowerCutFileSystem() override;

    int syncPoints() const { return m_syncs; }
    // Cuts the power now, between two calls (after an operation has returned).
    void cutNow() {
        powerCut();
        m_cut = true;
    }
    bool cut() const { return m_cut; }

    std::unique_ptr<db::File> open(const std::string& path, db::OpenMode mode) override;
    bool exists(const std::string& p) override { return real().exists(p); }
    db::FileStamp stampOf(const std::string& p) override { return real().stampOf(p); }
    void rename(const std::string& from, const std::string& to) override;
    bool renameNoReplace(const std::string& from, const std::string& to) override;
    std::string canonical(const std::string& p) override { return real().canonical(p); }
    void remove(const std::string& p) override;
    std::vector<std::string> list(const std::string& d) override { return real().list(d); }
    void syncDir(const std::string& d) override;

    struct Write {
        bool truncate = false;
        std::uint64_t off = 0;
        std::string bytes;  // for a truncate: empty, off is the new size
    };
    struct Tracked {
        std::unique_ptr<db::File> handle;  // for putting the contents back after the cut
        std::string durable;
        std::vector<Write> pending;
    };
    // Called by the files: each throws once the power is gone.
    Tracked& tracked(std::uint64_t fileId) { return m_files.at(fileId); }
    void alive() const;
    // Counts a sync point; at the chosen one cuts the power and throws.
    void syncPoint();

  private:
    struct DirOp {
        enum Kind { Create, Rename, Remove } kind;
        std::string path, to, backup;  // backup: a link to what a rename or removal replaced
    };
    static db::FileSystem& real() { return db::FileSystem::real(); }
    std::string keepAside(const std::string& path);
    void powerCut();
    void restoreFiles();
    void undoDirectoryChanges();

    int m_cutAt;
    Lost m_lost;
    std::mt19937 m_rng;
    int m_syncs = 0;
    int m_asides = 0;
    bool m_cut = false;
    std::map<std::uint64_t, Tracked> m_files;
    std::vector<DirOp> m_dirOps;
};

}  // namespace testing_support
