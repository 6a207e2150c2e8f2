#include "desktop_identity.h"

#include <QGuiApplication>
#include <QIconEngine>

#include <memory>
#include <optional>

namespace vyrnak::app {
namespace {

constexpr int ICON_SIDES[] = {48, 128, 256};

QIcon read_program_icon() {
  QIcon icon;
  for (const int side : ICON_SIDES)
    icon.addFile(
        QStringLiteral(":/icons/%1x%1/%2.png").arg(side).arg(QLatin1String(DESKTOP_FILE_NAME)));
  return icon;
}

// The program icon, read when its images are first asked for: on X11 when the window is made,
// elsewhere when something draws it, if ever. Until then it knows its sizes only.
class ProgramIconEngine final : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    return icon().pixmap(size, scale, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    if (!icon_->has_value() && mode == QIcon::Normal && state == QIcon::Off) {
      QList<QSize> sizes;
      for (const int side : ICON_SIDES) sizes << QSize(side, side);
      return sizes;
    }
    return icon().availableSizes(mode, state);
  }
  bool isNull() override { return false; }
  QString key() const override { return QStringLiteral("ProgramIconEngine"); }
  QIconEngine* clone() const override { return new ProgramIconEngine(*this); }

 private:
  const QIcon& icon() {
    if (!icon_->has_value()) *icon_ = read_program_icon();
    return **icon_;
  }
  // Shared by the copies that QIcon makes.
  std::shared_ptr<std::optional<QIcon>> icon_ = std::make_shared<std::optional<QIcon>>();
};

}  // namespace

QIcon program_icon() { return QIcon(new ProgramIconEngine); }

void set_desktop_identity() {
  QGuiApplication::setDesktopFileName(QString::fromLatin1(DESKTOP_FILE_NAME));
  QCoreApplication::setApplicationName(QString::fromLatin1(WINDOW_CLASS));
  // Every window without its own icon takes this one: the main window, its boxes and dialogs.
  QGuiApplication::setWindowIcon(program_icon());
}

}  // namespace vyrnak::app
