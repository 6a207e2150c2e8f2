// Names, addresses and the download folder of the on-demand update.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vyrnak::app {

inline constexpr char MANIFEST_PATH[] = "/VYrnak/updates/manifest.json";
inline constexpr char NOTES_PATH_PREFIX[] = "/VYrnak/updates/notes/";
inline constexpr char INSTALLER_PATH_PREFIX[] = "/VYrnak/updates/releases/Vyrnak_Translator_Setup_";
inline constexpr char UPDATE_FOLDER_PREFIX[] = "VyrnakUpdate_";
inline constexpr char SIGNATURE_SUFFIX[] = ".minisig";
// What the download is written to until its signature holds: never a name that could be taken
// for the installer or the archive.
inline constexpr char DOWNLOAD_PART_NAME[] = "download.part";

// The version text with every character (code point) other than A-Z, a-z, 0-9, ".", "-" and "_"
// replaced by "_".
QString file_name_version(const QString& version_text);

// "Vyrnak_Translator_Setup_" + file-name version + ".exe".
QString local_installer_name(const QString& version_text);
// "Vyrnak_Translator_" + file-name version + ".zip".
QString archive_name(const QString& version_text);

// Whether the address's path, lower-cased, ends in ".zip"; its query and fragment play no part
// (".../x.zip?x=1" names an archive, ".../a.exe?fmt=.zip" does not).
bool names_zip_archive(const QUrl& address);
bool names_zip_archive(const QString& address);

// Default addresses on the maker's host ("https://host", no trailing "/"). The version text is
// percent-encoded as one path segment, so that it cannot change the rest of the address.
QString default_manifest_url(const QString& maker_host);
QString default_notes_url(const QString& maker_host, const QString& version_text);
QString default_installer_url(const QString& maker_host, const QString& version_text);

// The signature's address: the file's address with ".minisig" appended to its path; a query
// string or fragment stays after it.
QUrl signature_url(const QUrl& file_url);

// A new folder "VyrnakUpdate_..." in the system's temporary folder, readable by the current user
// only. The check removes it when it fails or is cancelled. Nothing on failure, with the reason in
// *error.
std::optional<QString> create_update_folder(QString* error);

}  // namespace vyrnak::app
