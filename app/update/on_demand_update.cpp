/*
 * Fetches an update manifest, asks the user whether to install a newer version, downloads and
 * verifies the installer, starts it and asks the host to close the window. OnDemandCheck::run
 * finds the manifest address and creates one OnDemandRun, whose steps pass an Offer and then a
 * DownloadPlan along. Steps end the run by exception: BoxFailure carries the text of one error
 * box, Cancelled is silent, and a std::exception that escapes the run is logged and shown by
 * OnDemandCheck::run. The run owns the update folder. A download is renamed, unpacked or started
 * only after its signature has been checked.
 */
#include "on_demand_update.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QVBoxLayout>

#include <filesystem>
#include <stdexcept>

#include "app_identity.h"
#include "app_log.h"
#include "busy_action.h"
#include "desktop.h"
#include "minisign_verify.h"
#include "printable.h"
#include "update_files.h"
#include "update_host.h"
#include "update_manifest.h"
#include "update_progress.h"
#include "vyrnak/json_text.h"
#include "vyrnak/text.h"
#include "zip_extract.h"

#ifndef VYRNAK_UPDATE_PUBLIC_KEY
// The build can define this name itself; the value serves as the default for the update_public_key
// setting.
#define VYRNAK_UPDATE_PUBLIC_KEY ""
#endif

namespace vyrnak::app {
namespace {

namespace fs = std::filesystem;
using Kind = HttpError::Kind;

QString qtext(const std::string& s) { return QString::fromStdString(s); }
QString qtext(const char* s) { return QString::fromUtf8(s); }

fs::path to_path(const QString& s) {
  // Goes through char8_t because on Windows a path built from plain char text is read in the
  // system's code page, which garbles names outside it.
  const QByteArray utf8 = s.toUtf8();
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()),
                                static_cast<std::size_t>(utf8.size())));
}

QString from_path(const fs::path& p) {
  const std::u8string s = p.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(s.data()),
                           static_cast<qsizetype>(s.size()));
}

// A box's message: the fixed first line, an empty line, then the failure's description.
QString with_description(const char* headline, const QString& description) {
  return qtext(headline) + QStringLiteral("\n\n") + description;
}

// The text of a manifest address member: a text as it is, any other value its text form.
QString address_text(const Json& value) {
  return value.is_string() ? qtext(value.as_string()) : qtext(version_text(value));
}

// Ends the check without a message: the download was cancelled, or the window closed.
struct Cancelled {};

// Ends the check with one error box.
struct BoxFailure {
  QString text;
};

// What the manifest offers.
struct Offer {
  QString version;
  // Both addresses stay plain text here. They pass through web_address only when used: this one on
  // a click in the dialog, the installer's in plan_download.
  QString notes_url;
  QString installer_url;
};

// Where the download goes in the update folder.
struct DownloadPlan {
  QUrl address;
  bool is_zip = false;
  QString local_installer;  // the file that is started
  QString downloaded;       // download.part, until its signature holds
  QString verified;         // then named so: the installer itself, or the archive that holds it
};

// One run of the check, from the manifest to the hand-off.
class OnDemandRun {
 public:
  // Keeps references only, so the check and the host must outlive the run, and the host's parent
  // widget must not be null.
  OnDemandRun(OnDemandCheck& check, UpdateHost& host)
      : check_(check), host_(host), window_(*host.parent_widget()), tuning_(check.tuning) {}
  // Unless the installer was started from it, the update folder goes with everything in it:
  // nothing the server sent is left behind unverified, nor a verified file that was not used.
  ~OnDemandRun() {
    // The test for an empty name matters: a QDir with an empty path stands for the working
    // directory.
    if (!folder_.isEmpty() && !keep_folder_) QDir(folder_).removeRecursively();
  }
  OnDemandRun(const OnDemandRun&) = delete;
  OnDemandRun& operator=(const OnDemandRun&) = delete;

