#include "Search.h"

TSearchForm::TSearchForm(QWidget* parent) : QDialog(parent) {}
