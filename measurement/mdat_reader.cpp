// Measurement-file reader: Java serialization stream parser and conversion.
#include "measurement/mdat_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace velmox::measurement {

namespace {

// The first handle a stream gives out. The entry at index i of handles_ has handle kFirstHandle +
// i, so 0x7E0002 names the third entry.
constexpr std::uint32_t kFirstHandle = 0x7E0000;
constexpr std::uint64_t kMaxFileSize = 536870912;  // 512 MiB
constexpr std::uint16_t kMaxFields = 4096;
// ReadArray tests the stored count against this before it creates a value or reserves storage.
constexpr std::uint32_t kMaxArrayElements = 20000000;
constexpr char kHeader[] = "REW Measurement Data File V2";
constexpr char kMeasurementClass[] = "roomeqwizard.MeasData";

// Left unscoped so that a token byte read as std::uint8_t compares with these names and switches
// on them without a cast.
enum Token : std::uint8_t {
  TC_NULL = 0x70,
  TC_REFERENCE = 0x71,
  TC_CLASSDESC = 0x72,
  TC_OBJECT = 0x73,
  TC_STRING = 0x74,
  TC_ARRAY = 0x75,
  TC_CLASS = 0x76,
  TC_BLOCKDATA = 0x77,
  TC_ENDBLOCKDATA = 0x78,
  TC_RESET = 0x79,
  TC_BLOCKDATALONG = 0x7A,
  TC_EXCEPTION = 0x7B,
  TC_LONGSTRING = 0x7C,
  TC_PROXYCLASSDESC = 0x7D,
  TC_ENUM = 0x7E,
};

// Both bits are tested against a descriptor's flags in ReadObject. Either one means that
// annotations, closed by TC_ENDBLOCKDATA, follow the fields of that class and have to be passed
// over before the next class begins.
constexpr std::uint8_t SC_WRITE_METHOD = 0x01;
constexpr std::uint8_t SC_EXTERNALIZABLE = 0x04;

// The stream's null and skipped block data carry nothing, so one shared
// value of each serves every parse.
const JavaValue kNullValue{JavaValueKind::kNull, {}};
const JavaValue kBlockDataValue{JavaValueKind::kBlockData, {}};

// A null `result` is allowed and drops the message, so callers that need just the bool can pass
// nothing.
void Report(MdatParseResult* result, std::int32_t code, const std::string& message) {
  if (!result) return;
  result->code = code;
  result->message = message;
}

// 'L' is an object and '[' an array. Fields of these two codes carry a type string in the
// descriptor and are stored as full content items; the other codes are raw primitives.
bool IsObjectField(char typeCode) {
  return typeCode == 'L' || typeCode == '[';
}

}  // namespace

// Counts one level of nesting for as long as it lives; past the limit the
// parse fails.
class DepthGuard {
 public:
  explicit DepthGuard(MdatParser& parser) : parser_(parser) {
    // The counter goes up even when the limit is passed, because the destructor lowers it in both
    // cases. ReadContent and ReadClassDesc share the counter, so a mix of nested objects and
    // nested descriptors is bounded as one stack.
    ok_ = ++parser_.depth_ <= kMdatMaxDepth;
    if (!ok_) parser_.SetMdatError(5, "Java object nesting is too deep");
  }
  ~DepthGuard() { --parser_.depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool ok() const { return ok_; }

 private:
  MdatParser& parser_;
  bool ok_ = false;
};

// Nothing is copied here: `bytes` and `document` must outlive the parser. The memory budget grows
// with the input, at kMdatMemoryPerFileByte for each byte of it.
MdatParser::MdatParser(std::span<const std::uint8_t> bytes, MeasurementDocument* document)
    : bytes_(bytes),
      nextHandle_(kFirstHandle),
      document_(document),
      budget_(bytes.size() * kMdatMemoryPerFileByte) {}

// Pays for copies whose size the stream does not pay for itself. A back-reference takes 5 bytes
// (token and handle) but can name a string or array of any length, so many small references could
// otherwise multiply one large value. Call it before making the copy; a refused charge leaves the
// budget as it was and fails the parse.
bool MdatParser::Charge(std::size_t bytes) {
  if (bytes > budget_) {
    SetMdatError(5, kMdatOutOfMemory);
    return false;
  }
  budget_ -= bytes;
  return true;
}

void MdatParser::SetMdatError(std::int32_t code, const char* message) {
  // The first error wins. Callers up the stack may report a vaguer one while they unwind, and it
  // must not replace the cause. Once failed_ is set the basic reads refuse to go on, so a caller
  // may test several reads together.
  if (failed_) return;
  failed_ = true;
  error_.code = code;
  error_.message = message ? message : "";
}

JavaValue* MdatParser::NewValue(JavaValueKind kind) {
  // Values and descriptors count against one common limit.
  if (values_.size() + descriptors_.size() >= kMdatMaxNodes) {
    SetMdatError(5, "too many objects in mdat stream");
    return nullptr;
  }
  // The returned pointer is kept in handles_, in object fields and in arrays while more values are
  // added, so values_ has to be a container whose elements stay in place when it grows. The same
  // holds for descriptors_.
  values_.push_back(JavaValue{kind, {}});
  return &values_.back();
}

JavaClassDesc* MdatParser::NewClassDesc() {
  if (values_.size() + descriptors_.size() >= kMdatMaxNodes) {
    SetMdatError(5, "too many objects in mdat stream");
    return nullptr;
  }
  descriptors_.emplace_back();
  return &descriptors_.back();
}

bool MdatParser::ReadU8(std::uint8_t* out) {
  if (failed_) return false;
  if (Remaining() < 1) {
    SetMdatError(3, "unexpected end of file");
    return false;
  }
  *out = bytes_[position_++];
  return true;
}

// Reads one big-endian unsigned value of T's width; `truncated` names the
// value in the error a short stream reports.
template <typename T>
bool MdatParser::ReadBigEndian(T* out, const char* truncated) {
  if (failed_) return false;
  // The whole width is checked first, so a short stream leaves position_ where it was.
  if (Remaining() < sizeof(T)) {
    SetMdatError(3, truncated);
    return false;
  }
  T v = 0;
  // The first byte ends up highest: AC ED gives 0xAC, then 0xAC << 8 | 0xED = 0xACED. The cast is
  // needed because a 16-bit value is widened to int by the shift.
  for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v << 8 | bytes_[position_ + i]);
  position_ += sizeof(T);
  *out = v;
  return true;
}