  void run(const QString& manifest_url) {
    try {
      const Json manifest = fetch_manifest(manifest_url);
      const std::optional<Offer> offer = newer_offer(manifest);
      // Both cases end without a further message: newer_offer has already told the user, or the
      // user has just declined. No update folder exists yet.
      if (!offer || !offer_update(*offer)) return;
      hand_off(download_verified(*offer));
    } catch (const Cancelled&) {
    } catch (const BoxFailure& failure) {
      // Unwinding has already destroyed the progress dialog of the failed step, so the box does
      // not appear beside it.
      error_box(failure.text);
    }
  }

 private:
  void error_box(const QString& text) {
    host_.desktop().show_message(&window_, MessageKind::error, qtext(UPDATE_BOX_TITLE), text);
  }

  // A failure of the check itself (steps before the download): told, and logged with its kind.
  [[noreturn]] void check_failed(const QString& description, const QString& logged) {
    // The log receives the second text, while the box below gets the description after it has
    // passed through printable.
    host_.log().error(qtext(CHECK_FAILED_LOG), logged);
    throw BoxFailure{with_description(CHECK_FAILED_TEXT, printable(description))};
  }
  [[noreturn]] void check_failed(const std::exception& e) {
    check_failed(qtext(e.what()), describe_exception(e));
  }

  // ---- The manifest ----------------------------------------------------------------------

  // A long wait offers its Cancel, which ends the check quietly.
  Json fetch_manifest(const QString& manifest_url) {
    try {
      // Lives only inside the try block, so the dialog is gone before a handler runs or the next
      // dialog opens.
      UpdateProgress progress(&window_, QStringLiteral("manifestProgress"), qtext(CHECKING_TEXT),
                              tuning_.cancel_after);
      HttpWait wait;
      wait.window = &window_;
      // Names the dialog that keeps taking input while the main window waits; otherwise its Cancel
      // could not be clicked.
      wait.usable_window = progress.widget();
      // The byte counts are ignored; the answer turns false once Cancel was chosen.
      wait.progress = [&](qint64, qint64) { return !progress.cancelled(); };
      return _http_json(manifest_url.toStdString(), "GET",
                        {{"User-Agent", update_user_agent().toUtf8()}}, {}, tuning_.manifest,
                        tuning_.extra_ca_certificates, wait);
    } catch (const HttpError& e) {
      // HttpError is itself a std::exception, so its handler has to stand before the general one,
      // or a cancelled request would be reported as a failed check.
      if (e.kind() == Kind::cancelled) throw Cancelled{};
      // These two kinds get their own headline and no log entry; the remaining ones count as a
      // failed check and are logged.
      if (e.kind() == Kind::unreachable || e.kind() == Kind::http_status)
        throw BoxFailure{with_description(UNREACHABLE_TEXT, qtext(e.what()))};
      check_failed(e);
    } catch (const std::exception& e) {
      // check_failed does not return, which is why no return statement follows.
      check_failed(e);
    }
  }

  // The manifest's offer when it lists a newer version; nothing when it was told otherwise.
  std::optional<Offer> newer_offer(const Json& manifest) {
    try {
      // The exception is caught at the end of this method and becomes a logged check failure.
      if (!manifest.is_object())
        throw std::invalid_argument("The update manifest is not a JSON object but " +
                                    json_type_name(manifest) + ".");
      const Json& record = release_record(manifest);
      Offer offer;
      offer.version = offered_version(record, manifest);
      // The version is judged before the addresses are read, so a manifest without anything newer
      // is not refused because of them.
      if (!is_newer(offer.version)) {
        tell_up_to_date();
        return std::nullopt;
      }
      offer.notes_url = notes_address(record, manifest, offer.version);
      offer.installer_url = installer_address(record, manifest, offer.version);
      return offer;
    } catch (const BoxFailure&) {
      // A missing version already carries its finished box text, so it passes on unchanged and is
      // not logged.
      throw;
    } catch (const std::exception& e) {
      check_failed(e);
    }
  }

