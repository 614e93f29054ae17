#include "Picture.h"

TPictureForm::TPictureForm(QWidget* parent) : QDialog(parent) {}
