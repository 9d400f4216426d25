/*
 * Checks that the mdat reader turns Java-serialized measurement files into a MeasurementDocument,
 * and that damaged, foreign or oversized input ends in a fixed code and message. Most streams
 * start as fixture bytes that are patched at computed offsets; the rest are built token by token
 * behind a valid header. Parse gathers the return value, result and document of one run into an
 * Outcome, which the expectations then inspect. In these cases code 1 stands for an unreadable
 * file, 2 for a wrong header, 3 for malformed content, 4 for no usable measurement and 5 for an
 * exceeded limit or unsupported feature.
 */
#include "measurement/mdat_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/files.h"

namespace velmox::measurement {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened yields an empty vector and no failure here, so a wrong fixture name
// first shows up in the caller's expectations.
Bytes Fixture(const std::string& name) {
  std::ifstream in(std::string(VELMOX_MEASUREMENT_TEST_DATA) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A miss records a test failure but does not stop the test: the function returns bytes.size(), so
// the caller goes on with an offset past the data. Only the first match counts, so a pattern must
// be specific enough to hit the intended place.
std::size_t Find(const Bytes& bytes, const Bytes& pattern, std::size_t from = 0) {
  const auto it = std::search(bytes.begin() + from, bytes.end(), pattern.begin(), pattern.end());
  if (it == bytes.end()) ADD_FAILURE() << "pattern not in fixture";
  return static_cast<std::size_t>(it - bytes.begin());
}

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Java streams are big-endian, so the highest byte goes first, whatever the host's order: 10000 in
// 4 bytes becomes 00 00 27 10. The bytes are overwritten in place, so the vector must already
// reach at + size.
void PutBig(Bytes& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i)
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
}

// The new bytes may be longer or shorter than the old ones, in which case everything behind them
// moves and offsets taken earlier no longer hold.
void Replace(Bytes& bytes, std::size_t at, std::size_t length, const Bytes& with) {
  bytes.erase(bytes.begin() + at, bytes.begin() + at + length);
  bytes.insert(bytes.begin() + at, with.begin(), with.end());
}

// Offsets in front.mdat: the measurement's values follow the end of its
// class descriptor ("xp"), in Java's order: dataLength, endFreq, freqStep,
// isLogSpaced, sampleRate, sourceFileDate, startFreq; then rawValues (null),
// shortDesc and the splValues array.
struct Front {
  // Must stay declared before data, whose initializer searches these bytes; members are
  // initialized in declaration order.
  Bytes bytes = Fixture("front.mdat");
  // Computed once, at the first 78 70 pair: the end of the class annotations, then a null
  // super-class. The field offsets derived from it stay right only while nothing in front of it
  // changes length.
  std::size_t data = Find(bytes, {0x78, 0x70}) + 2;
  std::size_t dataLength() const { return data; }
  std::size_t endFreq() const { return data + 4; }
  std::size_t freqStep() const { return data + 12; }
  std::size_t isLogSpaced() const { return data + 20; }
  // Sum of the field sizes before it: 4 (int) + 8 + 8 (doubles) + 1 (boolean) + 4 (int) + 8 (long)
  // = 33. The double itself takes 8 more, which puts rawValues at 41.
  std::size_t startFreq() const { return data + 33; }
  std::size_t rawValues() const { return data + 41; }
  // Searched anew on each call, so it stays right after an edit that moved the array. The pattern
  // is an array token, a new class descriptor and the two-letter class name [F.
  std::size_t arrayDesc() const { return Find(bytes, {0x75, 0x72, 0x00, 0x02, '[', 'F'}); }
  // The float array closes the file: a 4-byte count and three 4-byte floats make 16 bytes. This
  // holds only while the array still has three elements and nothing has been appended.
  std::size_t arrayCount() const { return bytes.size() - 16; }
};

struct Outcome {
  bool ok;
  MdatParseResult result;
  MeasurementDocument document;
};

Outcome Parse(const Bytes& bytes) {
  Outcome o;
  o.ok = ParseMdatBytes(bytes, &o.document, &o.result);
  return o;
}

Outcome ParseFixture(const std::string& name) {
  return Parse(Fixture(name));
}

TEST(MdatReader, ReadsTheReferenceMeasurement) {
  const auto o = ParseFixture("front.mdat");
  ASSERT_TRUE(o.ok) << o.result.message;
  EXPECT_EQ(o.result.code, 0);
  EXPECT_EQ(o.result.message, "");
  EXPECT_EQ(o.document.title, "REW Measurement Data File V2");
  ASSERT_EQ(o.document.records.size(), 1u);
  const MeasurementRecord& r = o.document.records[0];
  EXPECT_EQ(r.name, "Front");
  EXPECT_EQ(r.date, 1700000000000);
  EXPECT_EQ(r.sampleRate, 48000);
  EXPECT_TRUE(r.logSpaced);
  ASSERT_EQ(r.points.size(), 3u);
  EXPECT_DOUBLE_EQ(r.points[0].frequency, 20.0);
  // Logarithmic spacing puts the middle of three points at the geometric mean of the ends: sqrt(20
  // * 20000) = 632.456, not at 10010.
  EXPECT_NEAR(r.points[1].frequency, 632.456, 1e-3);
  EXPECT_NEAR(r.points[2].frequency, 20000.0, 1e-9);
  EXPECT_EQ(r.points[1].value, 81.0);
}

TEST(MdatReader, ReadsAListOfMeasurementsWithNotes) {
  const auto o = ParseFixture("cabin_two.mdat");
  ASSERT_TRUE(o.ok) << o.result.message;
  EXPECT_EQ(o.document.notes, "Notes: driver seat, doors closed");
  ASSERT_EQ(o.document.records.size(), 2u);
  const auto& left = o.document.records[0];
  EXPECT_EQ(left.name, "Left front");
  EXPECT_EQ(left.points.size(), 1024u);
  EXPECT_EQ(left.notes, "<html><body>Left front at the driver's ear</body></html>");
  // The second has an empty SPL array, raw values, linear spacing, no name.
  const auto& right = o.document.records[1];
  // The made-up name uses the record's position in the file, counted from 1 and including named
  // records, so the second record is number 2 although it is the first without a name.
  EXPECT_EQ(right.name, "Measurement 2");
  EXPECT_FALSE(right.logSpaced);
  EXPECT_EQ(right.date, 1700000123456);
  ASSERT_EQ(right.points.size(), 512u);
  EXPECT_DOUBLE_EQ(right.points[1].frequency, 93.75);
  // On a linear axis each point lies one step of 46.875 Hz above the last, so index i is at 46.875
  // * (i + 1); index 511 gives 24000 Hz.
  EXPECT_DOUBLE_EQ(right.points[511].frequency, 46.875 * 512);
  EXPECT_EQ(right.notes, "<html><body>Right front</body></html>");
}

TEST(MdatReader, ReadsEveryKindOfItemTheJdkWrites) {
  // Enums, a class, a long string, every primitive array, an object array,
  // a list that holds itself and a stream reset.
  const auto assorted = ParseFixture("assorted.mdat");
  ASSERT_TRUE(assorted.ok) << assorted.result.message;
  ASSERT_EQ(assorted.document.records.size(), 1u);
  EXPECT_EQ(assorted.document.records[0].name, "Assorted");

  const auto boxed = ParseFixture("boxed.mdat");
  ASSERT_TRUE(boxed.ok) << boxed.result.message;
  EXPECT_EQ(boxed.document.records[0].sampleRate, 44100);
  EXPECT_NEAR(boxed.document.records[0].points[1].frequency, 200.0, 1e-9);

  const auto custom = ParseFixture("custom_data.mdat");
  ASSERT_TRUE(custom.ok) << custom.result.message;
  EXPECT_DOUBLE_EQ(custom.document.records[0].points[1].frequency, 60.0);

  const auto unnamed = ParseFixture("unnamed.mdat");
  ASSERT_TRUE(unnamed.ok) << unnamed.result.message;
  ASSERT_EQ(unnamed.document.records.size(), 2u);
  EXPECT_EQ(unnamed.document.records[0].name, "Measurement 1");
  EXPECT_EQ(unnamed.document.records[1].name, "Measurement 2");
}

TEST(MdatReader, RefusesDamagedAndForeignStreams) {
  struct Case {
    const char* name;
    std::function<void(Front&)> mutate;
    std::int32_t code;
    const char* message;
  };
  // The double's bit pattern is taken as an integer so that PutBig can store it in stream order,
  // including NaN.
  const auto setDouble = [](Front& f, std::size_t at, double v) {
    PutBig(f.bytes, at, std::bit_cast<std::uint64_t>(v), 8);
  };
  // Several cases count from the text MeasData inside roomeqwizard.MeasData. Going back 16 bytes
  // (13 of package prefix, 2 of length, 1 of token) reaches the descriptor token. Going forward 16
  // (8 letters, 8 bytes of serial version) reaches the flags, and 17 the field count.
  const Case cases[] = {
      {"wrong magic", [](Front& f) { f.bytes[1] = 0xEE; }, 2, "not a Java serialization stream"},
      {"version 4", [](Front& f) { f.bytes[3] = 4; }, 2, "not a Java serialization stream"},
      {"three bytes", [](Front& f) { f.bytes.resize(3); }, 3, "truncated unsigned short"},
      {"one byte", [](Front& f) { f.bytes.resize(1); }, 3, "unexpected end of file"},
      {"header with a trailing blank",
       [](Front& f) {
         // The header string takes 31 bytes from offset 4: a token, a 2-byte length and 28
         // characters. Only token and length are put back, the length now 0x1D = 29, so that the
         // longer text can follow at offset 7. The stream stays well formed and only the text
         // differs.
         Replace(f.bytes, 4, 31, {0x74, 0x00, 0x1D});
         const Bytes header = Text("REW Measurement Data File V2 ");
         f.bytes.insert(f.bytes.begin() + 7, header.begin(), header.end());
       },
       2, "missing REW Measurement Data File V2 header"},
      {"another class name", [](Front& f) { f.bytes[Find(f.bytes, Text("MeasData")) + 7] = '2'; },
       4, "no roomeqwizard.MeasData object found"},
      {"dataLength 0", [](Front& f) { PutBig(f.bytes, f.dataLength(), 0, 4); }, 3,
       "measurement dataLength does not match response length"},
      {"dataLength 4", [](Front& f) { PutBig(f.bytes, f.dataLength(), 4, 4); }, 3,
       "measurement dataLength does not match response length"},
      {"start above end", [&](Front& f) { setDouble(f, f.startFreq(), 30000.0); }, 3,
       "measurement frequency metadata is invalid"},
      {"NaN end", [&](Front& f) { setDouble(f, f.endFreq(), std::nan("")); }, 3,
       "measurement frequency metadata is invalid"},
      {"linear with step 0", [](Front& f) { f.bytes[f.isLogSpaced()] = 0; }, 3,
       "measurement frequency axis is not increasing"},
      {"two NaN values of three",
       [](Front& f) {
         // 0x7FC00000 is a float NaN. With the last two of three values gone one point remains,
         // and a measurement needs two.
         PutBig(f.bytes, f.bytes.size() - 8, 0x7FC00000, 4);
         PutBig(f.bytes, f.bytes.size() - 4, 0x7FC00000, 4);
       },
       4, "measurement contains fewer than two valid points"},
      {"values as doubles",
       [](Front& f) {
         // Offset 5 is the F in the array's class name [F. The 12 bytes of three floats then have
         // to become one 8-byte double, hence the count of 1 and the 4 bytes cut off, so the
         // stream still parses and only the element type is wrong.
         f.bytes[f.arrayDesc() + 5] = 'D';
         PutBig(f.bytes, f.arrayCount(), 1, 4);
         f.bytes.resize(f.bytes.size() - 4);
       },
       3, "measurement has no splValues or rawValues"},
      {"reference never assigned",
       [](Front& f) {
         // A reference token with handle 0x7E1234. Handles are given out in order from 0x7E0000,
         // and this short stream never gets that far.
         Replace(f.bytes, f.rawValues(), 1, {0x71, 0x00, 0x7E, 0x12, 0x34});
       },
       3, "invalid Java serialization reference"},
      {"field type is null",
       [](Front& f) {
         // An object or array field must name its type with a string. Here the 5-byte string for
         // [F becomes a null token.
         Replace(f.bytes, Find(f.bytes, {0x74, 0x00, 0x02, '[', 'F'}), 5, {0x70});
       },
       3, "invalid object field type descriptor"},
      {"4097 fields",
       [](Front& f) { PutBig(f.bytes, Find(f.bytes, Text("MeasData")) + 17, 4097, 2); }, 5,
       "too many fields in class descriptor"},
      {"20,000,001 elements", [](Front& f) { PutBig(f.bytes, f.arrayCount(), 20000001, 4); }, 5,
       "Java array is too large"},
      {"exception token", [](Front& f) { f.bytes.push_back(0x7B); }, 3,
       "serialized exception in mdat stream"},
      {"descriptor token at top level", [](Front& f) { f.bytes.push_back(0x72); }, 3,
       "unknown Java serialization token"},
      {"end of block data at top level", [](Front& f) { f.bytes.push_back(0x78); }, 3,
       "unexpected TC_ENDBLOCKDATA"},
      {"proxy descriptor", [](Front& f) { f.bytes[Find(f.bytes, Text("MeasData")) - 16] = 0x7D; },
       5, "proxy class descriptors are unsupported"},
      {"bad descriptor token",
       [](Front& f) { f.bytes[Find(f.bytes, Text("MeasData")) - 16] = 0x74; }, 3,
       "unexpected class descriptor token"},
      {"primitive type X", [](Front& f) { f.bytes[Find(f.bytes, Text("dataLength")) - 3] = 'X'; },
       5, "unsupported primitive field type"},
      {"own super-class",
       [](Front& f) {
         // The byte before data is the null super-class. Handle 0x7E0000 is the header string and
         // 0x7E0001 the MeasData descriptor, so the descriptor now names itself as its parent;
         // following that chain would not end.
         Replace(f.bytes, f.data - 1, 1, {0x71, 0x00, 0x7E, 0x00, 0x01});
       },
       3, "invalid class descriptor reference"},
      {"long string past the end",
       [](Front& f) {
         // The 8-byte length says 4096 while a single character follows.
         const Bytes item = {0x7C, 0, 0, 0, 0, 0, 0, 0x10, 0, 'a'};
         f.bytes.insert(f.bytes.end(), item.begin(), item.end());
       },
       3, "long string exceeds file size"},
      {"long string over 32 bits",
       [](Front& f) {
         // The length is 2^32, whose low 32 bits are zero. A reader that cut it to 32 bits would
         // see an empty string and accept it.
         const Bytes item = {0x7C, 0, 0, 0, 1, 0, 0, 0, 0, 'a'};
         f.bytes.insert(f.bytes.end(), item.begin(), item.end());
       },
       3, "long string exceeds file size"},
      {"custom data without its end",
       [](Front& f) { f.bytes[Find(f.bytes, Text("MeasData")) + 16] = 0x03; }, 3,
       "missing TC_ENDBLOCKDATA"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh copy of the fixture, so one mutation cannot affect the next.
    Front front;
    c.mutate(front);
    const auto o = Parse(front.bytes);
    EXPECT_FALSE(o.ok) << c.name;
    EXPECT_EQ(o.result.code, c.code) << c.name;
    EXPECT_EQ(o.result.message, c.message) << c.name;
  }
}

TEST(MdatReader, AcceptsWhatTheGrammarAllowsAroundTheMeasurement) {
  struct Case {
    const char* name;
    Bytes appended;
  };
  // All of these come after a complete measurement, which must survive them. The first block
  // claims 0x7FFFFFFF bytes with none present and is still tolerated. The reset drops all handles,
  // so the string x takes 0x7E0000 again and the reference after it resolves.
  const Case cases[] = {
      {"long block data past the end", {0x7A, 0x7F, 0xFF, 0xFF, 0xFF}},
      {"block data", {0x77, 0x02, 0xAA, 0xBB}},
      {"reset, a string and a reference to it",
       {0x79, 0x74, 0x00, 0x01, 'x', 0x71, 0x00, 0x7E, 0x00, 0x00}},
      {"null", {0x70}},
  };
  for (const auto& c : cases) {
    Front front;
    front.bytes.insert(front.bytes.end(), c.appended.begin(), c.appended.end());
    const auto o = Parse(front.bytes);
    EXPECT_TRUE(o.ok) << c.name << ": " << o.result.message;
    EXPECT_EQ(o.document.records.size(), 1u) << c.name;
  }
}

TEST(MdatReader, RejectsTheWholeFileWhenOneMeasurementIsBad) {
  const auto o = ParseFixture("second_invalid.mdat");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.result.code, 3);
  EXPECT_EQ(o.result.message, "measurement frequency metadata is invalid");

  const auto sub = ParseFixture("subclass.mdat");
  // Code 4 is also what a stream without any MeasData object gives, so the class name has to match
  // exactly and inheritance is not followed.
  EXPECT_EQ(sub.result.code, 4) << "an object of a subclass is no measurement";
}

TEST(MdatReader, EveryTruncationFailsCleanly) {
  const Bytes whole = Fixture("cabin_two.mdat");
  // Cuts at every length from one byte up to one short of the whole, so each kind of item in the
  // file is broken off at each of its bytes. ASSERT stops at the first bad prefix instead of
  // reporting thousands.
  for (std::size_t size = 1; size < whole.size(); ++size) {
    const Bytes part(whole.begin(), whole.begin() + size);
    const auto o = Parse(part);
    ASSERT_FALSE(o.ok) << "prefix of " << size << " bytes";
    ASSERT_NE(o.result.code, 0);
    ASSERT_FALSE(o.result.message.empty());
  }
}

Bytes StreamWithHeader() {
  // Magic AC ED, version 5, then a string token with length 0x1C = 28, the size of the header
  // text. This string takes handle 0x7E0000, so the next item that gets a handle is 0x7E0001.
  Bytes b = {0xAC, 0xED, 0x00, 0x05, 0x74, 0x00, 0x1C};
  const Bytes header = Text("REW Measurement Data File V2");
  b.insert(b.end(), header.begin(), header.end());
  return b;
}

TEST(MdatReader, HostileStreamsAreBounded) {
  // 10,000 object arrays, each the only element of the one before.
  Bytes deep = StreamWithHeader();
  // Spells out the class descriptor once: a 19-letter name, 8 bytes of serial version, flags, no
  // fields, end marker and null super-class, then a count of 1. It becomes handle 0x7E0001, which
  // lets each nested array below refer to it in 10 bytes.
  const Bytes arrayDesc = [] {
    Bytes d = {0x75, 0x72, 0x00, 0x13};
    const Bytes name = Text("[Ljava.lang.Object;");
    d.insert(d.end(), name.begin(), name.end());
    d.insert(d.end(), {0x90, 0xCE, 0x58, 0x9F, 0x10, 0x73, 0x29, 0x6C, 0x02, 0x00, 0x00, 0x78, 0x70,
                       0x00, 0x00, 0x00, 0x01});
    return d;
  }();
  deep.insert(deep.end(), arrayDesc.begin(), arrayDesc.end());
  for (int i = 0; i < 10000; ++i) {
    deep.insert(deep.end(), {0x75, 0x71, 0x00, 0x7E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01});
  }
  // A null fills the innermost array, so the stream is complete and depth is the only reason to
  // refuse it.
  deep.push_back(0x70);
  auto o = Parse(deep);
  EXPECT_EQ(o.result.code, 5);
  EXPECT_EQ(o.result.message, "Java object nesting is too deep");

  // Arrays whose counts promise far more than the file holds.
  struct Case {
    const char* type;
    std::uint32_t count;
    const char* message;
  };
  // 20,000,000 elements is the largest count the reader takes, since one more gives code 5. These
  // cases therefore pass the limit and must fail on the missing data instead.
  const Case cases[] = {{"[D", 20000000, "truncated unsigned long"},
                        {"[F", 20000000, "truncated unsigned int"},
                        {"[B", 20000000, "truncated byte sequence"},
                        {"[Ljava.lang.Object;", 20000000, "unexpected end of file"}};
  for (const auto& c : cases) {
    Bytes b = StreamWithHeader();
    b.insert(b.end(), {0x75, 0x72, 0x00, static_cast<std::uint8_t>(std::strlen(c.type))});
    const Bytes name = Text(c.type);
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1, 0x02, 0x00, 0x00, 0x78, 0x70});
    b.insert(b.end(), {0x01, 0x31, 0x2D, 0x00});  // 20,000,000
    // For the primitive types these 40 bytes are element data: 5 doubles, 10 floats or 40 bytes.
    // For the object array each is a null element. All run out long before the promised count.
    b.insert(b.end(), 40, 0x70);
    o = Parse(b);
    EXPECT_EQ(o.result.code, 3) << c.type;
    EXPECT_EQ(o.result.message, c.message) << c.type;
  }
}