bool MdatParser::ReadU16(std::uint16_t* out) {
  return ReadBigEndian(out, "truncated unsigned short");
}

bool MdatParser::ReadU32(std::uint32_t* out) {
  return ReadBigEndian(out, "truncated unsigned int");
}

bool MdatParser::ReadU64(std::uint64_t* out) {
  return ReadBigEndian(out, "truncated unsigned long");
}

// Reads `count` floats or doubles, each stored as its big-endian bits.
// Storage never grows past what the bytes left can fill.
template <typename F>
bool MdatParser::ReadFloatingArray(std::uint32_t count, std::vector<F>* items) {
  using Bits = std::conditional_t<sizeof(F) == 4, std::uint32_t, std::uint64_t>;
  static_assert(sizeof(Bits) == sizeof(F));
  items->reserve(std::min<std::size_t>(count, Remaining() / sizeof(F)));
  for (std::uint32_t i = 0; i < count; ++i) {
    Bits bits = 0;
    bool read = false;
    if constexpr (sizeof(F) == 4) {
      read = ReadU32(&bits);
    } else {
      read = ReadU64(&bits);
    }
    if (!read) return false;
    // The bits are reinterpreted, not converted: 3F 80 00 00 is read as 0x3F800000 and becomes
    // 1.0f. NaN and infinity pass through here and are dropped later, in ConvertMeasData.
    items->push_back(std::bit_cast<F>(bits));
  }
  return true;
}

// Hands out a view into the input, not a copy, so it is valid as long as the caller's buffer. A
// null `out` just skips the bytes. Comparing with Remaining() before moving avoids an overflow of
// position_ + count.
bool MdatParser::ReadRawBytes(std::size_t count, std::span<const std::uint8_t>* out) {
  if (failed_) return false;
  if (Remaining() < count) {
    SetMdatError(3, "truncated byte sequence");
    return false;
  }
  if (out) *out = bytes_.subspan(position_, count);
  position_ += count;
  return true;
}

// An empty result can be a real empty string or a failed read, so callers must look at failed_ or
// make another read, which fails in turn. The bytes are kept as stored, without any check of the
// encoding.
std::string MdatParser::ReadShortUtf() {
  std::uint16_t length = 0;
  std::span<const std::uint8_t> raw;
  if (!ReadU16(&length) || !ReadRawBytes(length, &raw)) return {};
  return std::string(raw.begin(), raw.end());
}

std::string MdatParser::ReadLongUtf() {
  std::uint64_t length = 0;
  if (!ReadU64(&length)) return {};
  // With the upper half zero and the length within the bytes left, the cast to std::size_t below
  // loses nothing, even where std::size_t has 32 bits.
  if ((length >> 32) != 0 || length > Remaining()) {
    SetMdatError(3, "long string exceeds file size");
    return {};
  }
  std::span<const std::uint8_t> raw;
  if (!ReadRawBytes(static_cast<std::size_t>(length), &raw)) return {};
  return std::string(raw.begin(), raw.end());
}

// handles_ and nextHandle_ must move together, since a reference is resolved by its distance from
// kFirstHandle. Handles have to be assigned in stream order and before an item's contents are
// read: the contents take the next numbers and may refer back to the item itself.
std::uint32_t MdatParser::AssignValueHandle(JavaRef value) {
  handles_.push_back({false, value, nullptr});
  return nextHandle_++;
}

std::uint32_t MdatParser::AssignClassDescHandle(const JavaClassDesc* descriptor) {
  handles_.push_back({true, nullptr, descriptor});
  return nextHandle_++;
}

bool MdatParser::ReadStreamHeader() {
  std::uint8_t magic0 = 0, magic1 = 0;
  std::uint16_t version = 0;
  if (!ReadU8(&magic0) || !ReadU8(&magic1) || !ReadU16(&version)) return false;
  // A valid stream starts with the bytes AC ED 00 05.
  if (magic0 != 0xAC || magic1 != 0xED || version != 5) {
    SetMdatError(2, "not a Java serialization stream");
    return false;
  }
  return true;
}

