/*
 * Lets the user see the last followed translation as a picture, then write it to a file or put it
 * on the clipboard as PNG. PictureExport keeps the translation given to follow() and enables its
 * two actions only while it holds one; a change of the Output box drops it, so follow() has to
 * come after the text is in. One renderer, built on first need from the font in the program
 * folder, serves preview, export and copying. The dialog turns its controls into options for each
 * redraw; its export request goes back to PictureExport, which asks for a path, writes, and only
 * then accepts the dialog.
 */
#include "picture_export.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "main_window.h"
#include "menu_bar.h"
#include "printable.h"
#include "status_explanation.h"
#include "text_files.h"

namespace vyrnak::app {
namespace {

using render::PictureOptions;
using render::RenderError;

const QString EXPORT_TITLE = QStringLiteral("Export Runes as Picture");
const QString COPY_TITLE = QStringLiteral("Copy as Picture");
// Changes made within this time are drawn once: a long text is not laid out for every key.
constexpr int PREVIEW_DELAY_MS = 150;

// The exception's bytes are read as UTF-8 and pass through printable() before they reach a label
// or a message box.
QString message_of(const std::exception& error) {
  return printable(QString::fromUtf8(error.what()));
}

// With no default in the switch, compilers that check enum switches can point out a format added
// later; the return after it serves values outside the enum.
QString extension_of(render::Format format) {
  switch (format) {
    case render::Format::svg: return QStringLiteral("svg");
    case render::Format::png: return QStringLiteral("png");
    case render::Format::pdf: return QStringLiteral("pdf");
  }
  return QStringLiteral("png");
}

// Qt separates the filters with two semicolons; the format's own pattern stands first, so it is
// the one offered at the start.
QString filter_of(render::Format format) {
  switch (format) {
    case render::Format::svg: return QStringLiteral("SVG pictures (*.svg);;All files (*)");
    case render::Format::png: return QStringLiteral("PNG pictures (*.png);;All files (*)");
    case render::Format::pdf: return QStringLiteral("PDF documents (*.pdf);;All files (*)");
  }
  return QString();
}

// Range and decimals are set before the value, because setValue clamps and rounds to what holds at
// that moment. With Qt's initial maximum of 99.99, a width of 800 set first would end up as 99.99.
QDoubleSpinBox* number_box(QWidget* parent, double least, double most, int decimals, double step,
                           double value, const QString& suffix) {
  auto* box = new QDoubleSpinBox(parent);
  box->setRange(least, most);
  box->setDecimals(decimals);
  box->setSingleStep(step);
  box->setValue(value);
  box->setSuffix(suffix);
  // Without keyboard tracking, typing 120 does not report 1, 12 and 120 in turn; valueChanged
  // waits for Enter, a loss of focus or a step.
  box->setKeyboardTracking(false);
  return box;
}

// The dialog passes an enum's number as the current index and options() casts the index back, so
// the texts must stand in the order of the enumerators.
QComboBox* choice_box(QWidget* parent, const QStringList& texts, int current) {
  auto* box = new QComboBox(parent);
  box->addItems(texts);
  box->setCurrentIndex(current);
  return box;
}

}  // namespace

// Each channel becomes two hex digits, padded with a zero: 26, 43, 5 gives #1a2b05, then #1A2B05.
// The dialog's fields start with this form, and parse_color reads them back.
QString color_text(const render::Color& color) {
  return QStringLiteral("#%1%2%3")
      .arg(color.red, 2, 16, QLatin1Char('0'))
      .arg(color.green, 2, 16, QLatin1Char('0'))
      .arg(color.blue, 2, 16, QLatin1Char('0'))
      .toUpper();
}

// The renderer is held by reference and must outlive the dialog, while the translation is the
// dialog's own. Controls get their values before they are connected to options_changed, so filling
// them in starts no timer; the first preview is drawn directly at the end.
PictureDialog::PictureDialog(render::Renderer& renderer, TranslationResult text,
                             const PictureOptions& options, QWidget* parent)
    : QDialog(parent), renderer_(renderer), text_(std::move(text)) {
  setWindowTitle(EXPORT_TITLE);
  setObjectName(QStringLiteral("pictureDialog"));
  auto* column = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  column->addLayout(form);

  format = choice_box(this, {QStringLiteral("SVG"), QStringLiteral("PNG"), QStringLiteral("PDF")},
                      static_cast<int>(options.format));
  layer = choice_box(this,
                     {QStringLiteral("Runes"), QStringLiteral("Roman"),
                      QStringLiteral("Both: Roman above the runes")},
                     static_cast<int>(options.layer));
  // The ranges of vyrnak-cli --render's options.
  size = number_box(this, 1, 10000, 2, 1, options.size, QStringLiteral(" px"));
  width = number_box(this, 1, 20000, 2, 10, options.width, QStringLiteral(" px"));
  margin = number_box(this, 0, 10000, 2, 1, options.margin, QStringLiteral(" px"));
  line_spacing = number_box(this, 0.5, 10, 2, 0.05, options.line_spacing, QString());
  color = new QLineEdit(color_text(options.color), this);
  transparent = new QCheckBox(QStringLiteral("&Transparent"), this);
  transparent->setChecked(!options.background);
  // A transparent background has no colour to show, so the field starts as white and holds a
  // readable colour as soon as Transparent is unticked.
  background =
      new QLineEdit(color_text(options.background.value_or(render::Color{255, 255, 255})), this);
  background->setEnabled(options.background.has_value());
  align =
      choice_box(this, {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")},
                 static_cast<int>(options.align));
  for (QLineEdit* edit : {color, background}) {
    // Seven characters are the number sign and six hex digits.
    edit->setMaxLength(7);
    edit->setPlaceholderText(QStringLiteral("#RRGGBB"));
  }

  // This connection must come before those made in colour_row: Qt calls slots in the order of
  // connection, and the Choose buttons copy the field's enabled state, which has to be the new one
  // by then.
  connect(transparent, &QCheckBox::toggled, background,
          [this](bool on) { background->setEnabled(!on); });
  // A colour typed, or chosen in the platform's colour dialog.
  const auto colour_row = [this](QLineEdit* edit, QWidget* extra, const QString& name) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(edit);
    auto* choose = new QPushButton(QStringLiteral("Choose…"), this);
    choose->setAccessibleName(QStringLiteral("Choose ") + name);
    connect(choose, &QPushButton::clicked, this, [this, edit] {
      // A field that cannot be read starts the chooser from the renderer's own text colour.
      const render::Color now =
          render::parse_color(edit->text().toStdString()).value_or(PictureOptions{}.color);
      const QColor start(now.red, now.green, now.blue);
      const QColor chosen = QColorDialog::getColor(start, this);
      // A cancelled chooser returns an invalid colour, and the field then keeps its text. A chosen
      // one goes in through setText, so the preview follows by textChanged as if it had been
      // typed.
      if (chosen.isValid())
        edit->setText(color_text(render::Color{static_cast<std::uint8_t>(chosen.red()),
                                               static_cast<std::uint8_t>(chosen.green()),
                                               static_cast<std::uint8_t>(chosen.blue())}));
    });
    // Off with its field (a transparent background has no colour).
    choose->setEnabled(edit->isEnabled());
    // The button reads its field rather than the tick, so the same code fits both rows: the text
    // colour's field is never turned off, and its button stays on as well.
    connect(transparent, &QCheckBox::toggled, choose,
            [choose, edit] { choose->setEnabled(edit->isEnabled()); });
    row->addWidget(choose);
    if (extra != nullptr) row->addWidget(extra);
    return row;
  };
  form->addRow(QStringLiteral("&Format:"), format);
  form->addRow(QStringLiteral("&Layer:"), layer);
  form->addRow(QStringLiteral("&Size:"), size);
  form->addRow(QStringLiteral("&Width:"), width);
  form->addRow(QStringLiteral("&Margin:"), margin);
  form->addRow(QStringLiteral("Line s&pacing:"), line_spacing);
  // A row of several fields: the label's letter goes to the line edit.
  const auto labelled = [this](const QString& text, QWidget* buddy) {
    // The form layout makes a label's buddy itself only when the row's field is a widget; these
    // rows hold a layout, so the buddy is set by hand.
    auto* label = new QLabel(text, this);
    label->setBuddy(buddy);
    return label;
  };
  form->addRow(labelled(QStringLiteral("&Colour:"), color),
               colour_row(color, nullptr, QStringLiteral("colour")));
  form->addRow(labelled(QStringLiteral("&Background:"), background),
               colour_row(background, transparent, QStringLiteral("background")));
  form->addRow(QStringLiteral("Ali&gn:"), align);
  size->setAccessibleName(QStringLiteral("Size in pixels"));
  width->setAccessibleName(QStringLiteral("Width in pixels"));
  margin->setAccessibleName(QStringLiteral("Margin in pixels"));
  line_spacing->setAccessibleName(QStringLiteral("Line spacing in ems"));

  preview_label = new QLabel(this);
  preview_label->setAlignment(Qt::AlignCenter);
  preview_label->setWordWrap(true);
  preview_label->setAccessibleName(QStringLiteral("Preview"));
  // A picture lies on the palette's mid tone, which shows white, black and transparent pictures
  // alike; a message lies on the base colour, so its text keeps the palette's contrast.
  preview_label->setAutoFillBackground(true);
  preview_label->setForegroundRole(QPalette::Text);
  preview_label->setBackgroundRole(QPalette::Base);
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(preview_label);
  scroll->setWidgetResizable(true);
  scroll->setMinimumSize(PREVIEW_WIDTH + 24, PREVIEW_HEIGHT + 24);
  // The Tab key passes over the scroll area and goes from the options to the buttons.
  scroll->setFocusPolicy(Qt::NoFocus);
  column->addWidget(scroll, 1);
  size_label = new QLabel(this);
  column->addWidget(size_label);

  auto* buttons = new QDialogButtonBox(this);
  export_button = buttons->addButton(QStringLiteral("&Export…"), QDialogButtonBox::AcceptRole);
  export_button->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  column->addWidget(buttons);
  // Accepting writes the file first; the dialog closes once it is written.
  connect(buttons, &QDialogButtonBox::accepted, this, &PictureDialog::export_requested);
  // Cancel writes nothing and leaves the options kept by PictureExport as they were.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  preview_timer = new QTimer(this);
  preview_timer->setSingleShot(true);
  preview_timer->setInterval(PREVIEW_DELAY_MS);
  connect(preview_timer, &QTimer::timeout, this, &PictureDialog::update_preview_now);
  for (QComboBox* box : {format, layer, align})
    connect(box, &QComboBox::currentIndexChanged, this, &PictureDialog::options_changed);
  for (QDoubleSpinBox* box : {size, width, margin, line_spacing})
    connect(box, &QDoubleSpinBox::valueChanged, this, &PictureDialog::options_changed);
  for (QLineEdit* edit : {color, background})
    connect(edit, &QLineEdit::textChanged, this, &PictureDialog::options_changed);
  connect(transparent, &QCheckBox::toggled, this, &PictureDialog::options_changed);
  format->setFocus();
  // Drawn without the delay, so the preview and the state of the Export button are right before
  // the dialog is first shown.
  update_preview_now();
}

// Reads the controls as they stand. A combo box without a selection has index -1, which counts as
// the first entry; a colour that cannot be read leaves the default from PictureOptions in place.
PictureOptions PictureDialog::options() const {
  PictureOptions o;
  o.format = static_cast<render::Format>(std::max(0, format->currentIndex()));
  o.layer = static_cast<render::Layer>(std::max(0, layer->currentIndex()));
  o.size = size->value();
  o.width = width->value();
  o.margin = margin->value();
  o.line_spacing = line_spacing->value();
  if (const auto c = render::parse_color(color->text().toStdString())) o.color = *c;
  if (transparent->isChecked()) {
    // Reset explicitly, so that no default background remains when Transparent is ticked.
    o.background.reset();
  } else if (const auto c = render::parse_color(background->text().toStdString())) {
    o.background = *c;
  }
  o.align = static_cast<render::Align>(std::max(0, align->currentIndex()));
  return o;
}

// The label holds either a picture or a message, and a null preview_ marks the message; with a
// picture shown the result is empty.
QString PictureDialog::preview_message() const {
  return preview_.isNull() ? preview_label->text() : QString();
}

// Starting a running timer begins its interval anew, so the drawing waits for a pause: changes at
// 0, 100 and 200 ms lead to one preview at about 350 ms.
void PictureDialog::options_changed() { preview_timer->start(); }

// Stops the timer first, so a change still waiting is covered by this drawing and not drawn a
// second time. Every outcome sets preview_, the label and the size text together, so no old
// picture stays beside a new message.
void PictureDialog::update_preview_now() {
  preview_timer->stop();
  const auto fail = [this](const QString& text) {
    preview_ = QImage();
    preview_label->setPixmap(QPixmap());
    preview_label->setBackgroundRole(QPalette::Base);
    preview_label->setText(text);
    size_label->clear();
  };
  // The background's text counts only while it is used: with Transparent ticked, a half-typed #12
  // there does not stop the preview.
  const bool colours_ok =
      render::parse_color(color->text().toStdString()).has_value() &&
      (transparent->isChecked() || render::parse_color(background->text().toStdString()));
  export_button->setEnabled(colours_ok);
  if (!colours_ok) {
    fail(QStringLiteral("A colour is written #RRGGBB, as #1A2B3C."));
    return;
  }
  const PictureOptions o = options();
  try {
    const render::Layout layout = renderer_.lay_out(text_, o);
    // Never larger than the picture; a tall picture scrolls, but never more than a few heights.
    double scale =
        std::min({1.0, double(PREVIEW_WIDTH) / layout.width, 4.0 * PREVIEW_HEIGHT / layout.height});
    // The smallest of the three limits wins. A layout twice PREVIEW_WIDTH wide and 16 times
    // PREVIEW_HEIGHT high gives 1, 0.5 and 0.25, so it is drawn at a quarter of its size.
    const render::Raster px = renderer_.raster(text_, o, scale);
    // A QImage made from a pointer only refers to the pixels, and px ends with this block; copy()
    // gives preview_ pixels of its own.
    preview_ = QImage(px.pixels.data(), px.width, px.height, px.stride,
                      QImage::Format_ARGB32_Premultiplied)
                   .copy();
    // The text is cleared before the pixmap is set, since a QLabel holds one content at a time and
    // setText afterwards would remove the picture.
    preview_label->setText(QString());
    preview_label->setBackgroundRole(QPalette::Mid);
    preview_label->setPixmap(QPixmap::fromImage(preview_));
    // These are the measures of the full picture from the layout, not those of the scaled preview.
    size_label->setText(
        QStringLiteral("%1 × %2 px, %3 %4")
            .arg(layout.width)
            .arg(layout.height)
            .arg(layout.lines)
            .arg(layout.lines == 1 ? QStringLiteral("line") : QStringLiteral("lines")));
  } catch (const RenderError& error) {
    fail(message_of(error));
  } catch (const std::bad_alloc&) {
    fail(QStringLiteral("Not enough memory to draw this picture."));
  }
}

// The window's menus and Output box must exist already, as entries are inserted into the first and
// a signal of the second is connected. The window is the parent and deletes this object.
PictureExport::PictureExport(VyrnakApp& window) : QObject(&window), window_(window) {
  WindowMenus& menus = *window_.menus;
  export_action = new QAction(QStringLiteral("&Export Runes as Picture…"), this);
  export_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
  copy_action = new QAction(QStringLiteral("Copy as P&icture"), this);
  for (QAction* action : {export_action, copy_action})
    action->setStatusTip(
        QStringLiteral("The picture of the last English → Vyrnak or English → "
                       "Runes translation in Output"));
  // Right after Save Output As…
  const QList<QAction*> file_entries = menus.file_menu->actions();
  const qsizetype at = file_entries.indexOf(menus.save_output);
  // insertAction puts the new entry before the given one, so the entry after Save Output As is
  // looked up: found at 1 of 4, the new one goes before 2. If it is last or not found, the null
  // pointer makes insertAction append.
  QAction* before = at >= 0 && at + 1 < file_entries.size() ? file_entries[at + 1] : nullptr;
  menus.file_menu->insertAction(before, export_action);
  const QList<QAction*> edit_entries = menus.edit_menu->actions();
  const qsizetype copy_at = edit_entries.indexOf(menus.copy_result);
  QAction* after_copy =
      copy_at >= 0 && copy_at + 1 < edit_entries.size() ? edit_entries[copy_at + 1] : nullptr;
  menus.edit_menu->insertAction(after_copy, copy_action);
  window_.addAction(export_action);  // the shortcut works while the menus are closed
  window_.addAction(copy_action);
  connect(export_action, &QAction::triggered, this, &PictureExport::export_picture);
  connect(copy_action, &QAction::triggered, this, &PictureExport::copy_picture);
  // Output changed by anything but the action that is followed: it no longer shows the result.
  connect(window_.txt_out, &QPlainTextEdit::textChanged, this, [this] {
    // Later changes find nothing to drop and return at once. The text change that brings in a
    // translation arrives here too, which is why its result can be followed only afterwards.
    if (!source_) return;
    source_.reset();
    refresh();
  });
  // Nothing is followed yet, so both actions start disabled.
  refresh();
}

PictureExport::~PictureExport() = default;

// An empty result drops the one held and disables both actions. The argument is a copy, so
// clearing its English text saves memory here without touching the caller's result.
void PictureExport::follow(std::optional<TranslationResult> result) {
  if (result) result->english.clear();  // never drawn
  source_ = std::move(result);
  refresh();
}

void PictureExport::refresh() {
  export_action->setEnabled(source_.has_value());
  copy_action->setEnabled(source_.has_value());
}

void PictureExport::tell(QWidget* parent, const QString& title, const QString& text) {
  window_.desktop().show_message(parent, MessageKind::error, title, text);
}

// Returns null after a box has told why the font could not be used. The pointer is set only when
// construction succeeds, so a failure is not remembered and the next call tries again.
render::Renderer* PictureExport::renderer(QWidget* parent) {
  if (renderer_) return renderer_.get();
  const QString font =
      QDir(window_.program_dir()).filePath(QStringLiteral("font/NotoSansRunic-Regular.ttf"));
  try {
    renderer_ = std::make_unique<render::Renderer>(font.toStdString());
  } catch (const RenderError& error) {
    tell(parent, EXPORT_TITLE, message_of(error));
  }
  return renderer_.get();
}

// dialog_ is set while the dialog runs, so a second trigger during its event loop opens no other
// one.
void PictureExport::export_picture() {
  if (!source_ || dialog_ != nullptr) return;
  render::Renderer* drawing = renderer(&window_);
  if (drawing == nullptr) return;
  // The dialog gets its own copy of the translation, so its preview keeps working if source_ is
  // reset while it is open; write_to looks at source_ again.
  PictureDialog dialog(*drawing, *source_, options, &window_);
  dialog_ = &dialog;
  connect(&dialog, &PictureDialog::export_requested, &dialog, [this, &dialog] {
    // Read once, before the file dialog opens, so that the suggested name, the filter and the
    // written format agree.
    const PictureOptions chosen = dialog.options();
    const QString name = QStringLiteral("runes.") + extension_of(chosen.format);
    const QString path = window_.menus->choose_file_to_save(
        &dialog, EXPORT_TITLE, name, filter_of(chosen.format), extension_of(chosen.format));
    // After a cancelled choice or a failed write the dialog stays open with its settings, ready
    // for another try.
    if (path.isEmpty()) return;
    if (!write_to(path, chosen, &dialog)) return;
    // Kept only after a successful write; the next dialog starts from these options and
    // copy_picture uses them too.
    options = chosen;
    dialog.accept();
  });
  dialog.exec();
  // Cleared before the dialog, a local object, is destroyed at the end of the method.
  dialog_ = nullptr;
}

// True only once the file is written, which is what lets the caller close the dialog. The message
// boxes get the given parent, so they appear over the dialog and not behind it.
bool PictureExport::write_to(const QString& path, const PictureOptions& opts, QWidget* parent) {
  render::Renderer* drawing = renderer(parent);
  if (drawing == nullptr || !source_) return false;
  try {
    drawing->write_picture(path.toStdString(), *source_, opts);
  } catch (const RenderError& error) {
    tell(parent, EXPORT_TITLE, message_of(error));
    return false;
  } catch (const std::bad_alloc&) {
    tell(parent, EXPORT_TITLE, QStringLiteral("Not enough memory to draw this picture."));
    return false;
  }
  window_.status_line->say_done(QStringLiteral("Export Runes as Picture: the picture is in ") +
                                shown_file_name(path));
  return true;
}

void PictureExport::copy_picture() {
  if (!source_) return;
  render::Renderer* drawing = renderer(&window_);
  if (drawing == nullptr) return;
  // The format is changed in a copy: after an export as PDF, copying still yields a PNG, and the
  // next dialog offers PDF again.
  PictureOptions png = options;
  png.format = render::Format::png;
  std::string bytes;
  try {
    bytes = drawing->picture(*source_, png);
  } catch (const RenderError& error) {
    tell(&window_, COPY_TITLE, message_of(error));
    return;
  } catch (const std::bad_alloc&) {
    tell(&window_, COPY_TITLE, QStringLiteral("Not enough memory to draw this picture."));
    return;
  }
  const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  auto* mime = new QMimeData;
  // The picture goes in twice: the encoded bytes for programs that ask for image/png, and a
  // decoded image for those that take image data.
  mime->setData(QStringLiteral("image/png"), data);
  mime->setImageData(QImage::fromData(data, "PNG"));
  // The clipboard takes ownership of the mime data, so it is not deleted here.
  QApplication::clipboard()->setMimeData(mime);
  window_.status_line->say_done(QStringLiteral("Copy as Picture: the picture is on the clipboard"));
}

}  // namespace vyrnak::app
