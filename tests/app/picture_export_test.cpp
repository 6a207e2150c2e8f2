// File → Export Runes as Picture… and Edit → Copy as Picture on the offscreen platform, with
// the real rune font and real files: the dialog writes what vyrnak-cli --render writes, its
// preview follows the options, the clipboard gets the PNG's pixels, the entries follow Output,
// and the dialog works from the keyboard alone.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "main_window.h"
#include "menu_bar.h"
#include "picture_export.h"
#include "test_files.h"
#include "text_box.h"
#include "text_files.h"

namespace vyrnak::app {
namespace {

using test::read_all;
using test::RecordingDesktop;

// The tests need this font installed at this very path; each one copies it into its own folder.
const char* const SYSTEM_RUNE_FONT = "/usr/share/fonts/truetype/noto/NotoSansRunic-Regular.ttf";
const QString TEXT =
    QStringLiteral("The old stone burns.\nThe flame of the gods, and the old ones.");

// Answers the save dialog with a set path and records what it was asked.
class ScriptedDialogs : public FileDialogs {
 public:
  // Shared between the test and the dialogs object. The window takes ownership of that object, so
  // the test keeps the state to set answers and read the records later.
  struct State {
    QString answer;
    QStringList starts;
    QStringList suffixes;
  };
  explicit ScriptedDialogs(std::shared_ptr<State> state) : state_(std::move(state)) {}
  QString open_file(QWidget*, const QString&, const QString&) override { return QString(); }
  // Hands back the set answer as it is. No ending is added here, so a test may use a path without
  // one.
  QString save_file(QWidget*, const QString&, const QString& folder) override {
    state_->starts << folder;
    return state_->answer;
  }
  QString save_file_as(QWidget*, const QString&, const QString& start, const QString&,
                       const QString& suffix) override {
    state_->starts << start;
    state_->suffixes << suffix;
    return state_->answer;
  }

 private:
  std::shared_ptr<State> state_;
};

// A real window over a temporary folder. Its helpers translate a text, act inside the open dialog,
// and fetch the command line's picture to compare with.
class PictureExport_ : public testing::Test {
 public:  // the table cases' steps use the helpers
  // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on a window
  // that exists, is active and has its font.
  void SetUp() override {
    ASSERT_TRUE(log_.setup(dir_.filePath("LOG")));
    ASSERT_TRUE(QDir().mkpath(dir_.filePath("font")));
    // The font has to be in the program's folder before any picture is drawn; the test without a
    // font removes this copy again.
    ASSERT_TRUE(QFile::copy(SYSTEM_RUNE_FONT, dir_.filePath("font/NotoSansRunic-Regular.ttf")));
    window_ = std::make_unique<VyrnakApp>(dir_.path(), desktop_, log_);
    // Replaced before any test step, so that no real file dialog opens and waits for a user.
    window_->menus->set_file_dialogs(std::make_unique<ScriptedDialogs>(dialogs_));
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return window_->update_btn->isEnabled(); }, 5000));
  }

  VyrnakApp& window() { return *window_; }
  PictureExport& pictures() { return *window_->picture_export; }

  // Goes through the window's own actions rather than setting the output, as the picture entries
  // depend on which action filled it.
  void translate(const QString& text, bool runes = false) {
    static_cast<TextBox*>(window().txt_in)->replace_all(text);
    if (runes)
      window().on_english_to_runes();
    else
      window().on_english_to_both();
  }

  // Opens the dialog and runs act in it; the dialog is closed afterwards if act left it open.
  void in_dialog(const std::function<void(PictureDialog&)>& act) {
    // Opening the dialog blocks until it is closed, so act is queued beforehand and runs from the
    // dialog's own event loop.
    bool ran = false;
    QTimer::singleShot(0, [&] {
      PictureDialog* dialog = pictures().dialog();
      // With no dialog, ran stays false and the check at the end fails, so act's own checks cannot
      // be skipped unnoticed.
      if (dialog == nullptr) return;
      ran = true;
      act(*dialog);
      // A dialog left open would keep export_picture from ever returning. The null test comes
      // first, so the pointer is not touched once the dialog is gone.
      if (pictures().dialog() != nullptr && dialog->isVisible()) dialog->reject();
    });
    pictures().export_picture();
    EXPECT_TRUE(ran) << "the dialog did not open";
  }

  // vyrnak-cli --render of text, run as a program, into a file; its bytes.
  QByteArray cli_picture(const QString& text, const QStringList& options) {
    const QString in = files_.filePath("input.txt");
    test::write_all(in, text.toUtf8());
    const QString out = files_.filePath("cli-picture");
    // The same output name is used on every call. Removing the old file keeps an earlier picture
    // from passing as the result of a run that wrote nothing.
    QFile::remove(out);
    QProcess cli;
    QStringList args = options;
    args << QStringLiteral("-o") << out << in;
    cli.start(QStringLiteral(VYRNAK_CLI_PATH), args);
    // Waits up to a minute; a program that hangs or does not start is a failed check, not an
    // endless wait.
    EXPECT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    return read_all(out);
  }

  QString file(const char* name) const { return files_.filePath(QLatin1String(name)); }

  // The window is built from the folder, desktop and log, so it is declared last and destroyed
  // first.
  QTemporaryDir dir_;
  QTemporaryDir files_;
  AppLog log_;
  RecordingDesktop desktop_;
  std::shared_ptr<ScriptedDialogs::State> dialogs_ = std::make_shared<ScriptedDialogs::State>();
  std::unique_ptr<VyrnakApp> window_;
};