// Reads one item of any kind and is the hub of the recursion: objects, arrays and annotations come
// back here for their parts. A Java null is returned as &kNullValue, so it differs from nullptr,
// which means that no value was produced. Back-references return the same JavaValue again, so
// values can be shared and can form cycles.
JavaRef MdatParser::ReadContent() {
  if (failed_) return nullptr;
  const DepthGuard guard(*this);
  if (!guard.ok()) return nullptr;
  std::uint8_t token = 0;
  if (!ReadU8(&token)) return nullptr;
  // A reset is followed by the item it precedes; a run of them is a loop,
  // not a recursion.
  while (token == TC_RESET) {
    // Numbering starts again from the first handle. The values themselves stay in values_, so
    // pointers already stored in objects and arrays remain good.
    handles_.clear();
    nextHandle_ = kFirstHandle;
    if (!ReadU8(&token)) return nullptr;
  }
  switch (token) {
    case TC_NULL:
      return &kNullValue;
    case TC_REFERENCE:
      return ResolveReference();
    case TC_OBJECT:
      return ReadObject();
    case TC_STRING:
    case TC_LONGSTRING: {
      std::string text = token == TC_STRING ? ReadShortUtf() : ReadLongUtf();
      if (failed_) return nullptr;
      JavaValue* value = NewValue(JavaValueKind::kString);
      if (!value) return nullptr;
      AssignValueHandle(value);
      // Short strings with an HTML tag are also listed apart, in stream order; ConvertMeasData
      // takes its notes from that list by position. Long strings are not searched.
      if (token == TC_STRING &&
          (text.find("<HTML>") != std::string::npos || text.find("<html>") != std::string::npos)) {
        htmlStrings_.push_back(text);
      }
      // Holds strings in the order they are first read, including the type strings of class
      // descriptors. A back-reference adds nothing. ParseMdatDocument relies on this order when it
      // takes the front entry as the file's header.
      strings_.push_back(text);
      value->payload = std::move(text);
      return value;
    }
    case TC_ARRAY:
      return ReadArray();
    case TC_CLASS: {
      const JavaClassDesc* descriptor = ReadClassDesc();
      if (!descriptor) return nullptr;
      JavaValue* value = NewValue(JavaValueKind::kClass);
      if (!value) return nullptr;
      // The value has no payload, but it must take a handle, or the numbers of the items after it
      // would be off by one.
      AssignValueHandle(value);
      return value;
    }
    case TC_BLOCKDATA: {
      std::uint8_t length = 0;
      if (!ReadU8(&length) || !ReadRawBytes(length, nullptr)) return nullptr;
      return &kBlockDataValue;
    }
    case TC_ENDBLOCKDATA:
      SetMdatError(3, "unexpected TC_ENDBLOCKDATA");
      return nullptr;
    case TC_BLOCKDATALONG: {
      std::uint32_t length = 0;
      if (!ReadU32(&length)) return nullptr;
      if (length > Remaining()) return nullptr;  // no value, no error
      ReadRawBytes(length, nullptr);
      return &kBlockDataValue;
    }
    case TC_EXCEPTION:
      SetMdatError(3, "serialized exception in mdat stream");
      return nullptr;
    case TC_ENUM:
      return ReadEnum();
    default:
      SetMdatError(3, "unknown Java serialization token");
      return nullptr;
  }
}

JavaRef MdatParser::ResolveReference() {
  std::uint32_t handle = 0;
  if (!ReadU32(&handle)) return nullptr;
  // Widened to 64 bits for the subtraction. A handle below the base wraps to a huge index, which
  // the first test below catches. Handles of class descriptors are refused here because their
  // `value` is null.
  const std::uint64_t index = static_cast<std::uint64_t>(handle) - kFirstHandle;
  if (handle < kFirstHandle || index >= handles_.size() || handles_[index].isClassDesc) {
    SetMdatError(3, "invalid Java serialization reference");
    return nullptr;
  }
  return handles_[index].value;
}

