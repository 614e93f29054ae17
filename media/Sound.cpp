#include "Sound.h"

TSoundForm::TSoundForm(QWidget* parent) : QDialog(parent) {}