// One export done two ways: cli holds the program's arguments and set makes the same choices in
// the dialog. The name also serves as the file name.
struct SameAsCli {
  const char* name;
  QStringList cli;
  std::function<void(PictureDialog&)> set;
  const char* suffix;
};

TEST_F(PictureExport_, TheDialogWritesTheBytesOfTheCommandLineForTheSameOptions) {
  const SameAsCli cases[] = {
      {"TheDefaults", {"--render", "png"}, [](PictureDialog&) {}, "png"},
      {"SvgOfBothCentredInColour",
       {"--render", "svg", "--layer", "both", "--align", "center", "--color", "#7a1f3d",
        "--background", "#f0e8d0"},
       [](PictureDialog& d) {
         // The boxes are set by index, so these cases depend on the order of the entries: SVG,
         // PNG, PDF for the format, with Roman at 1 and both at 2 for the layer, and centre at 1
         // and right at 2 for the alignment.
         d.format->setCurrentIndex(0);
         d.layer->setCurrentIndex(2);
         d.align->setCurrentIndex(1);
         d.color->setText(QStringLiteral("#7a1f3d"));
         // Capitals here and small letters on the command line: the case of the digits must not
         // change the bytes written.
         d.background->setText(QStringLiteral("#F0E8D0"));
       },
       "svg"},
      {"PngOfRomanNarrowTransparent",
       {"--render", "png", "--layer", "roman", "--size", "30.5", "--width", "260", "--margin", "0",
        "--line-spacing", "2", "--background", "transparent", "--align", "right"},
       [](PictureDialog& d) {
         d.layer->setCurrentIndex(1);
         d.size->setValue(30.5);
         d.width->setValue(260);
         d.margin->setValue(0);
         d.line_spacing->setValue(2);
         d.transparent->setChecked(true);
         d.align->setCurrentIndex(2);
       },
       "png"},
      {"PdfOfTheRunes",
       {"--render", "pdf", "--size", "20", "--width", "400"},
       [](PictureDialog& d) {
         d.format->setCurrentIndex(2);
         d.size->setValue(20);
         d.width->setValue(400);
       },
       "pdf"},
  };
  translate(TEXT);
  for (const SameAsCli& c : cases) {
    SCOPED_TRACE(c.name);
    pictures().options = render::PictureOptions{};  // else the last export's
    const QString path = file(c.name);
    dialogs_->answer = path;
    // Cleared for each case, so that the check below sees just this export's suffix.
    dialogs_->suffixes.clear();
    in_dialog([&](PictureDialog& dialog) {
      c.set(dialog);
      dialog.export_button->click();
    });
    EXPECT_EQ(pictures().dialog(), nullptr);  // closed once written
    EXPECT_EQ(dialogs_->suffixes, QStringList{QLatin1String(c.suffix)});
    const QByteArray written = read_all(path);
    // Two empty arrays would be equal, so an export that wrote nothing must be caught before the
    // comparison.
    ASSERT_FALSE(written.isEmpty());
    // Compared inside EXPECT_TRUE, so that a mismatch prints this short message and not the bytes
    // of both pictures.
    EXPECT_TRUE(written == cli_picture(TEXT, c.cli)) << "differs from vyrnak-cli";
    EXPECT_TRUE(desktop_.messages.empty());
  }
  // The dialog starts in the last folder, with a name of the format's kind.
  EXPECT_EQ(dialogs_->starts.back(), QDir(files_.path()).filePath(QStringLiteral("runes.pdf")));
  // English → Runes shows the same translation, so it gives the same picture.
  translate(TEXT, true);
  dialogs_->answer = file("after-runes");
  // Nothing is set in this dialog, so it keeps the last export's options: PDF, size 20, width 400.
  // That is why the result is compared with the PDF case.
  in_dialog([](PictureDialog& dialog) { dialog.export_button->click(); });
  EXPECT_TRUE(read_all(file("after-runes")) == read_all(file("PdfOfTheRunes")));
}