// nullptr stands both for a stored null, which is how a chain of super-classes ends, and for an
// error. The two are told apart by failed_, as the read of the super-class below does.
const JavaClassDesc* MdatParser::ReadClassDesc() {
  if (failed_) return nullptr;
  const DepthGuard guard(*this);
  if (!guard.ok()) return nullptr;
  std::uint8_t token = 0;
  if (!ReadU8(&token)) return nullptr;
  switch (token) {
    case TC_NULL:
      return nullptr;
    case TC_REFERENCE: {
      std::uint32_t handle = 0;
      if (!ReadU32(&handle)) return nullptr;
      const std::uint64_t index = static_cast<std::uint64_t>(handle) - kFirstHandle;
      if (handle < kFirstHandle || index >= handles_.size() || !handles_[index].isClassDesc) {
        SetMdatError(3, "invalid class descriptor reference");
        return nullptr;
      }
      return handles_[index].descriptor;
    }
    case TC_CLASSDESC:
      break;
    case TC_PROXYCLASSDESC:
      SetMdatError(5, "proxy class descriptors are unsupported");
      return nullptr;
    default:
      SetMdatError(3, "unexpected class descriptor token");
      return nullptr;
  }

  std::string name = ReadShortUtf();
  std::uint64_t suid = 0;
  // A failed read of the name needs no test of its own, because ReadU64 refuses once failed_ is
  // set.
  if (!ReadU64(&suid)) return nullptr;
  JavaClassDesc* descriptor = NewClassDesc();
  if (!descriptor) return nullptr;
  descriptor->className = std::move(name);
  descriptor->serialVersionUid = static_cast<std::int64_t>(suid);
  // The handle comes after name and UID but before the fields, because type strings read in the
  // loop take the numbers that follow.
  AssignClassDescHandle(descriptor);
  std::uint16_t fieldCount = 0;
  if (!ReadU8(&descriptor->flags) || !ReadU16(&fieldCount)) return nullptr;
  if (fieldCount > kMaxFields) {
    SetMdatError(5, "too many fields in class descriptor");
    return nullptr;
  }
  for (std::uint16_t i = 0; i < fieldCount; ++i) {
    JavaField field;
    std::uint8_t code = 0;
    if (!ReadU8(&code)) return nullptr;
    field.typeCode = static_cast<char>(code);
    field.name = ReadShortUtf();
    if (failed_) return nullptr;
    if (IsObjectField(field.typeCode)) {
      // The type may be a new string or a reference to an earlier one, so it is read as a general
      // content item.
      const JavaRef type = ReadContent();
      if (!type || type->kind != JavaValueKind::kString) {
        SetMdatError(3, "invalid object field type descriptor");
        return nullptr;
      }
      const auto& typeString = std::get<std::string>(type->payload);
      // A reference of 5 bytes can name a string of up to 65535 bytes or more, and it is copied
      // for each field that uses it, so the copy is charged.
      if (!Charge(typeString.size())) return nullptr;
      field.typeString = typeString;
    }
    descriptor->fields.push_back(std::move(field));
  }
  if (!SkipAnnotations(nullptr)) return nullptr;
  const JavaClassDesc* superClass = ReadClassDesc();
  if (failed_) return nullptr;
  // A descriptor still being read can only be reached again through a
  // cycle of super-classes (its own handle, or an outer descriptor's).
  if (superClass && !superClass->complete) {
    SetMdatError(3, "invalid class descriptor reference");
    return nullptr;
  }
  descriptor->superClass = superClass;
  // A class without a super-class has depth 1, its subclass 2. DepthGuard alone does not bound
  // this: a stream can define classes one after another, each naming the previous one by
  // reference, so the chain grows while the recursion stays shallow. ReadObject walks the whole
  // chain for an object.
  descriptor->depth = superClass ? superClass->depth + 1 : 1;
  if (descriptor->depth > kMdatMaxDepth) {
    SetMdatError(5, "Java object nesting is too deep");
    return nullptr;
  }
  // Set last, so that the test above can tell a finished super-class from one whose reading is
  // still under way.
  descriptor->complete = true;
  return descriptor;
}

// Passes over optional data up to and including the closing TC_ENDBLOCKDATA. Objects found there
// are parsed in full, not jumped over, because they take handles and later references may name
// them. `items`, when given, collects them.
bool MdatParser::SkipAnnotations(std::vector<JavaRef>* items) {
  while (!failed_) {
    if (AtEnd()) {
      SetMdatError(3, "missing TC_ENDBLOCKDATA");
      return false;
    }
    // Only looked at, not consumed: ReadContent needs to read the token itself. The end mark must
    // be handled here, since ReadContent treats it as an error.
    const std::uint8_t next = bytes_[position_];
    if (next == TC_ENDBLOCKDATA) {
      ++position_;
      return true;
    }
    if (next == TC_BLOCKDATA) {
      ++position_;
      std::uint8_t length = 0;
      if (!ReadU8(&length) || !ReadRawBytes(length, nullptr)) return false;
      continue;
    }
    if (next == TC_BLOCKDATALONG) {
      ++position_;
      std::uint32_t length = 0;
      if (!ReadU32(&length)) return false;
      if (length > Remaining()) return false;
      ReadRawBytes(length, nullptr);
      continue;
    }
    const JavaRef item = ReadContent();
    if (!item) return false;
    if (items) items->push_back(item);
  }
  return false;
}

