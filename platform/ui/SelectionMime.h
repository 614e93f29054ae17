// The X11 selection a text view offers after the user selects: the selected range, turned into
// text only when someone asks for it, so that selecting all of a big text costs nothing until a
// paste. The view calls settle() before it changes the text, so that what is offered stays what
// was selected.
#pragma once

#include <QMimeData>

#include <cstdint>

#include "TextBuffer.h"

namespace ui {

class SelectionMime : public QMimeData {
    Q_OBJECT
  public:
    SelectionMime(const TextBuffer& buffer, TextBuffer::Pos from, TextBuffer::Pos to);

    // Takes the text from the buffer now (the buffer is about to change or go away).
    void settle() const;
    bool settled() const { return !m_buffer; }

    bool hasFormat(const QString& mimeType) const override;
    QStringList formats() const override;

  protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

  private:
    mutable const TextBuffer* m_buffer;  // null once settled
    std::uint64_t m_revision;            // of the text selected from
    TextBuffer::Pos m_from;
    TextBuffer::Pos m_to;
    mutable QString m_text;
};

}  // namespace ui
