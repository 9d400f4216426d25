// The zip writer of the build tooling: minizip writes the container, this
// file deflates and (for a password) encrypts each member itself, since the
// system minizip is built without encryption.
#include "kit/tools/zip_writer.h"

#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <random>

#include "kit/zip_traditional_cipher.h"

namespace velmox::kit::tools {

namespace {

bool DeflateRaw(const std::string& in, std::vector<std::uint8_t>& out) {
  z_stream zs{};
  // Negative window bits give raw deflate without the zlib header and trailer, the form a zip
  // member holds.
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return false;
  }
  // Room for the worst case lets the single Z_FINISH call below complete the stream.
  out.resize(deflateBound(&zs, static_cast<uLong>(in.size())));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END;
}

}  // namespace

bool WriteZip(const std::filesystem::path& path, const std::map<std::string, std::string>& files,
              const std::string& password, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  zipFile zf = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
  if (!zf) return fail("cannot create " + path.string());
  std::random_device random;
  for (const auto& [name, content] : files) {
    // Taken over the plain content, before compression, because the zip format records that
    // checksum and the encryption header below uses its high bytes.
    const auto crc = static_cast<std::uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    std::vector<std::uint8_t> body;
    if (!DeflateRaw(content, body)) {
      zipClose(zf, nullptr);
      return fail("cannot compress " + name);
    }
    std::vector<std::uint8_t> data;
    if (!password.empty()) {
      // The cipher's state moves on with each byte, so every member starts a fresh one and the
      // order must stay: ten random bytes, two checksum bytes, then the body.
      kit::TraditionalZipCipher enc(password);
      for (int i = 0; i < 10; ++i) data.push_back(enc.Encrypt(static_cast<std::uint8_t>(random())));
      // The header's last two bytes let a reader notice a wrong password; a checksum of 0x12345678
      // gives 0x34, then 0x12.
      data.push_back(enc.Encrypt(static_cast<std::uint8_t>(crc >> 16)));
      data.push_back(enc.Encrypt(static_cast<std::uint8_t>(crc >> 24)));
      for (auto b : body) data.push_back(enc.Encrypt(b));
    } else {
      data = std::move(body);
    }
    zip_fileinfo info{};
    // A fixed date, the first the format can hold, keeps the time of packing out of the archive.
    info.tmz_date.tm_mday = 1;
    info.tmz_date.tm_year = 1980;
    // Bit 0 of the member's flags tells readers that it is encrypted.
    const uLong flag = password.empty() ? 0 : 1;
    // Raw mode makes minizip store the bytes as given, so the plain size and checksum must be
    // handed over at the close; the first failing step skips the others.
    if (zipOpenNewFileInZip4_64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_BEST_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, 20, flag, 1) != ZIP_OK ||
        zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK ||
        zipCloseFileInZipRaw64(zf, content.size(), crc) != ZIP_OK) {
      zipClose(zf, nullptr);
      return fail("cannot write member " + name);
    }
  }
  // Closing writes the central directory, so the archive is complete only once this succeeds.
  if (zipClose(zf, nullptr) != ZIP_OK) return fail("cannot finish " + path.string());
  return true;
}

bool ReadFolder(const std::filesystem::path& folder, std::map<std::string, std::string>& files,
                std::string* error) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Folders get no entry of their own, so an empty one leaves no trace; files inside are still
    // reached by the recursion.
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Names are relative with forward slashes: img/a.png below `folder` is stored as "img/a.png".
    files[std::filesystem::relative(it->path(), folder).generic_string()] = std::move(bytes);
  }
  if (ec && error) *error = "cannot read " + folder.string() + ": " + ec.message();
  // After a failure `files` keeps what was read up to then.
  return !ec;
}

}  // namespace velmox::kit::tools