  QString offered_version(const Json& record, const Json& manifest) const {
    // The list ranks by name first and by place second: "version" in the manifest stands ahead of
    // "appVersion" in the record.
    const Json* version = first_present({{record, "version"},
                                         {manifest, "version"},
                                         {record, "appVersion"},
                                         {manifest, "appVersion"}});
    if (version == nullptr) throw BoxFailure{qtext(MISSING_VERSION_TEXT)};
    return qtext(version_text(*version));
  }

  bool is_newer(const QString& version) const {
    // The offered version goes first and the installed one second; swapping them would turn the
    // question round.
    return is_on_demand_update_available(version.toStdString(),
                                         check_.installed_version.toStdString());
  }

  void tell_up_to_date() {
    host_.desktop().show_message(&window_, MessageKind::information, qtext(UPDATE_BOX_TITLE),
                                 qtext(UP_TO_DATE_TEXT) + QStringLiteral("\n\nCurrent version: ") +
                                     check_.installed_version);
  }

  QString notes_address(const Json& record, const Json& manifest, const QString& version) const {
    // Unlike the version list, this one ranks by place first: the record's three spellings stand
    // ahead of the manifest's three. The installer list is ordered the same way.
    const Json* notes = first_present({{record, "release_notes"},
                                       {record, "releaseNotes"},
                                       {record, "notes"},
                                       {manifest, "release_notes"},
                                       {manifest, "releaseNotes"},
                                       {manifest, "notes"}});
    return notes != nullptr ? address_text(*notes) : default_notes_url(host_.maker_host(), version);
  }

  QString installer_address(const Json& record, const Json& manifest,
                            const QString& version) const {
    const Json* installer = first_present({{record, "download"},
                                           {record, "downloadUrl"},
                                           {record, "download_url"},
                                           {record, "installer_url"},
                                           {record, "url"},
                                           {manifest, "download"},
                                           {manifest, "downloadUrl"},
                                           {manifest, "download_url"},
                                           {manifest, "installer_url"},
                                           {manifest, "url"}});
    // A manifest that names no installer is still usable: the address is then derived from the
    // maker's host and the version.
    return installer != nullptr ? address_text(*installer)
                                : default_installer_url(host_.maker_host(), version);
  }

  // The update dialog: whether Yes was chosen.
  bool offer_update(const Offer& offer) {
    return check_.show_update_dialog(offer.version, offer.notes_url);
  }

  // ---- Download and verification ---------------------------------------------------------

  // The installer to start, downloaded into a new update folder, its signature checked, and
  // taken out of its archive when it came in one.
  QString download_verified(const Offer& offer) {
    // Folder, key and address are settled before the first request, so a missing key or an
    // unusable address fails without any download.
    const QString folder = make_folder();
    const std::string public_key = usable_public_key();
    const DownloadPlan plan = plan_download(offer, folder);
    {
      // One dialog covers both the download and the signature check; the enclosing block closes it
      // before the file is renamed and unpacked.
      UpdateProgress progress(&window_, QStringLiteral("downloadProgress"),
                              QStringLiteral("Downloading the update…"));
      download(plan, progress);
      verify(plan, public_key, offer.version, progress);
    }
    // Reached only when verify returned normally, so the final name marks a file whose signature
    // held. QFile::rename does not overwrite, so a file already there counts as a failure.
    if (!QFile::rename(plan.downloaded, plan.verified))
      download_failed(QStringLiteral("Could not name the verified download %1.")
                          .arg(printable_capped(plan.verified)));
    return plan.is_zip ? unpack(plan, folder) : plan.local_installer;
  }

  QString make_folder() {
    QString error;
    const std::optional<QString> folder = create_update_folder(&error);
    if (!folder) check_failed(error, error);
    // Recorded before anything is written into the folder, so that the destructor cleans up after
    // a failure in a later step.
    folder_ = *folder;
    return *folder;
  }