// Integer types are widened to 64 bits and both floating types to double, so the converters below
// deal with few kinds. The bytes are read before the value is made, so a short stream reports
// truncation and creates no node.
JavaRef MdatParser::ReadPrimitiveField(char typeCode) {
  JavaValue* value = nullptr;
  const auto make = [&](JavaValueKind kind) {
    value = NewValue(kind);
    return value != nullptr;
  };
  switch (typeCode) {
    case 'B': {
      std::uint8_t v = 0;
      if (!ReadU8(&v) || !make(JavaValueKind::kInteger)) return nullptr;
      // The step through std::int8_t keeps the sign: 0xFF becomes -1, not 255.
      value->payload = static_cast<std::int64_t>(static_cast<std::int8_t>(v));
      return value;
    }
    case 'C':
    case 'S': {
      std::uint16_t v = 0;
      if (!ReadU16(&v) || !make(JavaValueKind::kInteger)) return nullptr;
      // A Java char is unsigned and a short is signed: FF FF gives 65535 for 'C' and -1 for 'S'.
      value->payload = typeCode == 'C' ? static_cast<std::int64_t>(v)
                                       : static_cast<std::int64_t>(static_cast<std::int16_t>(v));
      return value;
    }
    case 'D': {
      std::uint64_t v = 0;
      if (!ReadU64(&v) || !make(JavaValueKind::kDouble)) return nullptr;
      value->payload = std::bit_cast<double>(v);
      return value;
    }
    case 'F': {
      std::uint32_t v = 0;
      if (!ReadU32(&v) || !make(JavaValueKind::kDouble)) return nullptr;
      value->payload = static_cast<double>(std::bit_cast<float>(v));
      return value;
    }
    case 'I': {
      std::uint32_t v = 0;
      if (!ReadU32(&v) || !make(JavaValueKind::kInteger)) return nullptr;
      value->payload = static_cast<std::int64_t>(static_cast<std::int32_t>(v));
      return value;
    }
    case 'J': {
      std::uint64_t v = 0;
      if (!ReadU64(&v) || !make(JavaValueKind::kInteger)) return nullptr;
      value->payload = static_cast<std::int64_t>(v);
      return value;
    }
    case 'Z': {
      std::uint8_t v = 0;
      if (!ReadU8(&v) || !make(JavaValueKind::kBoolean)) return nullptr;
      value->payload = v != 0;
      return value;
    }
    default:
      SetMdatError(5, "unsupported primitive field type");
      return nullptr;
  }
}

// Reads a class descriptor and makes an empty object of that class, with
// the next handle; null when either fails. `descriptor` (may be null)
// receives the class.
JavaValue* MdatParser::NewObjectOfReadClass(const JavaClassDesc** descriptor) {
  const JavaClassDesc* cls = ReadClassDesc();
  if (!cls) return nullptr;
  JavaValue* value = NewValue(JavaValueKind::kObject);
  if (!value) return nullptr;
  value->payload = JavaObject{cls->className, {}};
  // Done before the fields are read, so a field can refer to its own object.
  AssignValueHandle(value);
  if (descriptor) *descriptor = cls;
  return value;
}

JavaRef MdatParser::ReadObject() {
  const JavaClassDesc* descriptor = nullptr;
  JavaValue* value = NewObjectOfReadClass(&descriptor);
  if (!value) return nullptr;
  // Matches the exact class name, so an object of a subclass is not listed. The object is still
  // empty at this point; its fields may be used once the whole stream has been parsed without
  // error.
  if (descriptor->className == kMeasurementClass) measurements_.push_back(value);

  // Class data runs from the top super-class down.
  std::vector<const JavaClassDesc*> chain;
  for (const JavaClassDesc* d = descriptor; d; d = d->superClass) chain.push_back(d);
  std::reverse(chain.begin(), chain.end());
  for (const JavaClassDesc* cls : chain) {
    if (failed_) break;
    // Within one class the primitives are stored first and the object fields after them, hence two
    // passes over the same list. Reading in plain list order would misplace the stream if the
    // kinds were mixed.
    for (const JavaField& field : cls->fields) {
      if (IsObjectField(field.typeCode)) continue;
      const JavaRef v = ReadPrimitiveField(field.typeCode);
      if (failed_) return nullptr;
      // Fields of the whole class chain share one map. When a subclass repeats a name, its value
      // replaces the one of the super-class, because it is read later.
      std::get<JavaObject>(value->payload).fields[field.name] = v;
    }
    for (const JavaField& field : cls->fields) {
      if (!IsObjectField(field.typeCode)) continue;
      const JavaRef v = ReadContent();
      if (failed_) return nullptr;
      std::get<JavaObject>(value->payload).fields[field.name] = v;
    }
    // Skipped for each class of the chain in turn, since the extra data sits between the fields of
    // one class and those of the next.
    if ((cls->flags & (SC_WRITE_METHOD | SC_EXTERNALIZABLE)) != 0 && !SkipAnnotations(nullptr)) {
      return nullptr;
    }
  }
  return failed_ ? nullptr : value;
}