TEST_F(PictureExport_, ThePreviewFollowsTheOptionsAndTellsWhatCannotBeDrawn) {
  translate(TEXT);
  in_dialog([&](PictureDialog& dialog) {
    // Taken before any change, as the picture that the later ones must differ from.
    const QImage first = dialog.preview();
    ASSERT_FALSE(first.isNull());
    EXPECT_LE(first.width(), PictureDialog::PREVIEW_WIDTH);

    // A change is drawn once the short timer runs out, not at once.
    dialog.layer->setCurrentIndex(2);
    EXPECT_TRUE(dialog.preview_timer->isActive());
    // The old preview stays until the timer fires, so several quick changes need not each be
    // drawn.
    EXPECT_EQ(dialog.preview(), first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.preview() != first; }, 2000));
    EXPECT_GT(dialog.preview().height(), first.height());  // Roman above the runes

    const QImage both = dialog.preview();
    dialog.color->setText(QStringLiteral("#FF0000"));
    // Draws at once instead of waiting for the timer, which keeps the remaining steps free of
    // delays.
    dialog.update_preview_now();
    // A colour changes the pixels but not the layout, so the size must stay the same.
    EXPECT_EQ(dialog.preview().size(), both.size());
    EXPECT_NE(dialog.preview(), both);

    // A colour that is not one: said in the preview's place, and nothing can be exported.
    dialog.background->setText(QStringLiteral("#12345"));
    dialog.update_preview_now();
    EXPECT_TRUE(dialog.preview().isNull());
    EXPECT_TRUE(dialog.preview_message().contains(QStringLiteral("#RRGGBB")));
    EXPECT_FALSE(dialog.export_button->isEnabled());
    dialog.transparent->setChecked(true);  // the background is not used
    dialog.update_preview_now();
    // The field still holds the bad colour here. With the box checked it no longer counts, so the
    // preview and the button come back.
    EXPECT_FALSE(dialog.preview().isNull());
    EXPECT_TRUE(dialog.export_button->isEnabled());

    // Too large: said in the preview, and in a box on Export, with nothing written.
    dialog.size->setValue(10000);
    dialog.update_preview_now();
    EXPECT_TRUE(dialog.preview_message().startsWith(QStringLiteral("the picture would be")))
        << dialog.preview_message().toStdString();
    dialogs_->answer = file("too-large.png");
    dialog.export_button->click();
    EXPECT_FALSE(QFile::exists(file("too-large.png")));
    // A failed ASSERT leaves only the lambda; in_dialog then closes the dialog and the test goes
    // on to its end.
    ASSERT_EQ(desktop_.messages.size(), 1U);
    EXPECT_EQ(desktop_.messages[0].kind, MessageKind::error);
    EXPECT_TRUE(desktop_.messages[0].text.startsWith(QStringLiteral("the picture would be")));
    EXPECT_TRUE(dialog.isVisible());  // the user may choose a smaller size
  });
}

TEST_F(PictureExport_, AFileThatCannotBeWrittenIsSaidInABoxMadePrintable) {
  translate(TEXT);
  // The folder does not exist, so the write fails. Its name holds an escape character, as at the
  // start of a terminal colour sequence, which must not reach the message box as it is.
  const QString path = file("no\x1b[31mfolder") + QStringLiteral("/runes.png");
  dialogs_->answer = path;
  in_dialog([](PictureDialog& dialog) { dialog.export_button->click(); });
  ASSERT_EQ(desktop_.messages.size(), 1U);
  EXPECT_EQ(desktop_.messages[0].title, QStringLiteral("Export Runes as Picture"));
  EXPECT_FALSE(desktop_.messages[0].text.contains(QChar(0x1b)));
  EXPECT_FALSE(desktop_.messages[0].text.isEmpty());
}