  // Nothing can be verified without a key, so nothing is downloaded without one.
  std::string usable_public_key() const {
    const std::string public_key = configured_public_key();
    // Parsed here only to test it; the text is returned, and verify_minisign_file parses it again.
    const auto key = parse_minisign_public_key(public_key);
    if (!key.value) {
      verification_failed(text::trim(public_key).empty()
                              ? QStringLiteral("No update public key is configured.")
                              : qtext("The update public key is not valid: " + key.reason + "."));
    }
    return public_key;
  }

  std::string configured_public_key() const {
    const std::optional<Json> value =
        host_.setting("update_public_key", Json::string(VYRNAK_UPDATE_PUBLIC_KEY));
    // A setting that is absent or not a text becomes an empty key, which usable_public_key
    // refuses.
    if (!value || !value->is_string()) return {};
    return value->as_string();
  }

  DownloadPlan plan_download(const Offer& offer, const QString& folder) const {
    const std::optional<QUrl> address = web_address(offer.installer_url.toStdString());
    if (!address)
      throw BoxFailure{with_description(
          DOWNLOAD_FAILED_TEXT,
          qtext(web_address_problem(offer.installer_url.toStdString(), "downloaded")))};
    DownloadPlan plan;
    plan.address = *address;
    plan.is_zip = names_zip_archive(*address);
    // The file names are made from the offered version, not from the last part of the download
    // address.
    plan.local_installer = QDir(folder).filePath(local_installer_name(offer.version));
    plan.downloaded = QDir(folder).filePath(QString::fromLatin1(DOWNLOAD_PART_NAME));
    // For an archive this is a second file beside local_installer, which unpack fills later.
    // Otherwise both are the same path, and the rename alone puts the installer in place.
    plan.verified =
        plan.is_zip ? QDir(folder).filePath(archive_name(offer.version)) : plan.local_installer;
    return plan;
  }

  [[noreturn]] static void verification_failed(const QString& reason) {
    // Unlike check_failed, this helper and download_failed write no log entry.
    throw BoxFailure{with_description(VERIFICATION_FAILED_TEXT, reason)};
  }

  [[noreturn]] static void download_failed(const QString& description) {
    throw BoxFailure{with_description(DOWNLOAD_FAILED_TEXT, description)};
  }

  // A request of the download: the main window waits, the progress dialog stays usable.
  HttpRequest progress_request(const QUrl& url, const HttpLimits& limits,
                               UpdateProgress& progress) {
    // The sink and the progress callback are left to the caller: download sets both,
    // fetch_signature only the callback.
    HttpRequest request;
    request.url = url;
    request.limits = limits;
    request.extra_ca_certificates = tuning_.extra_ca_certificates;
    request.window = &window_;
    request.usable_window = progress.widget();
    return request;
  }

