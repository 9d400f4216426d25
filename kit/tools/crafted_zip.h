// Zip archives built byte by byte for tests and benchmarks, including the
// ones no honest writer makes: directory entries that share one member's
// data, a count field of 65,535, zip64 end records, members that are not
// what they say.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmox::kit::tools {

class CraftedZip {
 public:
  // One member's stored bytes as its local header and directory entry
  // describe them.
  struct Data {
    std::uint64_t offset = 0;  // of its local header
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
  };

  // Raw deflate of `bytes` at the best compression.
  static std::string Deflate(std::string_view bytes) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, static_cast<uLong>(bytes.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
  }

  // Writes a local header and `content` (deflated when `deflated`), and
  // lists it in the directory under `name`, with `unix_mode` (st_mode bits,
  // as a zip made on Unix records them) when it is not 0.
  Data AddMember(const std::string& name, std::string_view content, bool deflated = false,
                 std::uint32_t unix_mode = 0) {
    Data data = WriteData(name, content, deflated);
    AddEntry(name, data, unix_mode);
    return data;
  }

  // Writes a local header and data without listing them; `crc` in place of
  // the content's own makes a member that reads as damaged.
  Data WriteData(const std::string& name, std::string_view content, bool deflated,
                 std::optional<std::uint32_t> crc = std::nullopt) {
    Data data;
    data.method = deflated ? 8 : 0;
    data.crc = crc.value_or(static_cast<std::uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()))));
    const std::string stored = deflated ? Deflate(content) : std::string(content);
    data.compressed = stored.size();
    data.uncompressed = content.size();
    data = WriteHeader(name, data);
    bytes_.insert(bytes_.end(), stored.begin(), stored.end());
    return data;
  }

  // Writes a local header declaring `declared` (its offset aside) and no
  // data: what follows is taken for its data. Sizes of 4 GiB or more go
  // into a zip64 extra field.
  Data WriteHeader(const std::string& name, Data declared) {
    Data data = declared;
    data.offset = bytes_.size();
    const bool zip64 = data.compressed >= 0xFFFFFFFFu || data.uncompressed >= 0xFFFFFFFFu;
    Le(bytes_, 0x04034b50, 4);
    Le(bytes_, zip64 ? 45 : 20, 2);  // version needed
    Le(bytes_, 0, 2);                // flags
    Le(bytes_, data.method, 2);
    Le(bytes_, 0, 4);  // time and date
    Le(bytes_, data.crc, 4);
    Le(bytes_, zip64 ? 0xFFFFFFFFu : data.compressed, 4);
    Le(bytes_, zip64 ? 0xFFFFFFFFu : data.uncompressed, 4);
    Le(bytes_, name.size(), 2);
    Le(bytes_, zip64 ? 20 : 0, 2);  // extra field
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    if (zip64) {
      Le(bytes_, 0x0001, 2);
      Le(bytes_, 16, 2);
      Le(bytes_, data.uncompressed, 8);
      Le(bytes_, data.compressed, 8);
    }
    return data;
  }

  // Lists `data` in the directory under `name` (several entries may list
  // the same data). Sizes of 4 GiB or more are declared in a zip64 extra
  // field, as a zip64 writer does.
  void AddEntry(const std::string& name, const Data& data, std::uint32_t unix_mode = 0) {
    const bool zip64 = data.compressed >= 0xFFFFFFFFu || data.uncompressed >= 0xFFFFFFFFu;
    Le(directory_, 0x02014b50, 4);
    // Version made by; its high byte 3 says "on Unix", with the mode in the
    // external attributes' high half.
    Le(directory_, (unix_mode != 0 ? 0x0300 : 0) | (zip64 ? 45 : 20), 2);
    Le(directory_, zip64 ? 45 : 20, 2);  // version needed
    Le(directory_, 0, 2);                // flags
    Le(directory_, data.method, 2);
    Le(directory_, 0, 4);  // time and date
    Le(directory_, data.crc, 4);
    Le(directory_, zip64 ? 0xFFFFFFFFu : data.compressed, 4);
    Le(directory_, zip64 ? 0xFFFFFFFFu : data.uncompressed, 4);
    Le(directory_, name.size(), 2);
    Le(directory_, zip64 ? 20 : 0, 2);  // extra field
    Le(directory_, 0, 2);               // comment
    Le(directory_, 0, 2);               // disk
    Le(directory_, 0, 2);               // internal attributes
    Le(directory_, std::uint64_t{unix_mode} << 16, 4);  // external attributes
    Le(directory_, data.offset, 4);
    directory_.insert(directory_.end(), name.begin(), name.end());
    if (zip64) {
      Le(directory_, 0x0001, 2);  // the zip64 extra field: uncompressed, then compressed
      Le(directory_, 16, 2);
      Le(directory_, data.uncompressed, 8);
      Le(directory_, data.compressed, 8);
    }
    ++entries_;
  }

  std::uint64_t entries() const { return entries_; }

  // The archive: its data, its directory and the end record counting the
  // entries (or `count` when given). With `zip64` the end record's fields
  // are 0xFFFF and 0xFFFFFFFF and the zip64 end record and locator carry the
  // values.
  std::vector<std::uint8_t> Finish(std::optional<std::uint64_t> count = std::nullopt,
                                   bool zip64 = false) const {
    std::vector<std::uint8_t> out = bytes_;
    const std::uint64_t directory_at = out.size();
    out.insert(out.end(), directory_.begin(), directory_.end());
    const std::uint64_t n = count.value_or(entries_);
    if (zip64) {
      const std::uint64_t record_at = out.size();
      Le(out, 0x06064b50, 4);
      Le(out, 44, 8);  // size of the rest of the record
      Le(out, 45, 2);
      Le(out, 45, 2);
      Le(out, 0, 4);
      Le(out, 0, 4);
      Le(out, n, 8);
      Le(out, n, 8);
      Le(out, directory_.size(), 8);
      Le(out, directory_at, 8);
      Le(out, 0x07064b50, 4);  // the locator
      Le(out, 0, 4);
      Le(out, record_at, 8);
      Le(out, 1, 4);
    }
    Le(out, 0x06054b50, 4);
    Le(out, 0, 2);
    Le(out, 0, 2);
    Le(out, zip64 ? 0xFFFF : n, 2);
    Le(out, zip64 ? 0xFFFF : n, 2);
    Le(out, zip64 ? 0xFFFFFFFFu : directory_.size(), 4);
    Le(out, zip64 ? 0xFFFFFFFFu : directory_at, 4);
    Le(out, 0, 2);  // comment
    return out;
  }

 private:
  static void Le(std::vector<std::uint8_t>& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> directory_;
  std::uint64_t entries_ = 0;
};

}  // namespace velmox::kit::tools