TEST(MdatReader, SharedArraysAndStringsCannotGrowPastTheFilesBudget) {
  // front.mdat with a 10,000-float response, then 1,000 more measurement
  // objects that all refer to that one array (and to its name): 98 KB that
  // would ask for 160 MB of points.
  Front f;
  constexpr std::uint32_t kPoints = 10000;
  PutBig(f.bytes, f.dataLength(), kPoints, 4);
  const std::size_t count = f.arrayCount();
  // Drops the old count and its three floats. The next insert makes room for the new 4-byte count
  // and 10,000 floats of 0x42424242, about 48.6, all finite and so valid points.
  f.bytes.resize(count);
  f.bytes.insert(f.bytes.end(), 4 * kPoints + 4, 0x42);
  PutBig(f.bytes, count, kPoints, 4);
  // The 41 bytes of primitive field values, repeated in each extra object so that its metadata
  // matches the shared array's length.
  const Bytes fields(f.bytes.begin() + static_cast<std::ptrdiff_t>(f.dataLength()),
                     f.bytes.begin() + static_cast<std::ptrdiff_t>(f.rawValues()));
  Bytes shared = f.bytes;
  for (int i = 0; i < 1000; ++i) {
    // One object takes 58 bytes: 6 for the object token and class reference, 41 of fields and 11
    // for a null and two references. Yet each expands to 10,000 points, so the input size says
    // little about the memory needed.
    shared.insert(shared.end(), {0x73, 0x71, 0x00, 0x7E, 0x00, 0x01});  // a MeasData object
    shared.insert(shared.end(), fields.begin(), fields.end());
    shared.insert(shared.end(), {0x70, 0x71, 0x00, 0x7E, 0x00, 0x05,  // no rawValues, "Front"
                                 0x71, 0x00, 0x7E, 0x00, 0x07});      // the shared array
  }
  auto o = Parse(shared);
  EXPECT_EQ(o.result.code, 5);
  EXPECT_EQ(o.result.message, kMdatOutOfMemory);
  // The same measurement written once, and a few sharing it, read well.
  o = Parse(f.bytes);
  ASSERT_TRUE(o.ok) << o.result.message;
  EXPECT_EQ(o.document.records.front().points.size(), kPoints);
  // Two extra objects of 58 bytes each, so three records with the original. Sharing as such is
  // allowed; only the total is limited.
  Bytes few(shared.begin(), shared.begin() + static_cast<std::ptrdiff_t>(f.bytes.size() + 2 * 58));
  o = Parse(few);
  ASSERT_TRUE(o.ok) << o.result.message;
  EXPECT_EQ(o.document.records.size(), 3u);

  // A class descriptor whose 4,096 object fields all name one 60,000-byte
  // type string: 100 KB that would copy 245 MB.
  Bytes types = StreamWithHeader();
  types.insert(types.end(), {0x74, 0xEA, 0x60});  // the type string, handle 0x7E0001
  types.insert(types.end(), 60000, 'L');
  // A class X with 0x1000 = 4096 fields, the highest count the reader accepts, so the refusal has
  // to come from the memory budget and not from the field limit.
  types.insert(types.end(),
               {0x73, 0x72, 0x00, 0x01, 'X', 0, 0, 0, 0, 0, 0, 0, 1, 0x02, 0x10, 0x00});
  for (int i = 0; i < 4096; ++i) {
    types.insert(types.end(),
                 {'L', 0x00, 0x02, static_cast<std::uint8_t>('a' + i % 26),
                  static_cast<std::uint8_t>('a' + i / 26 % 26), 0x71, 0x00, 0x7E, 0x00, 0x01});
  }
  types.insert(types.end(), {0x78, 0x70});
  types.insert(types.end(), 4096, 0x70);
  o = Parse(types);
  EXPECT_EQ(o.result.code, 5);
  EXPECT_EQ(o.result.message, kMdatOutOfMemory);
}

