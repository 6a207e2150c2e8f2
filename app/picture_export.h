// The runes of Output as a picture: File → Export Runes as Picture… (the options, a live
// preview, a file written as vyrnak-cli --render writes it) and Edit → Copy as Picture (a PNG on
// the clipboard). Both follow the last English action: while Output shows what it made, that
// result is drawn; once Output holds anything else (English, a cleared or edited box) both
// entries are off, because the picture would not be what Output shows.
#pragma once

#include <QDialog>
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "vyrnak/render/picture.h"
#include "vyrnak/translator.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;

namespace vyrnak::app {

class VyrnakApp;

// The options as the dialog and vyrnak-cli --render spell them, for messages and tests.
QString color_text(const render::Color& color);

// The options of a picture, with the live preview of the text drawn with them.
class PictureDialog : public QDialog {
  Q_OBJECT

 public:
  // The preview fits into this many pixels (device-independent) and is never drawn larger
  // than the picture.
  static constexpr int PREVIEW_WIDTH = 560;
  static constexpr int PREVIEW_HEIGHT = 320;

  PictureDialog(render::Renderer& renderer, TranslationResult text,
                const render::PictureOptions& options, QWidget* parent);

  // The options as the controls hold them now.
  render::PictureOptions options() const;
  // The preview as last drawn (null while a message stands in its place).
  const QImage& preview() const { return preview_; }
  // The message shown in place of the preview, or an empty text.
  QString preview_message() const;
  // Draws the preview now rather than when the timer runs out.
  void update_preview_now();

  QComboBox* format = nullptr;
  QComboBox* layer = nullptr;
  QDoubleSpinBox* size = nullptr;
  QDoubleSpinBox* width = nullptr;
  QDoubleSpinBox* margin = nullptr;
  QDoubleSpinBox* line_spacing = nullptr;
  QLineEdit* color = nullptr;
  QCheckBox* transparent = nullptr;
  QLineEdit* background = nullptr;
  QComboBox* align = nullptr;
  QLabel* preview_label = nullptr;
  QLabel* size_label = nullptr;  // "1200 × 96 px"
  QPushButton* export_button = nullptr;
  QTimer* preview_timer = nullptr;

 signals:
  void export_requested();

 private:
  void options_changed();

  render::Renderer& renderer_;
  TranslationResult text_;
  QImage preview_;
};

class PictureExport : public QObject {
  Q_OBJECT

 public:
  // Adds the two entries to the window's menus (after Save Output As… and after Copy Result).
  explicit PictureExport(VyrnakApp& window);
  ~PictureExport() override;

  // The result an English action put into Output just now (nothing: the action failed).
  void follow(std::optional<TranslationResult> result);
  // What the entries draw, while Output shows it.
  const std::optional<TranslationResult>& source() const { return source_; }

  // The options of the last export in this run; at first vyrnak-cli --render's defaults.
  render::PictureOptions options;

  // Opens the dialog (modal); returns once it is closed.
  void export_picture();
  // Puts the PNG of the source with the options on the clipboard.
  void copy_picture();
  // Writes the picture of the source to path with opts; a box says why when that fails.
  bool write_to(const QString& path, const render::PictureOptions& opts, QWidget* parent);

  // The dialog while it is open (tests drive it).
  PictureDialog* dialog() const { return dialog_; }

  QAction* export_action = nullptr;
  QAction* copy_action = nullptr;

 private:
  void refresh();
  // The renderer, opened on first use; nothing (and a box) when the font cannot be read.
  render::Renderer* renderer(QWidget* parent);
  void tell(QWidget* parent, const QString& title, const QString& text);

  VyrnakApp& window_;
  std::optional<TranslationResult> source_;
  std::unique_ptr<render::Renderer> renderer_;
  PictureDialog* dialog_ = nullptr;
};

}  // namespace vyrnak::app