JavaRef MdatParser::ReadArray() {
  const JavaClassDesc* descriptor = ReadClassDesc();
  if (!descriptor) return nullptr;
  std::uint32_t count = 0;
  if (!ReadU32(&count)) return nullptr;
  if (count > kMaxArrayElements) {
    SetMdatError(5, "Java array is too large");
    return nullptr;
  }
  const std::string& name = descriptor->className;
  JavaValueKind kind = JavaValueKind::kObjectArray;
  // Java names array classes by element type: "[F" is float[], "[J" long[], "[Z" boolean[]. Names
  // not listed here, such as arrays of objects or of arrays, are read as general content items.
  if (name == "[F") {
    kind = JavaValueKind::kFloatArray;
  } else if (name == "[D") {
    kind = JavaValueKind::kDoubleArray;
  } else if (name == "[B" || name == "[Z") {
    kind = JavaValueKind::kByteArray;
  } else if (name == "[I" || name == "[J" || name == "[S" || name == "[C") {
    kind = JavaValueKind::kIntegerArray;
  }
  JavaValue* value = NewValue(kind);
  if (!value) return nullptr;
  // Taken before the elements are read, so that an element can refer to the array that holds it.
  AssignValueHandle(value);

  // Storage never grows past what the bytes left can fill: a count larger
  // than that fails on the first missing element anyway.
  const auto capacity = [&](std::size_t elementSize) {
    return std::min<std::size_t>(count, Remaining() / elementSize);
  };
  switch (kind) {
    case JavaValueKind::kFloatArray: {
      std::vector<float> items;
      if (!ReadFloatingArray(count, &items)) return nullptr;
      value->payload = std::move(items);
      break;
    }
    case JavaValueKind::kDoubleArray: {
      std::vector<double> items;
      if (!ReadFloatingArray(count, &items)) return nullptr;
      value->payload = std::move(items);
      break;
    }
    case JavaValueKind::kByteArray: {
      std::span<const std::uint8_t> raw;
      if (!ReadRawBytes(count, &raw)) return nullptr;
      value->payload = std::vector<std::uint8_t>(raw.begin(), raw.end());
      break;
    }
    case JavaValueKind::kIntegerArray: {
      // "[S" and "[C" both have 2 bytes; the name decides on the sign below.
      const std::size_t size = name == "[J" ? 8 : name == "[I" ? 4 : 2;
      std::vector<std::int64_t> items;
      items.reserve(capacity(size));
      for (std::uint32_t i = 0; i < count; ++i) {
        if (size == 8) {
          std::uint64_t v = 0;
          if (!ReadU64(&v)) return nullptr;
          items.push_back(static_cast<std::int64_t>(v));
        } else if (size == 4) {
          std::uint32_t v = 0;
          if (!ReadU32(&v)) return nullptr;
          items.push_back(static_cast<std::int32_t>(v));
        } else {
          std::uint16_t v = 0;
          if (!ReadU16(&v)) return nullptr;
          items.push_back(name == "[S" ? static_cast<std::int64_t>(static_cast<std::int16_t>(v))
                                       : static_cast<std::int64_t>(v));
        }
      }
      value->payload = std::move(items);
      break;
    }
    default: {
      std::vector<JavaRef> items;
      // An element takes at least one byte, its token, so the bytes left are an upper bound for
      // the number of elements.
      items.reserve(capacity(1));
      for (std::uint32_t i = 0; i < count; ++i) {
        const JavaRef item = ReadContent();
        if (failed_) return nullptr;
        items.push_back(item);
      }
      value->payload = std::move(items);
      break;
    }
  }
  return value;
}

// An enum constant is kept as an object of its class with one field, "name". The handle is
// assigned before the name is read, because the name string takes a handle of its own.
JavaRef MdatParser::ReadEnum() {
  JavaValue* value = NewObjectOfReadClass(nullptr);
  if (!value) return nullptr;
  const JavaRef name = ReadContent();
  if (name && name->kind == JavaValueKind::kString) {
    std::get<JavaObject>(value->payload).fields["name"] = name;
  }
  return failed_ ? nullptr : value;
}

// Accepts nullptr and non-objects and then returns nullptr, so the converters can be called
// straight on its result. A missing field gives nullptr and a field set to Java null gives
// kNullValue; the converters refuse both.
JavaRef GetJavaField(JavaRef object, const std::string& name) {
  if (!object || object->kind != JavaValueKind::kObject) return nullptr;
  const auto& fields = std::get<JavaObject>(object->payload).fields;
  const auto it = fields.find(name);
  return it == fields.end() ? nullptr : it->second;
}

bool JavaValueToBool(JavaRef value, bool* out) {
  // Boxed values are followed through their "value" field, a bounded number
  // of times: a stream can make that field refer to its own object.
  for (int hops = 0; value && hops <= kMdatMaxDepth; ++hops) {
    if (value->kind == JavaValueKind::kBoolean) {
      *out = std::get<bool>(value->payload);
      return true;
    }
    if (value->kind != JavaValueKind::kObject) return false;
    value = GetJavaField(value, "value");
  }
  return false;
}

// Integers are accepted as well as floating values, plain or boxed. `out` is left alone on
// failure, so a caller's default survives.
bool JavaValueToDouble(JavaRef value, double* out) {
  for (int hops = 0; value && hops <= kMdatMaxDepth; ++hops) {
    if (value->kind == JavaValueKind::kDouble) {
      *out = std::get<double>(value->payload);
      return true;
    }
    if (value->kind == JavaValueKind::kInteger) {
      *out = static_cast<double>(std::get<std::int64_t>(value->payload));
      return true;
    }
    if (value->kind != JavaValueKind::kObject) return false;
    value = GetJavaField(value, "value");
  }
  return false;
}

bool JavaValueToInt64(JavaRef value, std::int64_t* out) {
  // A plain integer is taken directly, because a detour through double would round values above
  // 2^53: 9007199254740993 would become 9007199254740992.
  if (value && value->kind == JavaValueKind::kInteger) {
    *out = std::get<std::int64_t>(value->payload);
    return true;
  }
  double d = 0.0;
  if (!JavaValueToDouble(value, &d) || !std::isfinite(d)) return false;
  // -2^63 fits and 2^63 does not; everything between truncates into range.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
  *out = static_cast<std::int64_t>(d);
  return true;
}