TEST(MdatReader, FileReadingRefusesEmptyHugeAndSpecialFiles) {
  auto dir = platform::TempDir::Create("mdat-test");
  ASSERT_TRUE(dir);
  MeasurementDocument document;
  MdatParseResult result;

  const auto empty = dir->path() / "empty.mdat";
  std::ofstream(empty).close();
  EXPECT_FALSE(ParseMdatFile(empty, &document, &result));
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.message, "mdat file is empty or too large");

  const auto huge = dir->path() / "huge.mdat";
  std::ofstream(huge).close();
  // Sets the length to one byte over 512 MiB without writing that much data.
  ASSERT_EQ(::truncate(huge.c_str(), 536870913), 0);
  EXPECT_FALSE(ParseMdatFile(huge, &document, &result));
  EXPECT_EQ(result.message, "mdat file is empty or too large");

  EXPECT_FALSE(ParseMdatFile(dir->path() / "missing.mdat", &document, &result));
  EXPECT_EQ(result.message, "cannot open mdat file");
  const auto fifo = dir->path() / "pipe.mdat";
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a reader
  // that did this would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ParseMdatFile(fifo, &document, &result)) << "a pipe never blocks the reader";
  EXPECT_EQ(result.code, 1);

  // The document is required, while the result pointer may be null, as the successful call below
  // shows.
  EXPECT_FALSE(ParseMdatFile(empty, nullptr, &result));
  EXPECT_EQ(result.code, 3);
  EXPECT_EQ(result.message, "null parser output");

  ASSERT_TRUE(
      ParseMdatFile(std::string(VELMOX_MEASUREMENT_TEST_DATA) + "/front.mdat", &document, nullptr));
  EXPECT_EQ(document.records.size(), 1u);
}

