// The main window's handlers for quick find and the search dialog.
#include "Ruvar1.h"

#include "find/QuickFind.h"
#include "find/Search.h"

void TRuvaForm::QuickFindBoxChange() {
    find::QuickFind(*DescriptionList, VelloTable, QuickFindBox->text());
}

void TRuvaForm::SearchButtonClick() {
    if (SearchForm)
        find::OpenSearchDialog(VelloTable, *SearchForm, [this] { followTableState(); });
}