  // Streams the file to disk behind the progress dialog.
  void download(const DownloadPlan& plan, UpdateProgress& progress) {
    QFile file(plan.downloaded);
    // Reads errorString() at the time of the call, so it has to run before another operation on
    // the file replaces the error.
    const auto write_failed = [&] {
      download_failed(QStringLiteral("Could not write %1: %2")
                          .arg(printable_capped(plan.downloaded), file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) write_failed();

    HttpRequest request = progress_request(plan.address, tuning_.download, progress);
    // The body goes straight to disk instead of being held in memory; the file has to stay open
    // until http_request returns.
    request.sink = &file;
    request.progress = [&](qint64 received, qint64 total) {
      return progress.show_download(received, total);
    };
    try {
      http_request(request);
    } catch (const HttpError& e) {
      if (e.kind() == Kind::cancelled) throw Cancelled{};
      download_failed(qtext(e.what()));
    } catch (const std::exception& e) {
      download_failed(describe_exception(e));
    }
    // A Cancel that comes after the last byte can no longer stop the request, so it is looked for
    // once more.
    if (progress.cancelled()) throw Cancelled{};
    // QFile buffers its writes, so a full disk may show only here. Unchecked, a truncated file
    // would go on to the verification and be reported as a bad signature.
    if (!file.flush()) write_failed();
    // Closed before the verifier opens the same path and before the rename.
    file.close();
  }

  // The file's minisign signature lies at its address + ".minisig"; the file is trusted only
  // when the signature holds for it, for the configured key and for the offered version.
  void verify(const DownloadPlan& plan, const std::string& public_key, const QString& version,
              UpdateProgress& progress) {
    progress.show_busy(QStringLiteral("Checking the signature…"));
    const QByteArray signature = fetch_signature(plan.address, progress);
    // The view borrows the bytes of signature, which therefore stays a named local until the call
    // is over.
    const Verification v = verify_minisign_file(
        to_path(plan.downloaded),
        std::string_view(signature.constData(), static_cast<std::size_t>(signature.size())),
        public_key, version.toStdString());
    if (!v.ok) verification_failed(qtext(v.reason));
  }

  QByteArray fetch_signature(const QUrl& file_url, UpdateProgress& progress) {
    const QUrl address = signature_url(file_url);
    HttpRequest request = progress_request(address, tuning_.signature, progress);
    request.progress = [&](qint64, qint64) { return !progress.cancelled(); };
    try {
      // No sink is set, so the signature comes back in the response's body, under the limits set
      // for signatures.
      return http_request(request).body;
    } catch (const HttpError& e) {
      if (e.kind() == Kind::cancelled) throw Cancelled{};
      // Reported as a failed verification rather than a failed download: the file itself has
      // arrived, but without a signature it cannot be used.
      verification_failed(QStringLiteral("No signature could be fetched from %1: %2")
                              .arg(printable_capped(shown_address(address)), qtext(e.what())));
    }
  }

  // Extracts the verified archive and gives the installer to start.
  QString unpack(const DownloadPlan& plan, const QString& folder) {
    // Extracts into the update folder itself, so the run's destructor removes these files too. The
    // two limits bound how much an archive may unpack.
    const ZipExtraction extraction =
        extract_zip(to_path(plan.verified), to_path(folder), tuning_.max_extracted_bytes,
                    tuning_.max_archive_entries);
    if (!extraction.ok) download_failed(qtext(extraction.error));
    // The expected installer name is handed over with the executables found, for the choice among
    // several.
    const std::optional<fs::path> chosen =
        choose_installer(collect_exe_files(to_path(folder)),
                         QFileInfo(plan.local_installer).fileName().toStdString());
    if (!chosen) download_failed(qtext(NO_INSTALLER_IN_ZIP));
    const fs::path target = to_path(plan.local_installer);
    std::error_code ec;
    // Copying a file onto itself is an error for copy_file, so an installer already in the right
    // place is returned first.
    if (*chosen == target) return plan.local_installer;
    // The error goes into ec instead of an exception, because a failed copy is not fatal here: the
    // extracted file can still be started.
    fs::copy_file(*chosen, target, fs::copy_options::overwrite_existing, ec);
    return ec ? from_path(*chosen) : plan.local_installer;  // where it lies when the copy fails
  }

  // ---- The hand-off ----------------------------------------------------------------------

  void hand_off(const QString& installer) {
    // Downloaded files carry no execute permission; the started file needs it.
    QFile::setPermissions(installer, QFile::permissions(installer) | QFile::ExeOwner |
                                         QFile::ReadOwner | QFile::WriteOwner);
    QString error;
    if (!host_.desktop().start_detached(installer, {}, &error))
      throw BoxFailure{with_description(START_FAILED_TEXT, error)};
    // Set only after the start succeeded, so a failed start still removes the folder. It comes
    // before close_window so that an exception from there could not delete the running installer's
    // files.
    keep_folder_ = true;   // the installer runs from it
    host_.close_window();  // a failure to close changes nothing
  }

  OnDemandCheck& check_;
  QString folder_;  // the update folder, once made
  bool keep_folder_ = false;
  UpdateHost& host_;
  QWidget& window_;
  const OnDemandCheck::Tuning& tuning_;
};

}  // namespace

QString update_user_agent() {
  return QStringLiteral("VyrnakTranslator/") + qtext(CURRENT_VERSION) +
         QStringLiteral(" (Windows)");
}

// Centres the dialog over the main window. With the left edge at 100 and widths 800 and 301, x is
// 100 + 400 - 150 = 350; halving the difference 499 would give 349.
QPoint update_dialog_position(const QPoint& main_top_left, const QSize& main_size,
                              const QSize& dialog_size) {
  // Both halves drop their remainder before they are combined.
  const int x = main_top_left.x() + main_size.width() / 2 - dialog_size.width() / 2;
  const int y = main_top_left.y() + main_size.height() / 2 - dialog_size.height() / 2;
  // Keeps the dialog from following a main window that lies partly beyond the left or top edge.
  return {std::max(x, 0), std::max(y, 0)};
}

QString update_dialog_message(const QString& version_text, const QString& installed_version) {
  // The offered version comes from the manifest and is passed through printable_capped; the
  // installed one is inserted as given.
  return QStringLiteral("A new version of Vyrnak Translator is available.\n\nCurrent: ") +
         installed_version + QStringLiteral("\nNew: ") + printable_capped(version_text) +
         QStringLiteral("\n\nInstall the update now?");
}

// Keeps a reference to the desktop, which has to outlive the dialog.
UpdateDialog::UpdateDialog(QWidget* owner, const QString& version_text, const QString& notes_url,
                           Desktop& desktop, const QString& installed_version)
    : QDialog(owner), notes_url_(notes_url), desktop_(desktop) {
  setObjectName(QStringLiteral("updateDialog"));
  setWindowTitle(qtext(UPDATE_DIALOG_TITLE));
  setWindowModality(Qt::ApplicationModal);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // This constraint holds the dialog at its layout's size hint, so narrowing the message label
  // later narrows the dialog as well.
  layout->setSizeConstraint(QLayout::SetFixedSize);  // not resizable

  message_ = new QLabel(update_dialog_message(version_text, installed_version), this);
  message_->setObjectName(QStringLiteral("updateMessage"));
  // The text contains a version from the manifest; the label's default format would render one
  // that looks like HTML as rich text.
  message_->setTextFormat(Qt::PlainText);
  message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  message_->setContentsMargins(14, 12, 14, 6);
  layout->addWidget(message_, 0, Qt::AlignLeft);

  notes_ = new QLabel(QStringLiteral("Patch Notes"), this);
  notes_->setObjectName(QStringLiteral("patchNotesLink"));
  notes_->setTextFormat(Qt::PlainText);
  notes_->setStyleSheet(QStringLiteral("color: blue;"));
  notes_->setCursor(Qt::PointingHandCursor);
  notes_->setContentsMargins(14, 0, 14, 10);
  // A QLabel has no clicked signal, so eventFilter catches the mouse release instead.
  notes_->installEventFilter(this);
  // The alignment keeps the label at its own width; stretched over the row, it would react to
  // clicks far from the text.
  layout->addWidget(notes_, 0, Qt::AlignLeft);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(14, 0, 14, 12);
  buttons->setSpacing(0);
  buttons->addStretch(1);
  no_ = new QPushButton(QStringLiteral("No"), this);
  no_->setObjectName(QStringLiteral("noButton"));
  yes_ = new QPushButton(QStringLiteral("Yes"), this);
  yes_->setObjectName(QStringLiteral("yesButton"));
  // Enter chooses nothing: installing takes a deliberate click.
  no_->setAutoDefault(false);
  // Push buttons in a QDialog are auto-default unless told otherwise, so both need this; clearing
  // one alone would leave Enter to press the other.
  yes_->setAutoDefault(false);
  buttons->addWidget(no_);
  buttons->addSpacing(6);
  buttons->addWidget(yes_);
  layout->addLayout(buttons);

  // Only accept() makes exec() return Accepted, which show_update_dialog reads as Yes. Escape and
  // the title bar's close button reject, like No.
  connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
  connect(no_, &QPushButton::clicked, this, &QDialog::reject);
}

bool UpdateDialog::eventFilter(QObject* watched, QEvent* event) {
  // The type is tested before the cast, since only a mouse event may be read as a QMouseEvent.
  if (watched == notes_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // An address that web_address does not accept opens nothing, and the click is consumed all the
    // same.
    if (const std::optional<QUrl> url = web_address(notes_url_.toStdString()))
      desktop_.open_url(*url);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void OnDemandCheck::run() {
  const QString address = manifest_url();
  QWidget* window = host_.parent_widget();
  // Stays alive until this method returns, so it also spans the dialogs and the error box below.
  BusyPointer busy(window);
  try {
    // The run is a temporary: its destructor, which removes an unused update folder, has finished
    // before the handler below starts.
    OnDemandRun(*this, host_).run(address);
  } catch (const std::exception& e) {
    // Nothing escapes an action; what was not told above is told here.
    host_.log().error(qtext(CHECK_FAILED_LOG), describe_exception(e));
    host_.desktop().show_message(window, MessageKind::error, qtext(UPDATE_BOX_TITLE),
                                 with_description(CHECK_FAILED_TEXT, describe_exception(e)));
  }
}

QString OnDemandCheck::manifest_url() const {
  // The answer whenever config.json cannot be opened, is not valid JSON, is not an object or names
  // no address, so a damaged configuration does not stop the check.
  const QString fallback = default_manifest_url(host_.maker_host());
  QFile file(QDir(host_.program_dir()).filePath(QStringLiteral("config.json")));
  if (!file.open(QIODevice::ReadOnly)) return fallback;
  const QByteArray bytes = file.readAll();
  try {
    const Json config = parse_json_text(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!config.is_object()) return fallback;
    const Json* url = first_present(config, {"update_manifest_url"});
    return url != nullptr ? address_text(*url) : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

bool OnDemandCheck::show_update_dialog(const QString& version_text, const QString& notes_url) {
  QWidget* window = host_.parent_widget();
  UpdateDialog dialog(window, version_text, notes_url, host_.desktop(), installed_version);
  // The size must be settled first, because the position is computed from it.
  dialog.adjustSize();
  const QScreen* screen = window->screen();
  // Without a screen the rectangle is invalid, and both the width limit and the edge limits below
  // are skipped.
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
  // A message wider than the screen (a long version) is clipped at the screen's width, so that
  // the buttons stay on it.
  if (area.isValid() && dialog.width() > area.width()) {
    // An area 800 wide limits the label to 772; the floor of 1 keeps the limit positive on a very
    // narrow one.
    dialog.message_label()->setMaximumWidth(std::max(area.width() - 28, 1));
    dialog.adjustSize();
  }
  // Takes the corner of the window's inside, without its frame, which matches size(), since that
  // leaves the frame out too.
  const QPoint top_left = window->mapToGlobal(QPoint(0, 0));
  QPoint position = update_dialog_position(top_left, window->size(), dialog.size());
  // Never beyond the screen's right or bottom edge either.
  if (area.isValid()) {
    // QRect::right() is the last column inside, hence the + 1: with right() at 1919 and a dialog
    // 400 wide, x is at most 1520. The outer max wins when the dialog does not fit, so its left
    // edge stays visible.
    position.setX(std::max(std::min(position.x(), area.right() + 1 - dialog.width()), 0));
    position.setY(std::max(std::min(position.y(), area.bottom() + 1 - dialog.height()), 0));
  }
  dialog.move(position);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace vyrnak::app