TEST(MdatReader, OutOfRangeNumbersDoNotBecomeIntegers) {
  JavaValue huge{JavaValueKind::kDouble, 1e300};
  std::int64_t out = 7;
  EXPECT_FALSE(JavaValueToInt64(&huge, &out));
  // A refused conversion leaves the output as it was. A fraction, in contrast, is accepted and cut
  // toward zero: -2.9 gives -2, not -3.
  EXPECT_EQ(out, 7);
  JavaValue nan{JavaValueKind::kDouble, std::nan("")};
  EXPECT_FALSE(JavaValueToInt64(&nan, &out));
  JavaValue fraction{JavaValueKind::kDouble, -2.9};
  ASSERT_TRUE(JavaValueToInt64(&fraction, &out));
  EXPECT_EQ(out, -2);

  // A boxed value whose "value" field is the box itself ends, unconverted.
  JavaValue self{JavaValueKind::kObject, JavaObject{"java.lang.Double", {}}};
  // Fields hold pointers to values, so the loop can only be closed once self has an address.
  // Unwrapping without a limit would never return.
  std::get<JavaObject>(self.payload).fields["value"] = &self;
  double d = 0.0;
  EXPECT_FALSE(JavaValueToDouble(&self, &d));
  bool b = false;
  EXPECT_FALSE(JavaValueToBool(&self, &b));
}

TEST(MeasurementRecords, CopiesOwnTheirPointsAndDefaultsHold) {
  MeasurementRecord record;
  EXPECT_EQ(record.sampleRate, 48000);
  EXPECT_EQ(record.date, 0);
  EXPECT_FALSE(record.logSpaced);
  record.points = {{20.0, 80.0}, {40.0, 81.0}};
  MeasurementRecord copy = record;
  // The points of a copy must be its own, so changing them leaves the original at 80.
  copy.points[0].value = 60.0;
  EXPECT_EQ(record.points[0].value, 80.0);
  MeasurementDocument document;
  document.records.push_back(record);
  MeasurementDocument other;
  other = document;
  other.records[0].points.clear();
  EXPECT_EQ(document.records[0].points.size(), 2u);
}

}  // namespace
}  // namespace velmox::measurement