TEST_F(PictureExport_, ACharacterNoFontHasIsSaidInThePreviewAndInABox) {
  // U+10FFFD is the last private-use code point, which has no standard character, so no installed
  // font is expected to draw it.
  translate(QStringLiteral("The stone ") + QString::fromUcs4(U"\U0010FFFD"));
  dialogs_->answer = file("missing.png");
  in_dialog([](PictureDialog& dialog) {
    EXPECT_TRUE(dialog.preview().isNull());
    EXPECT_TRUE(dialog.preview_message().contains(QStringLiteral("U+10FFFD")));
    // The export is tried although the preview has already failed, to see that the box gives the
    // reason too.
    dialog.export_button->click();
  });
  EXPECT_FALSE(QFile::exists(file("missing.png")));
  pictures().copy_action->trigger();
  // One message comes from Export and one from Copy, in that order; the title of the second shows
  // that each names its own action.
  ASSERT_EQ(desktop_.messages.size(), 2U);
  EXPECT_EQ(desktop_.messages[1].title, QStringLiteral("Copy as Picture"));
  for (const auto& box : desktop_.messages)
    EXPECT_TRUE(box.text.contains(QStringLiteral("no font on this system has it")))
        << box.text.toStdString();
}

TEST_F(PictureExport_, WithoutTheRuneFontABoxSaysSoAndNoDialogOpens) {
  // Removed after the window has been built, so the lack must be noticed when the export is asked
  // for and not only at the start.
  ASSERT_TRUE(QFile::remove(dir_.filePath("font/NotoSansRunic-Regular.ttf")));
  translate(TEXT);
  bool opened = false;
  QTimer::singleShot(0, [&] { opened = pictures().dialog() != nullptr; });
  pictures().export_action->trigger();
  // Runs the event loop long enough for the zero timer above to fire. Without it opened would
  // still be false simply because nothing had looked.
  QTest::qWait(20);
  EXPECT_FALSE(opened);
  ASSERT_EQ(desktop_.messages.size(), 1U);
  EXPECT_EQ(desktop_.messages[0].kind, MessageKind::error);
  EXPECT_TRUE(desktop_.messages[0].text.contains(QStringLiteral("NotoSansRunic-Regular.ttf")))
      << desktop_.messages[0].text.toStdString();
}

TEST_F(PictureExport_, CopyAsPicturePutsThePngOfTheExportOnTheClipboard) {
  translate(TEXT);
  // The options of the last export are those of the copy.
  dialogs_->answer = file("export.png");
  // These options differ from the defaults, so a copy that ignored the last export would not match
  // the file.
  in_dialog([](PictureDialog& dialog) {
    dialog.layer->setCurrentIndex(2);
    dialog.color->setText(QStringLiteral("#204080"));
    dialog.transparent->setChecked(true);
    dialog.export_button->click();
  });
  QImage exported;
  ASSERT_TRUE(exported.load(file("export.png"), "PNG"));

  pictures().copy_action->trigger();
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  ASSERT_TRUE(mime->hasFormat(QStringLiteral("image/png")));
  QImage copied;
  ASSERT_TRUE(copied.loadFromData(mime->data(QStringLiteral("image/png")), "PNG"));
  // Both pictures are brought to one pixel format, so that the comparison is about the pixels and
  // not about how each was stored.
  const QImage::Format format = QImage::Format_ARGB32;
  EXPECT_EQ(copied.convertToFormat(format), exported.convertToFormat(format));
  // Programs that do not ask for PNG data can still take the picture as a plain image, so that
  // form is checked as well.
  EXPECT_TRUE(mime->hasImage());
  EXPECT_EQ(qvariant_cast<QImage>(mime->imageData()).size(), exported.size());
}

struct EntryState {
  const char* name;
  // Receives the fixture as well as the window, so that a case can call translate.
  std::function<void(PictureExport_&, VyrnakApp&)> make;
  bool enabled;
};

