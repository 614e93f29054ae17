#include "Fullpic.h"

TFullPictureForm::TFullPictureForm(QWidget* parent) : QDialog(parent) {}