// Float arrays are copied as they are; double and integer arrays are refused rather than
// converted.
bool JavaValueToFloatArray(JavaRef value, std::vector<float>* out) {
  if (!value || value->kind != JavaValueKind::kFloatArray) return false;
  *out = std::get<std::vector<float>>(value->payload);
  return true;
}

bool JavaValueToString(JavaRef value, std::string* out) {
  if (!value || value->kind != JavaValueKind::kString) return false;
  *out = std::get<std::string>(value->payload);
  return true;
}

namespace {

// The float array a field holds, read in place (many measurements may
// share one); nullptr when it holds none or an empty one.
const std::vector<float>* SharedFloatArray(JavaRef value) {
  if (!value || value->kind != JavaValueKind::kFloatArray) return nullptr;
  const auto& items = std::get<std::vector<float>>(value->payload);
  return items.empty() ? nullptr : &items;
}

}  // namespace

// Turns one measurement object into a record of (frequency, value) points. The frequency of a
// point is computed from its index and the metadata, so length and metadata are checked before any
// point is made. It runs after the stream is complete; an object's references may lead to values
// that were filled later.
bool ConvertMeasData(MdatParser& parser, JavaRef object, std::size_t index) {
  const std::vector<float>* shared = SharedFloatArray(GetJavaField(object, "splValues"));
  // The raw values are used when splValues is absent, null, empty or not a float array.
  if (!shared) shared = SharedFloatArray(GetJavaField(object, "rawValues"));
  if (!shared) {
    parser.SetMdatError(3, "measurement has no splValues or rawValues");
    return false;
  }
  const std::vector<float>& values = *shared;
  const std::size_t n = values.size();
  std::int64_t dataLength = 0;
  if (!JavaValueToInt64(GetJavaField(object, "dataLength"), &dataLength) || dataLength <= 0 ||
      static_cast<std::uint64_t>(dataLength) != n) {
    parser.SetMdatError(3, "measurement dataLength does not match response length");
    return false;
  }
  double start = 0.0, end = 0.0, step = 0.0;
  if (!JavaValueToDouble(GetJavaField(object, "startFreq"), &start) ||
      !JavaValueToDouble(GetJavaField(object, "endFreq"), &end) ||
      !JavaValueToDouble(GetJavaField(object, "freqStep"), &step) || !std::isfinite(start) ||
      !std::isfinite(end) || !std::isfinite(step) || !(start > 0.0) || !(start < end)) {
    parser.SetMdatError(3, "measurement frequency metadata is invalid");
    return false;
  }
  bool logSpaced = false;
  // An absent or unusable flag means a linear axis.
  if (!JavaValueToBool(GetJavaField(object, "isLogSpaced"), &logSpaced)) logSpaced = false;

  MeasurementRecord record;
  // Several objects can refer to one float array, and each gets its own points, so memory is
  // charged before the reserve.
  if (!parser.Charge(n * sizeof(MeasurementPoint))) return false;
  record.points.reserve(n);
  // The ratio spreads n points from start to end with equal factors. For 20 to 20000 Hz and n = 4
  // it is 1000^(1/3) = 10, giving 20, 200, 2000 and 20000. A linear axis uses the step instead:
  // start 20, step 0.5 and i = 2 give 21. The case n = 1 would divide by zero.
  const double ratio = n > 1 ? std::pow(end / start, 1.0 / static_cast<double>(n - 1)) : 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double f = logSpaced ? start * std::pow(ratio, static_cast<double>(i))
                               : start + static_cast<double>(i) * step;
    const double v = values[i];
    // Unusable points are left out without an error. The record can then be shorter than n, so an
    // index into `points` need not match an index into the source array.
    if (!std::isfinite(f) || !std::isfinite(v) || !(f > 0.0)) continue;
    // Compared with the last point kept, not the last one computed. A zero or negative step on a
    // linear axis ends here at the second kept point.
    if (!record.points.empty() && !(f > record.points.back().frequency)) {
      parser.SetMdatError(3, "measurement frequency axis is not increasing");
      return false;
    }
    record.points.push_back({f, v});
  }
  if (record.points.size() < 2) {
    parser.SetMdatError(4, "measurement contains fewer than two valid points");
    return false;
  }
  std::int64_t date = 0;
  if (JavaValueToInt64(GetJavaField(object, "sourceFileDate"), &date)) record.date = date;
  std::int64_t rate = 0;
  // A missing, non-positive or too large rate leaves the record's default; it does not fail the
  // measurement.
  if (JavaValueToInt64(GetJavaField(object, "sampleRate"), &rate) && rate > 0 &&
      rate <= std::numeric_limits<std::int32_t>::max()) {
    record.sampleRate = static_cast<std::int32_t>(rate);
  }
  record.startFreq = start;
  record.endFreq = end;
  record.freqStep = step;
  record.logSpaced = logSpaced;
  JavaRef name = GetJavaField(object, "shortDesc");
  // Charged before the copy, because many objects can share one name string.
  if (name && name->kind == JavaValueKind::kString &&
      !parser.Charge(std::get<std::string>(name->payload).size())) {
    return false;
  }
  JavaValueToString(name, &record.name);
  // `index` counts from 0, so the first unnamed measurement is called "Measurement 1".
  if (record.name.empty()) record.name = "Measurement " + std::to_string(index + 1);
  // Notes are matched by position: the first HTML string of the stream goes to the first
  // measurement, the second to the second. With fewer strings than measurements, the later ones
  // get no notes.
  if (index < parser.htmlStrings().size()) {
    if (!parser.Charge(parser.htmlStrings()[index].size())) return false;
    record.notes = parser.htmlStrings()[index];
  }
  // Records are added one at a time, so when a later measurement fails, the earlier ones are still
  // in the document. Callers must go by the return value.
  parser.document()->records.push_back(std::move(record));
  return true;
}

