// What the bound controls share: finding the field, and beginning an edit of it.
//
// Every control finds its field afresh through the data source whenever it needs it: a table
// makes new field objects each time it opens, so a field pointer is never kept.
//
// A change starts with beginEdit(), which asks the data source to put the table into editing
// state; only when that succeeds may the keystroke (or paste) change the control. Keys are checked
// before they are handled; whatever reaches the text another way (a context menu, a drop) is
// caught right after the change, and undone when the table refuses to be edited.
#include "Application.h"
#include "DataControls.h"

namespace ui {
namespace {

data::Field* boundField(data::DataSource* source, const QString& name) {
    if (!source || !source->DataSet() || !source->DataSet()->Active() || name.isEmpty())
        return nullptr;
    return source->DataSet()->FindField(name);
}

bool askEdit(data::DataSource* source) {
    if (!source)
        return false;
    bool ok = false;
    Application::guard([&] { ok = source->Edit(); });
    return ok;
}

void attach(data::DataSource*& current, data::DataSource* next, data::DataLink* link) {
    if (current)
        current->removeLink(link);
    current = next;
    if (current)
        current->addLink(link);
}

// Whether a key, handled by a text control, would change its text.
}  // namespace

FieldLink::~FieldLink() {
    if (m_source)
        m_source->removeLink(this);
}

void FieldLink::bindTo(data::DataSource* source, const QString& fieldName) {
    attach(m_source, source, this);
    m_field = fieldName;
    if (source && source->DataSet() && source->DataSet()->Active())
        source->DataSet()->FieldByName(fieldName);
}

data::Field* FieldLink::field() const {
    return boundField(m_source, m_field);
}

bool FieldLink::beginEdit() {
    return field() && askEdit(m_source);
}

bool FieldLink::editing() const {
    if (!m_source || !m_source->DataSet())
        return false;
    const data::State s = m_source->DataSet()->state();
    return s == data::State::Edit || s == data::State::Insert;
}

}  // namespace ui