TEST_F(PictureExport_, TheEntriesAreOnWhileOutputShowsAnEnglishActionsResult) {
  const EntryState cases[] = {
      {"AtFirst", [](PictureExport_&, VyrnakApp&) {}, false},
      {"AfterBoth", [](PictureExport_& t, VyrnakApp&) { t.translate(TEXT); }, true},
      {"AfterRunes", [](PictureExport_& t, VyrnakApp&) { t.translate(TEXT, true); }, true},
      {"AfterRunesToEnglish",
       [](PictureExport_& t, VyrnakApp& w) {
         // Translating first turns the entries on, so the false result below is the work of the
         // second action alone. The cases after Clear and after an edit do the same.
         t.translate(TEXT);
         w.on_glyphs_to_english();
       },
       false},
      {"AfterClear",
       [](PictureExport_& t, VyrnakApp& w) {
         t.translate(TEXT);
         w.on_clear_all();
       },
       false},
      {"AfterOutputWasEdited",
       [](PictureExport_& t, VyrnakApp& w) {
         t.translate(TEXT);
         w.txt_out->setFocus();
         // Types an x into the output, which is then no longer what the action produced.
         QTest::keyClick(w.txt_out, Qt::Key_X);
       },
       false},
      {"AfterInputChangedOnly",  // Output still shows the translation
       [](PictureExport_& t, VyrnakApp& w) {
         t.translate(TEXT);
         static_cast<TextBox*>(w.txt_in)->replace_all(QStringLiteral("something else"));
       },
       true},
      {"AfterAFailedBoth",
       [](PictureExport_& t, VyrnakApp& w) {
         t.translate(TEXT);
         // The first translation succeeds and the second throws, so the entries must go off even
         // though a result had been shown before.
         w.facade.translate_to_vyrnak_with_chant = [](std::string_view,
                                                      const Options*) -> TranslationResult {
           throw std::runtime_error("broken");
         };
         w.on_english_to_both();
         // The window is shared by all cases and Clear does not put the facade back, so the case
         // restores it itself.
         w.facade = TranslationFacade::real();
       },
       false},
  };
  for (const EntryState& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with both boxes empty, whatever the one before left behind.
    window().on_clear_all();
    c.make(*this, window());
    EXPECT_EQ(pictures().export_action->isEnabled(), c.enabled);
    EXPECT_EQ(pictures().copy_action->isEnabled(), c.enabled);
  }
  // A disabled entry opens nothing and copies nothing.
  window().on_clear_all();
  // A known text on the clipboard shows whether anything was copied. Triggering a disabled QAction
  // does nothing, so it must still be there.
  QApplication::clipboard()->setText(QStringLiteral("kept"));
  pictures().copy_action->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(PictureExport_, TheDialogWorksFromTheKeyboardAlone) {
  translate(TEXT);
  // Right after Save Output As… in the File menu.
  const QList<QAction*> entries = window().menus->file_menu->actions();
  const qsizetype save_at = entries.indexOf(window().menus->save_output);
  ASSERT_GE(save_at, 0);
  // value() gives a null pointer past the end of the list, so a missing entry fails the check
  // instead of reading out of range.
  EXPECT_EQ(entries.value(save_at + 1), pictures().export_action);

  const QString path = file("keyboard");
  dialogs_->answer = path;
  bool ran = false;
  // Queued before Ctrl+E is sent, as that key press does not return until the dialog has closed.
  QTimer::singleShot(0, [&] {
    PictureDialog* dialog = pictures().dialog();
    if (dialog == nullptr) return;
    ran = true;
    // The offscreen platform leaves the activation to the program, as no window manager is
    // there to give it to the new dialog.
    QApplication::setActiveWindow(dialog);
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
    // Format has the focus: one down from PNG is PDF.
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(focused, dialog->format);
    QTest::keyClick(focused, Qt::Key_Down);
    // The label's letter takes the focus to its field.
    QTest::keyClick(dialog, Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog->layer);
    QTest::keyClick(dialog->layer, Qt::Key_End);  // both
    QTest::keyClick(dialog, Qt::Key_W, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog->width);
    // Selects the old value, so that the typed digits replace it rather than being added to it.
    QTest::keyClick(dialog->width, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dialog->width, QStringLiteral("300"));
    QTest::keyClick(dialog, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog->color);
    QTest::keyClick(dialog->color, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dialog->color, QStringLiteral("#804020"));
    QTest::keyClick(dialog, Qt::Key_T, Qt::AltModifier);  // Transparent
    // A letter with Alt presses a button through a short animation in Qt, so the check mark
    // appears a little later and has to be waited for.
    EXPECT_TRUE(QTest::qWaitFor([dialog] { return dialog->transparent->isChecked(); }, 2000));
    // Sent to whichever widget has the focus, as a real key would be; Return there is expected to
    // press the dialog's Export button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // Export…
  });
  QTest::keyClick(&window(), Qt::Key_E, Qt::ControlModifier);
  ASSERT_TRUE(ran) << "Ctrl+E did not open the dialog";
  // The dialog must have closed by itself after the export, since nothing in this test rejects it.
  EXPECT_EQ(pictures().dialog(), nullptr);
  ASSERT_TRUE(QFile::exists(path));
  // Names just the options changed by key. The rest stay at the defaults on both sides, so equal
  // bytes also show that no key press changed another field.
  EXPECT_TRUE(read_all(path) ==
              cli_picture(TEXT, {"--render", "pdf", "--layer", "both", "--width", "300", "--color",
                                 "#804020", "--background", "transparent"}));
}

}  // namespace
}  // namespace vyrnak::app
