// The Rune Style drop-down. Qt names an editable combo box on Unix after its value; this one
// is named by its accessible name ("Rune Style"), as every other control is.
#pragma once

#include <QComboBox>

namespace vyrnak::app {

class RuneStyleBox : public QComboBox {
  Q_OBJECT

 public:
  explicit RuneStyleBox(QWidget* parent);
};

}  // namespace vyrnak::app
