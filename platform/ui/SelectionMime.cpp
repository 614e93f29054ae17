// The lazily made X11 selection of a text view.
#include "SelectionMime.h"

namespace ui {
namespace {

const QString kPlain = QStringLiteral("text/plain");

}  // namespace

SelectionMime::SelectionMime(const TextBuffer& buffer, TextBuffer::Pos from, TextBuffer::Pos to)
    : m_buffer(&buffer), m_revision(buffer.revision()), m_from(from), m_to(to) {}

void SelectionMime::settle() const {
    if (!m_buffer)
        return;
    // A text changed behind the view's back no longer holds what was selected: nothing is offered
    // then rather than a range of something else.
    if (m_buffer->revision() == m_revision)
        m_text = m_buffer->plainText(m_from, m_to);
    m_buffer = nullptr;
}

bool SelectionMime::hasFormat(const QString& mimeType) const {
    return mimeType == kPlain;
}

QStringList SelectionMime::formats() const {
    return {kPlain};
}

QVariant SelectionMime::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType != kPlain)
        return {};
    settle();
    if (type.id() == QMetaType::QByteArray)
        return m_text.toUtf8();
    return m_text;
}

}  // namespace ui