// Works in a fixed order: stream header, all content, title check, then conversion. Converting
// during the read would meet objects whose fields are not filled yet. The content loop ends
// because ReadContent takes at least one byte per call.
bool ParseMdatDocument(MdatParser& parser, MdatParseResult* result) {
  const auto fail = [&](std::int32_t code, const std::string& message) {
    Report(result, code, message);
    return false;
  };
  const auto failWithParser = [&] { return fail(parser.error().code, parser.error().message); };
  if (!parser.ReadStreamHeader()) return failWithParser();
  while (!parser.AtEnd() && !parser.failed()) parser.ReadContent();
  if (parser.failed()) return failWithParser();
  const auto& strings = parser.strings();
  // The title must be the very first string read and match exactly; a later occurrence does not
  // count.
  if (strings.empty() || strings.front() != kHeader) {
    return fail(2, "missing REW Measurement Data File V2 header");
  }
  MeasurementDocument* document = parser.document();
  document->title = strings.front();
  for (const std::string& text : strings) {
    // rfind with position 0 can match just at the start, so this is a prefix test that does not
    // search the whole text. The first match is kept, with its "Notes:" prefix.
    if (text.rfind("Notes:", 0) == 0) {
      document->notes = text;
      break;
    }
  }
  const auto& objects = parser.measurementObjects();
  if (objects.empty()) return fail(4, "no roomeqwizard.MeasData object found");
  for (std::size_t j = 0; j < objects.size(); ++j) {
    if (!ConvertMeasData(parser, objects[j], j)) return failWithParser();
  }
  return true;
}

bool ReadMdatFile(const std::filesystem::path& path, std::vector<std::uint8_t>* bytes,
                  MdatParseResult* result) {
  bytes->clear();
  // Non-blocking, so a named pipe cannot stall the open; only regular files
  // are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  // The type is checked on the open descriptor, not on the path, so the file checked is the one
  // read. The close is guarded because this branch also covers a failed open.
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    Report(result, 1, "cannot open mdat file");
    return false;
  }
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) {
    ::close(fd);
    Report(result, 1, "cannot seek mdat file");
    return false;
  }
  if (size == 0 || static_cast<std::uint64_t>(size) > kMaxFileSize) {
    ::close(fd);
    Report(result, 1, "mdat file is empty or too large");
    return false;
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    Report(result, 1, "cannot rewind mdat file");
    return false;
  }
  try {
    // Caught here rather than left to the caller, so that the descriptor is closed before
    // returning.
    bytes->resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    ::close(fd);
    Report(result, 1, "cannot read complete mdat file");
    return false;
  }
  std::size_t done = 0;
  while (done < bytes->size()) {
    // read may return fewer bytes than asked for, so it is repeated from where it stopped. End of
    // file or an error leaves the loop, and the size comparison below reports it. This also covers
    // a file that shrinks during the read.
    const ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (done != bytes->size()) {
    bytes->clear();
    Report(result, 1, "cannot read complete mdat file");
    return false;
  }
  return true;
}

namespace {

// Values are bounded by the file's size, but a file near the size limit can
// still need more memory than the machine has; that is reported, not thrown.
bool ParseInMemory(std::span<const std::uint8_t> bytes, MeasurementDocument* document,
                   MdatParseResult* result) {
  try {
    // The parser and its values end with this call. What the caller keeps are the copies made into
    // `document`.
    MdatParser parser(bytes, document);
    return ParseMdatDocument(parser, result);
  } catch (const std::bad_alloc&) {
    Report(result, 5, kMdatOutOfMemory);
    return false;
  }
}

}  // namespace

bool ParseMdatBytes(std::span<const std::uint8_t> bytes, MeasurementDocument* document,
                    MdatParseResult* result) {
  if (!document) {
    Report(result, 3, "null parser output");
    return false;
  }
  *document = MeasurementDocument{};
  // Code 0 with an empty message is the success result; it stays unless a later step reports an
  // error.
  Report(result, 0, "");
  if (bytes.empty() || bytes.size() > kMaxFileSize) {
    Report(result, 1, "mdat file is empty or too large");
    return false;
  }
  return ParseInMemory(bytes, document, result);
}

// Differs from ParseMdatBytes in where the size is checked: ReadMdatFile refuses empty and
// oversized files before it allocates the buffer.
bool ParseMdatFile(const std::filesystem::path& path, MeasurementDocument* document,
                   MdatParseResult* result) {
  if (!document) {
    Report(result, 3, "null parser output");
    return false;
  }
  *document = MeasurementDocument{};
  Report(result, 0, "");
  std::vector<std::uint8_t> bytes;
  if (!ReadMdatFile(path, &bytes, result)) return false;
  return ParseInMemory(bytes, document, result);
}

}  // namespace velmox::measurement
