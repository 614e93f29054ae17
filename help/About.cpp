#include "About.h"

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {}
