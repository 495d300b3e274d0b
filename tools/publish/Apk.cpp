/*
 * Builds the archive under a temporary name in the target's own folder, then renames it over the
 * target, so a failed run leaves no half-written file there. Adding an entry only registers its
 * buffer; libzip compresses and writes when the archive is closed, so most write faults surface at
 * that point.
 */
#include "tools/publish/Apk.h"

#include <unistd.h>
#include <zip.h>

#include <system_error>

#include "tools/publish/PublishError.h"

namespace Orvane::Publish {

namespace fs = std::filesystem;

void WriteApk(const fs::path& file, const std::vector<PublishedFile>& files, const std::set<std::string>& stored) {
  // A bare name such as "game.apk" has an empty parent path, which stands for the current folder.
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw PublishError("--apk " + file.string() + ": no folder " + folder.string());
  const fs::path temp = folder / (file.filename().string() + ".tmp-" + std::to_string(::getpid()));
  // ZIP_EXCL refuses an existing file, so a leftover of the same name has to go first.
  fs::remove(temp, ec);
  int code = 0;
  zip_t* archive = zip_open(temp.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  auto fail = [&](const std::string& what) {
    // Copied before zip_discard, which frees the archive together with its error text.
    const std::string why = archive ? zip_strerror(archive) : "";
    if (archive) zip_discard(archive);
    fs::remove(temp, ec);
    throw PublishError("--apk " + file.string() + ": " + what + (why.empty() ? "" : " (" + why + ")"));
  };
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw PublishError("--apk " + file.string() + ": cannot create it (" + why + ")");
  }
  for (const PublishedFile& entry : files) {
    // The archive reads from the bytes when it is closed: they live in `files` until then.
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    if (!source) fail("cannot add " + entry.path);
    const std::string name = "assets/" + entry.path;
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive owns the source only once zip_file_add succeeds; until then it is freed here.
      zip_source_free(source);
      fail("cannot add " + name);
    }
    const zip_int32_t method = stored.count(entry.path) ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) != 0)
      fail("cannot set the compression of " + name);
  }
  if (zip_close(archive) != 0) fail("cannot write it");
  archive = nullptr;
  fs::rename(temp, file, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw PublishError("--apk " + file.string() + ": cannot put it in place (" + ec.message() + ")");
  }
}

}  // namespace Orvane::Publish
