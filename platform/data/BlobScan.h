// A pass over the live records of an open table, in record order, that tests the bytes of one
// blob field on worker threads: the information texts are searched this way.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace data {

class Table;

// The table object's current record and index stay as they are, and nothing is written.
class BlobScan {
  public:
    // The test of one blob's bytes (empty for none); it runs on several threads at once.
    using Test = std::function<bool(std::string_view bytes)>;
    // What each live record comes to, called on the calling thread in record order: its number,
    // whether its blob passed the test and, when it did, textField's text (else empty).
    using Each = std::function<void(std::uint32_t recno, bool passed, const QString& text)>;

    // blobField: a memo or binary field; textField: a character field. table must be open.
    BlobScan(Table& table, const QString& blobField, const QString& textField);
    ~BlobScan();
    BlobScan(const BlobScan&) = delete;
    BlobScan& operator=(const BlobScan&) = delete;

    // Whether the workers can read the blobs themselves: the memo's blocks carry their lengths
    // (the dBASE IV layout). When not, walk the table instead.
    bool usable() const;
    // The characters of stored bytes in the table's code page; callable on any thread.
    QString decode(std::string_view bytes) const;

    // Handles the records after record number after, about records of them, each live one
    // passed to each; returns the number of the last record handled, or after itself when the
    // table, as it stands on disk now, holds none after it. A blob that cannot be read fails the
    // test, as reading it through the table object would; a record that cannot be read ends the
    // pass with the engine's error once every record before it has been passed to each.
    std::uint32_t run(std::uint32_t after, std::uint32_t records, const Test& test,
                      const Each& each);

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace data
