#include "Helpshow.h"

THelpForm::THelpForm(QWidget* parent) : QDialog(parent) {}
