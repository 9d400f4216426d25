// A member's bytes a chunk at a time (see zip_member_reader.h).
#include "kit/zip_member_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kit/zip_traditional_cipher.h"

namespace velmox::kit::zip_detail {
namespace {

// The bytes read, decrypted or inflated at once: large enough that the
// per-call costs vanish, small enough that a member never weighs on memory.
constexpr std::size_t kChunk = 64 << 10;

// Deflate expands at most 1032 times (plus a little for the stream's end).
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// The member minizip has open, closed on every way out.
class OpenMember {
 public:
  explicit OpenMember(unzFile file) : file_(file) {}
  ~OpenMember() {
    if (file_) unzCloseCurrentFile(file_);
  }
  OpenMember(const OpenMember&) = delete;
  OpenMember& operator=(const OpenMember&) = delete;
  // Closes it: false when minizip found its CRC wrong.
  bool Close() {
    const bool ok = unzCloseCurrentFile(file_) == UNZ_OK;
    file_ = nullptr;
    return ok;
  }

 private:
  unzFile file_;
};

// A raw inflate stream, ended on every way out.
class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&zs_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&zs_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& stream() { return zs_; }

 private:
  z_stream zs_{};
  bool ok_ = false;
};

ZipResult ReadPlain(unzFile file, std::uint64_t size, std::uint64_t limit, const ChunkSink& sink) {
  if (unzOpenCurrentFile(file) != UNZ_OK) return ZipResult::kCorrupt;
  OpenMember member(file);
  std::vector<std::uint8_t> buffer(kChunk);
  std::uint64_t produced = 0;
  for (;;) {
    const int n = unzReadCurrentFile(file, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0) return ZipResult::kCorrupt;
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > limit - produced) return ZipResult::kTooLarge;
    produced += static_cast<std::uint64_t>(n);
    if (const ZipResult r = sink({buffer.data(), static_cast<std::size_t>(n)});
        r != ZipResult::kOk) {
      return r;
    }
  }
  // minizip checks the CRC as the member closes.
  if (!member.Close() || produced != size) return ZipResult::kCorrupt;
  return ZipResult::kOk;
}

// The plain bytes of an encrypted member on their way to the sink: counted
// against the declared size and summed into the CRC.
class CheckedOutput {
 public:
  CheckedOutput(std::uint64_t size, const ChunkSink& sink) : size_(size), sink_(sink) {}
  // kBadPassword when the bytes run past the declared size (what a wrong
  // password that passed the header check gives).
  ZipResult Put(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return ZipResult::kOk;
    if (bytes.size() > size_ - produced_) return ZipResult::kBadPassword;
    produced_ += bytes.size();
    crc_ = crc32(crc_, bytes.data(), static_cast<uInt>(bytes.size()));
    return sink_(bytes);
  }
  bool Whole(std::uint32_t crc) const { return produced_ == size_ && crc_ == crc; }

 private:
  std::uint64_t size_;
  const ChunkSink& sink_;
  std::uint64_t produced_ = 0;
  uLong crc_ = crc32(0, nullptr, 0);
};

// Traditional encryption: the raw member read and decrypted here, its
// 12-byte header checked against the CRC (or the file time, when the sizes
// follow the data), then stored or inflated. A wrong password stops at the
// header check, or for the 1 in 256 that pass it at the inflate or the CRC.
ZipResult ReadEncrypted(unzFile file, const unz_file_info64& info, std::uint64_t size,
                        std::string_view password, std::uint64_t limit, const ChunkSink& sink) {
  const bool deflated = info.compression_method == Z_DEFLATED;
  if (info.compression_method != 0 && !deflated) return ZipResult::kCorrupt;
  if (info.compressed_size < 12) return ZipResult::kCorrupt;
  if (info.compressed_size > limit + 12) return ZipResult::kTooLarge;
  int method = 0;
  int level = 0;
  if (unzOpenCurrentFile2(file, &method, &level, 1) != UNZ_OK) return ZipResult::kCorrupt;
  OpenMember member(file);
  Inflater inflater;
  if (deflated && !inflater.ok()) return ZipResult::kCorrupt;
  z_stream& zs = inflater.stream();
  TraditionalZipCipher cipher(password);
  CheckedOutput output(size, sink);
  std::vector<std::uint8_t> in(kChunk);
  std::vector<std::uint8_t> out(deflated ? kChunk : 0);
  const auto check_byte =
      static_cast<std::uint8_t>((info.flag & 8) ? (info.dosDate >> 8) : (info.crc >> 24));
  std::uint64_t header_left = 12;
  std::uint64_t raw_left = info.compressed_size;
  bool ended = !deflated;
  while (raw_left > 0) {
    const auto want = static_cast<unsigned>(std::min<std::uint64_t>(raw_left, in.size()));
    const int n = unzReadCurrentFile(file, in.data(), want);
    if (n <= 0) return ZipResult::kCorrupt;
    raw_left -= static_cast<std::uint64_t>(n);
    std::span<std::uint8_t> data(in.data(), static_cast<std::size_t>(n));
    for (auto& b : data) b = cipher.Decrypt(b);
    if (header_left > 0) {
      const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(header_left, data.size()));
      header_left -= take;
      if (header_left == 0 && data[take - 1] != check_byte) return ZipResult::kBadPassword;
      data = data.subspan(take);
    }
    if (!deflated) {
      if (const ZipResult r = output.Put(data); r != ZipResult::kOk) return r;
      continue;
    }
    // Bytes after the end of the deflate stream are not the member's.
    if (ended) continue;
    zs.next_in = data.data();
    zs.avail_in = static_cast<uInt>(data.size());
    for (;;) {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&zs, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return ZipResult::kBadPassword;
      const std::size_t have = out.size() - zs.avail_out;
      if (const ZipResult r = output.Put({out.data(), have}); r != ZipResult::kOk) return r;
      if (rc == Z_STREAM_END) {
        ended = true;
        break;
      }
      // Room left in the output: inflate took all the input it had.
      if (zs.avail_out != 0) break;
    }
  }
  if (header_left > 0) return ZipResult::kCorrupt;
  if (!ended || !output.Whole(static_cast<std::uint32_t>(info.crc))) {
    return ZipResult::kBadPassword;
  }
  return ZipResult::kOk;
}

}  // namespace

bool DeclaredSizesFit(const unz_file_info64& info, std::uint64_t archive_size) {
  if (info.compressed_size > archive_size) return false;
  const bool encrypted = (info.flag & 1) != 0;
  const std::uint64_t header = encrypted ? 12 : 0;
  if (info.compressed_size < header) return false;
  const std::uint64_t data = info.compressed_size - header;
  if (info.compression_method == 0) return info.uncompressed_size == data;
  return info.uncompressed_size <= (data + 1) * kMaxDeflateRatio;
}

ZipResult ReadMemberChunks(unzFile file, const unz_file_info64& info, std::uint64_t size,
                           std::string_view password, std::uint64_t limit, const ChunkSink& sink) {
  if (size > limit) return ZipResult::kTooLarge;
  if ((info.flag & 1) == 0) return ReadPlain(file, size, limit, sink);
  return ReadEncrypted(file, info, size, password, limit, sink);
}

}  // namespace velmox::kit::zip_detail
