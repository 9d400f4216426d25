// Reader of measurement files (".mdat"): a Java object serialization stream
// (protocol 5) whose first string is "REW Measurement Data File V2" and whose
// measurements are objects of the class "roomeqwizard.MeasData". A bounded
// parser of the stream grammar builds a graph of values, then every
// measurement object becomes a MeasurementRecord. It runs no class code:
// custom data a class wrote is skipped. Plain functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "measurement/measurement_records.h"

namespace velmox::measurement {

// Result of a read: code 0 and an empty message on success, else
// 1 unreadable file, 2 not a measurement file, 3 corrupt stream or invalid
// measurement, 4 no usable measurement, 5 stream feature not supported.
struct MdatParseResult {
  std::int32_t code = 0;
  std::string message;
};

// Hardening limits beyond the format's own: nesting of objects, arrays and
// class descriptors, and the number of values and descriptors one stream may
// create. Both are far above what a measurement file holds.
inline constexpr int kMdatMaxDepth = 256;
inline constexpr std::size_t kMdatMaxNodes = std::size_t{1} << 22;

// The memory one read may fill with copies (the records' points, names and
// notes, the fields' type strings), as a multiple of the file's size. A
// measurement's points take four times its floats; a stream that shares
// one array or one string among many objects would otherwise turn a small
// file into gigabytes. Past the budget the read fails with code 5 and the
// out-of-memory message.
inline constexpr std::size_t kMdatMemoryPerFileByte = 16;
inline constexpr const char* kMdatOutOfMemory = "mdat file needs more memory than is available";

enum class JavaValueKind : std::int32_t {
  kNull = 0,
  kDouble = 1,
  kInteger = 2,
  kBoolean = 3,
  kString = 4,
  kObject = 5,
  kFloatArray = 6,
  kDoubleArray = 7,
  kIntegerArray = 8,
  kByteArray = 9,
  kObjectArray = 10,
  kClass = 11,
  kBlockData = 12,
};

struct JavaValue;
// A value of the stream, owned by the parser that read it; nullptr is "no
// value" (an item that yielded nothing), distinct from the stream's null.
using JavaRef = const JavaValue*;

// An object or enum constant: its class name and fields by name.
struct JavaObject {
  std::string className;
  std::map<std::string, JavaRef> fields;
};

struct JavaValue {
  JavaValueKind kind = JavaValueKind::kNull;
  std::variant<std::monostate, double, std::int64_t, bool, std::string, JavaObject,
               std::vector<float>, std::vector<double>, std::vector<std::int64_t>,
               std::vector<std::uint8_t>, std::vector<JavaRef>>
      payload;
};

struct JavaField {
  char typeCode = 0;
  std::string name;
  std::string typeString;  // object fields ("L" or "[") only
};

struct JavaClassDesc {
  std::string className;
  std::int64_t serialVersionUid = 0;
  std::uint8_t flags = 0;  // 0x01 custom data written, 0x04 externalizable
  std::vector<JavaField> fields;
  const JavaClassDesc* superClass = nullptr;
  int depth = 1;          // length of the chain up to the top class
  bool complete = false;  // its super-class has been read
};

// The state of one parse. Every value and descriptor lives in the parser's
// own storage, so references between them (cycles included) never own.
class MdatParser {
 public:
  MdatParser(std::span<const std::uint8_t> bytes, MeasurementDocument* document);
  MdatParser(const MdatParser&) = delete;
  MdatParser& operator=(const MdatParser&) = delete;

  bool ReadStreamHeader();
  JavaRef ReadContent();
  JavaRef ReadObject();
  JavaRef ReadArray();
  JavaRef ReadEnum();
  const JavaClassDesc* ReadClassDesc();
  JavaRef ReadPrimitiveField(char typeCode);
  JavaRef ResolveReference();
  bool SkipAnnotations(std::vector<JavaRef>* items);

  bool ReadU8(std::uint8_t* out);
  bool ReadU16(std::uint16_t* out);
  bool ReadU32(std::uint32_t* out);
  bool ReadU64(std::uint64_t* out);
  bool ReadRawBytes(std::size_t count, std::span<const std::uint8_t>* out);
  std::string ReadShortUtf();
  std::string ReadLongUtf();

  std::uint32_t AssignValueHandle(JavaRef value);
  std::uint32_t AssignClassDescHandle(const JavaClassDesc* descriptor);
  void SetMdatError(std::int32_t code, const char* message);
  // Counts `bytes` of copies against the read's budget; false (and the
  // out-of-memory error) past it.
  bool Charge(std::size_t bytes);

  bool failed() const { return failed_; }
  const MdatParseResult& error() const { return error_; }
  bool AtEnd() const { return position_ >= bytes_.size(); }
  const std::vector<std::string>& strings() const { return strings_; }
  const std::vector<std::string>& htmlStrings() const { return htmlStrings_; }
  const std::vector<JavaRef>& measurementObjects() const { return measurements_; }
  MeasurementDocument* document() const { return document_; }

 private:
  struct HandleEntry {
    bool isClassDesc = false;
    JavaRef value = nullptr;
    const JavaClassDesc* descriptor = nullptr;
  };
  JavaValue* NewValue(JavaValueKind kind);
  JavaClassDesc* NewClassDesc();
  JavaValue* NewObjectOfReadClass(const JavaClassDesc** descriptor);
  bool Enter();
  std::size_t Remaining() const { return bytes_.size() - position_; }
  template <typename T>
  bool ReadBigEndian(T* out, const char* truncated);
  template <typename F>
  bool ReadFloatingArray(std::uint32_t count, std::vector<F>* items);

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  std::uint32_t nextHandle_;
  std::vector<HandleEntry> handles_;  // index = handle - first handle
  std::deque<JavaValue> values_;
  std::deque<JavaClassDesc> descriptors_;
  std::vector<std::string> strings_;
  std::vector<std::string> htmlStrings_;
  std::vector<JavaRef> measurements_;
  MeasurementDocument* document_;
  bool failed_ = false;
  MdatParseResult error_;
  int depth_ = 0;
  std::size_t budget_ = 0;  // bytes of copies still allowed
  friend class DepthGuard;
};

// Reads and converts the file at `path`; `result` may be null. On failure
// the document may hold a partial result that the caller discards.
bool ParseMdatFile(const std::filesystem::path& path, MeasurementDocument* document,
                   MdatParseResult* result);
// The same over bytes already in memory (at most 536,870,912 of them).
bool ParseMdatBytes(std::span<const std::uint8_t> bytes, MeasurementDocument* document,
                    MdatParseResult* result);
// The whole file (1 byte to 512 MiB, a regular file); code 1 otherwise.
bool ReadMdatFile(const std::filesystem::path& path, std::vector<std::uint8_t>* bytes,
                  MdatParseResult* result);
// Header, top-level items and the conversion of every measurement object.
bool ParseMdatDocument(MdatParser& parser, MdatParseResult* result);
// Appends the record of measurement object number `index` (from 0).
bool ConvertMeasData(MdatParser& parser, JavaRef object, std::size_t index);

JavaRef GetJavaField(JavaRef object, const std::string& name);
bool JavaValueToBool(JavaRef value, bool* out);
bool JavaValueToDouble(JavaRef value, double* out);
// Integers as they are; doubles when finite and within the 64-bit range,
// truncated toward zero.
bool JavaValueToInt64(JavaRef value, std::int64_t* out);
bool JavaValueToFloatArray(JavaRef value, std::vector<float>* out);
bool JavaValueToString(JavaRef value, std::string* out);

}  // namespace velmox::measurement
