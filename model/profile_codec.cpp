// Scene and whole-device files: cJSON writing and reading of Profiles,
// scratch-read-check-commit loads and atomic saves.
#include "model/profile_codec.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "model/a2b_source.h"
#include "model/base64.h"
#include "model/model_config.h"
#include "model/model_log.h"
#include "model/profile.h"
#include "model/shell_services.h"
#include "model/unread_members.h"
#include "platform/files.h"
#include "platform/text.h"

namespace velmox::model {
namespace fs = std::filesystem;

namespace {

// cJSON_Delete frees an item with all its children, so this deleter is for the root of a tree. An
// item added to an array or object belongs to its parent and must not get an owner of its own.
struct JsonDeleter {
  void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// The printed text comes from cJSON's own allocator and has to go back through cJSON_free, not
// delete.
struct PrintedDeleter {
  void operator()(char* text) const { cJSON_free(text); }
};

// Highest output type code.
constexpr int kMaxOutputType = 32;

// The current model's counts, as the files use them.
struct Counts {
  int out;   // output channels
  int in;    // input channels per source (phase and delay rows)
  int rows;  // mixer input rows
};

// False when the model's counts do not fit the Profile's capacities; no file
// is read or written for such a model.
bool ModelCounts(Counts& counts) {
  const ModelConfig& m = CurrentModel();
  counts.out = m.mOUT_CHANNEL_NUMBER;
  counts.in = m.mMAX_INPUT_CHANNEL_NUMBER;
  counts.rows = m.mMIXER_MAX_INPUT_CH + m.mSPLIT_CROSS_SOURCE_MIX_CH;
  // The output limit is 32, not the 34 of kMaxOutChannels, because outputs_bk, linkOutputs,
  // showOutChEqualizer and the outEq rows have 32 entries. The counts are filled in even when the
  // result is false, so callers must test it before using them.
  return counts.out > 0 && counts.out <= kMaxEqChannels && counts.in >= 0 &&
         counts.in <= kMaxInputRows && counts.rows >= 0 && counts.rows <= kMaxInputRows;
}

// Writing, reading and checking of the csmVice tables all ask this one question, so the three stay
// in step for a given model.
bool HasCrossSourceMix() {
  const ModelConfig& m = CurrentModel();
  return m.mENABLE_CROSS_SOURCE_MIX || m.mMXIER_CMD_FORMAT_CS47048;
}

// ---- writing --------------------------------------------------------------

// A JSON number for `value`. JSON has no NaN or infinity (cJSON would print
// null, which no reader takes back), so those are written as 0 and as the
// largest float of their sign, and the substitution is logged.
cJSON* FileNumber(const char* name, double value) {
  // This test has to come before the item is created, since it is the last point where the value's
  // member name is known for the log.
  if (!std::isfinite(value)) {
    const double written = std::isnan(value) ? 0.0
                           : value > 0.0     ? std::numeric_limits<float>::max()
                                             : -std::numeric_limits<float>::max();
    ModelLog("save profile file: %s is %s, written as %.9g\n", name,
             std::isnan(value) ? "not a number" : "infinite", written);
    value = written;
  }
  return cJSON_CreateNumber(value);
}

// The object takes ownership of the new item and keeps its own copy of the name.
void AddNumber(cJSON* object, const char* name, double value) {
  cJSON_AddItemToObject(object, name, FileNumber(name, value));
}

// Each value passes through double, which holds any 32-bit integer or float exactly, so the
// conversion itself loses nothing.
template <class T>
cJSON* NumberArray(const char* name, const T* values, int count) {
  cJSON* array = cJSON_CreateArray();
  for (int i = 0; i < count; ++i) {
    cJSON_AddItemToArray(array, FileNumber(name, static_cast<double>(values[i])));
  }
  return array;
}

// An array of kSourceCount rows of `count` numbers.
template <class Row>
cJSON* SourceTable(const char* name, const Row* rows, int count) {
  cJSON* array = cJSON_CreateArray();
  for (int s = 0; s < kSourceCount; ++s) {
    // Only the first `count` columns of a row are written. The rows in a Profile are 34 wide, and
    // the reader expects the model's count, not the capacity.
    cJSON_AddItemToArray(array, NumberArray(name, rows[s], count));
  }
  return array;
}

// The four names must match those in ReadFilter, which refuses a filter if one is absent.
cJSON* FilterObject(const PassFilter& f) {
  cJSON* o = cJSON_CreateObject();
  AddNumber(o, "fs", f.fs);
  AddNumber(o, "type", f.type);
  AddNumber(o, "slope", f.slope);
  AddNumber(o, "bypass", f.bypass);
  return o;
}

// Builds one entry of "channels", the counterpart of ReadChannel. Null `bands` marks a channel
// without an EQ row; it is written with eqSize 0 and an empty eqArray.
cJSON* ChannelObject(const ChannelSettings& ch, const EqBand* bands) {
  // A channel holds at most kMaxEqBands bands; the count written is the
  // number of band objects that follow, so the file always reads back.
  const int size = bands ? std::clamp(ch.eqSize, 0, kMaxEqBands) : 0;
  if (size != ch.eqSize) {
    ModelLog("save profile file: eqSize %d written as %d\n", static_cast<int>(ch.eqSize), size);
  }
  cJSON* o = cJSON_CreateObject();
  AddNumber(o, "eqSize", size);
  AddNumber(o, "gain", ch.gain);
  AddNumber(o, "mute", ch.mute);
  AddNumber(o, "delay", ch.delay);
  AddNumber(o, "solo", ch.solo);
  AddNumber(o, "phase", ch.phase);
  AddNumber(o, "bypass", ch.bypass);
  cJSON* crossover = cJSON_CreateObject();
  AddNumber(crossover, "bpType", ch.crossover.bpType);
  cJSON_AddItemToObject(crossover, "hp", FilterObject(ch.crossover.hp));
  cJSON_AddItemToObject(crossover, "lp", FilterObject(ch.crossover.lp));
  cJSON_AddItemToObject(o, "crossover", crossover);
  // Exactly `size` bands go in, the number already written as eqSize; ReadChannel refuses a
  // channel where the two differ.
  cJSON* eq = cJSON_CreateArray();
  for (int b = 0; b < size; ++b) {
    cJSON* band = cJSON_CreateObject();
    AddNumber(band, "freq", bands[b].freq);
    AddNumber(band, "eqFactor", bands[b].q);
    AddNumber(band, "eqGain", bands[b].gain);
    AddNumber(band, "enable", bands[b].enable);
    AddNumber(band, "type", bands[b].type);
    cJSON_AddItemToArray(eq, band);
  }
  cJSON_AddItemToObject(o, "eqArray", eq);
  return o;
}

// "model_name": the model name as UTF-8 in a buffer of 128 bytes with its
// terminator; empty when it does not fit.
std::string ModelNameUtf8() {
  const ModelConfig& m = CurrentModel();
  // The bound matters when the name fills its array and leaves no room for a terminator.
  std::size_t n = 0;
  while (n < std::size(m.mModelName) && m.mModelName[n] != u'\0') ++n;
  std::string utf8 = platform::Utf16ToUtf8(std::u16string_view(m.mModelName, n));
  // 127 bytes still fit beside the terminator, 128 do not. The loads compare the number in
  // "model", not this name, so an empty name does not keep a file from loading.
  if (utf8.size() >= 128) utf8.clear();
  return utf8;
}

// ---- reading --------------------------------------------------------------

const cJSON* Member(const cJSON* object, const char* name) {
  // A missing member comes back as null, and the cJSON_Is... tests answer false for null. Callers
  // therefore treat missing and wrongly typed members alike, with no null test of their own.
  return cJSON_GetObjectItemCaseSensitive(object, name);
}

// `out` is written only on success. cJSON's integer view drops a fraction and saturates at the int
// limits, so 2.7 reads as 2 and 3000000000 as 2147483647; powerOffDelay needs its own path for
// that reason.
bool GetInt(const cJSON* object, const char* name, std::int32_t& out) {
  const cJSON* item = Member(object, name);
  if (!cJSON_IsNumber(item)) return false;
  out = item->valueint;
  return true;
}

// A byte member stored as 1 when the number is not zero.
bool GetFlag(const cJSON* object, const char* name, std::uint8_t& out) {
  std::int32_t v = 0;
  if (!GetInt(object, name, v)) return false;
  out = v != 0 ? 1 : 0;
  return true;
}

// Keeps the low eight bits, so 257 is stored as 1. GetFlag differs in that it maps any non-zero
// number to 1.
bool GetByte(const cJSON* object, const char* name, std::uint8_t& out) {
  std::int32_t v = 0;
  if (!GetInt(object, name, v)) return false;
  out = static_cast<std::uint8_t>(v);
  return true;
}

// No range or finiteness test happens here; CheckProfileForFile does that for gain, delay and the
// band values once the whole body has been read.
bool GetFloat(const cJSON* object, const char* name, float& out) {
  const cJSON* item = Member(object, name);
  if (!cJSON_IsNumber(item)) return false;
  out = static_cast<float>(item->valuedouble);
  return true;
}

// An array of exactly `count` numbers into `out` (ints through cJSON's
// integer view, floats narrowed from double).
template <class T>
bool ReadNumbers(const cJSON* array, int count, T* out) {
  // The exact count is tested before the first store because `out` is a fixed array whose size
  // this function does not know.
  if (!cJSON_IsArray(array) || cJSON_GetArraySize(array) != count) return false;
  int i = 0;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, array) {
    // A wrong element stops the read with the earlier ones already stored, so on false `out` is
    // part new and part old. The loads allow for this by reading into a scratch Profile first.
    if (!cJSON_IsNumber(item)) return false;
    if constexpr (std::is_floating_point_v<T>) {
      out[i++] = static_cast<T>(item->valuedouble);
    } else {
      out[i++] = static_cast<T>(item->valueint);
    }
  }
  return true;
}

// A table of 9 or 10 source rows (`allow_nine`) or exactly 10, each row read
// by `read_row`(row item, source).
template <class F>
bool ReadSourceRows(const cJSON* table, bool allow_nine, F&& read_row) {
  // With nine rows, `read_row` is called for sources 0 to 8, and the row of source 9 (A2B) keeps
  // what the Profile held before. A false from `read_row` ends the walk at once.
  if (!cJSON_IsArray(table)) return false;
  const int n = cJSON_GetArraySize(table);
  if (n != kSourceCount && !(allow_nine && n == kSourceCount - 1)) return false;
  int s = 0;
  const cJSON* row = nullptr;
  cJSON_ArrayForEach(row, table) {
    if (!read_row(row, s++)) return false;
  }
  return true;
}

// The tests run left to right and stop at the first failure; fields read before it stay changed.
bool ReadFilter(const cJSON* object, PassFilter& f) {
  return cJSON_IsObject(object) && GetInt(object, "fs", f.fs) && GetInt(object, "type", f.type) &&
         GetInt(object, "slope", f.slope) && GetByte(object, "bypass", f.bypass);
}

// Fills one channel record and its row of outEq. Except for a band's "type", all members are
// required. On false the record may be half filled.
bool ReadChannel(const cJSON* object, ChannelSettings& ch, EqBand* bands) {
  if (!cJSON_IsObject(object)) return false;
  if (!GetInt(object, "eqSize", ch.eqSize)) return false;
  // The band array has room for kMaxEqBands bands; a larger count is refused
  // before any band is stored.
  if (ch.eqSize < 0 || ch.eqSize > kMaxEqBands) return false;
  if (!GetFloat(object, "gain", ch.gain) || !GetFlag(object, "mute", ch.mute) ||
      !GetFloat(object, "delay", ch.delay) || !GetInt(object, "solo", ch.solo) ||
      !GetFlag(object, "phase", ch.phase) || !GetFlag(object, "bypass", ch.bypass)) {
    return false;
  }
  const cJSON* crossover = Member(object, "crossover");
  if (!cJSON_IsObject(crossover) || !GetInt(crossover, "bpType", ch.crossover.bpType) ||
      !ReadFilter(Member(crossover, "hp"), ch.crossover.hp) ||
      !ReadFilter(Member(crossover, "lp"), ch.crossover.lp)) {
    return false;
  }
  const cJSON* eq = Member(object, "eqArray");
  // Since eqSize is already known to be 0..31, this equality also keeps `b` inside the band row in
  // the loop below.
  if (!cJSON_IsArray(eq) || cJSON_GetArraySize(eq) != ch.eqSize) return false;
  int b = 0;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, eq) {
    EqBand& band = bands[b++];
    if (!cJSON_IsObject(item) || !GetInt(item, "freq", band.freq) ||
        !GetFloat(item, "eqFactor", band.q) || !GetFloat(item, "eqGain", band.gain) ||
        !GetFlag(item, "enable", band.enable)) {
      return false;
    }
    // "type" is taken when present as a number; otherwise the band peaks.
    band.type = 0;
    // The default is set first and replaced only by a number, so a "type" of another kind is
    // treated like a missing one and does not fail the channel.
    if (cJSON_IsNumber(Member(item, "type"))) GetByte(item, "type", band.type);
  }
  return true;
}

// The cross-source members are optional: a missing or malformed table is
// skipped, keeping what was read before the fault. A value that cannot be a
// source (0..9, 10 = none) or an input row counts as malformed.
void ReadCrossSourceTable(const cJSON* body, const char* name, int rows,
                          std::int32_t (*table)[kMaxInputRows], int min, int max) {
  // Returns nothing, so a bad table cannot fail the load. `min` and `max` are inclusive.
  const cJSON* array = Member(body, name);
  if (!cJSON_IsArray(array) || cJSON_GetArraySize(array) != kSourceCount) return;
  int s = 0;
  const cJSON* row = nullptr;
  cJSON_ArrayForEach(row, array) {
    if (!cJSON_IsArray(row) || cJSON_GetArraySize(row) != rows) return;
    int r = 0;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, row) {
      // Values stored before the fault stay. With a maximum of 10, a first row of 4, 10, 11 stores
      // 4 and 10 and stops at 11; the rest of that row and all later rows keep what the Profile
      // had.
      if (!cJSON_IsNumber(item) || item->valueint < min || item->valueint > max) return;
      table[s][r++] = item->valueint;
    }
    ++s;
  }
}

bool IsFinite(double v) {
  return std::isfinite(v);
}

// ---- files ------------------------------------------------------------------

}  // namespace

// Returns the whole content, or nothing when the file cannot be opened, is not regular, exceeds
// `limit` or ends early. An empty regular file is a success with an empty string, which then fails
// as JSON in ParseFile.
std::optional<std::string> ReadWholeFile(const fs::path& path, std::size_t limit) {
  // Opened without blocking so that a named pipe or a device node cannot
  // hold the caller; only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Closes the descriptor on each return below, early or not.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st;
  // The type and size are asked of the open descriptor, not of the path, so they describe the file
  // that is read even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) {
    ModelLog("read profile file error! %s is not a regular file\n", path.c_str());
    return std::nullopt;
  }
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > limit) {
    ModelLog("read profile file error! %s holds %ju bytes, more than the %zu a file may hold\n",
             path.c_str(), size, limit);
    return std::nullopt;
  }
  // The size test above comes first so that an oversized file costs no memory. Bytes added to the
  // file after fstat are not read.
  std::string text(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  // read may deliver fewer bytes than asked for, so it is repeated from `done` until the buffer is
  // full.
  while (done < text.size()) {
    const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    // A signal that interrupts the call before any data arrives is no error; the same read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;  // error, or the file shrank: a short read
    done += static_cast<std::size_t>(n);
  }
  return text;
}

ProfileCodec::ProfileCodec(platform::HWND owner) : owner_(owner) {}

void ProfileCodec::ShowBox(const char* title, const char* text) const {
  ShowNotice(owner_, title, text);
}

// Writes the members that CheckModel and ReadMaster look for, and puts them in the outermost
// object. A whole-device file has one header, taken from the current Profile.
void ProfileCodec::WriteHeader(cJSON* object, const Profile& p) {
  const ModelConfig& m = CurrentModel();
  AddNumber(object, "model", m.mFwModelID);
  // cJSON_CreateString copies its text, so the temporary string may end with this statement.
  cJSON_AddItemToObject(object, "model_name", cJSON_CreateString(ModelNameUtf8().c_str()));
  AddNumber(object, "source", p.source);
  AddNumber(object, "mainVolume", p.mainVolume);
  AddNumber(object, "acc", p.acc);
  AddNumber(object, "subVolume", p.subVolume);
  AddNumber(object, "mainVolumeMute", p.mainVolumeMute);
}

// Adds the scene body to `object`, which is the root in a scene file and a nested object in a
// whole-device file. ReadProfileBody is its mirror: names, counts and model conditions have to
// change in both together, and a new name also belongs in kRootMembersRead.
void ProfileCodec::WriteProfileBody(cJSON* object, const Profile& p) {
  const ModelConfig& m = CurrentModel();
  Counts c{};
  if (!ModelCounts(c)) return;

  cJSON* channels = cJSON_CreateArray();
  // This count comes from the Profile, while the tables below use the model's c.out. The two must
  // be equal for the file to read back, as ReadProfileBody wants exactly c.out channels.
  const int channel_count = std::clamp(p.outChannelCount, 0, kMaxOutChannels);
  for (int ch = 0; ch < channel_count; ++ch) {
    // outEq has 32 rows; a channel beyond them passes null and is written without bands.
    const EqBand* bands = ch < kMaxEqChannels ? p.outEq[static_cast<std::size_t>(ch)] : nullptr;
    cJSON_AddItemToArray(channels, ChannelObject(p.outChannels[ch], bands));
  }
  cJSON_AddItemToObject(object, "channels", channels);
  cJSON_AddItemToObject(object, "inputs", SourceTable("inputs", p.inputs, c.out));
  // The nesting is source, then input row, then output, with c.rows rows of c.out numbers for each
  // source. The reader checks all three lengths.
  if (m.mENABLE_INPUT_MIXER) {
    cJSON* mix = cJSON_CreateArray();
    for (int s = 0; s < kSourceCount; ++s) {
      cJSON* rows = cJSON_CreateArray();
      for (int r = 0; r < c.rows; ++r) {
        cJSON_AddItemToArray(
            rows,
            NumberArray("inputMixVolume", p.inputMixVolume[static_cast<std::size_t>(s)][r], c.out));
      }
      cJSON_AddItemToArray(mix, rows);
    }
    cJSON_AddItemToObject(object, "inputMixVolume", mix);
  }
  cJSON_AddItemToObject(object, "inMixPhase", SourceTable("inMixPhase", p.inMixPhase, c.in));
  cJSON_AddItemToObject(object, "inputDelay", SourceTable("inputDelay", p.inputDelay, c.in));
  if (m.mA2B_INPUT_CHANNEL_NUMBER > 0) {
    cJSON_AddItemToObject(object, "a2bVehicleId", cJSON_CreateString(p.GetA2bVehicleId()));
    AddNumber(object, "a2bSystemType", p.a2bSystemType);
    AddNumber(object, "a2bSubtype", p.a2bSubtype);
    AddNumber(object, "a2bCtrlValid", p.a2bCtrlValid);
  }
  if (m.mSUPPORT_HI_LEVEL_16CH_SWITCH) AddNumber(object, "hiLevel16ChSwitch", p.hiLevel16ChSwitch);
  if (HasCrossSourceMix()) {
    cJSON_AddItemToObject(object, "csmViceSource",
                          SourceTable("csmViceSource", p.csmViceSource, c.rows));
    cJSON_AddItemToObject(object, "csmViceCh", SourceTable("csmViceCh", p.csmViceCh, c.rows));
    cJSON_AddItemToObject(object, "csmViceGain", SourceTable("csmViceGain", p.csmViceGain, c.rows));
  }
  cJSON_AddItemToObject(object, "outputs", NumberArray("outputs", p.outputs, c.out));
  cJSON_AddItemToObject(object, "outputs_bk", NumberArray("outputs_bk", p.outputs_bk, c.out));
  cJSON_AddItemToObject(object, "linkOutputs", NumberArray("linkOutputs", p.linkOutputs, c.out));
  // One entry for each pair of outputs: 8 outputs give 4. The limit of 32 outputs in ModelCounts
  // keeps this within the 16 entries.
  cJSON_AddItemToObject(object, "bridgeOutputs",
                        NumberArray("bridgeOutputs", p.bridgeOutputs, c.out / 2));
  cJSON_AddItemToObject(object, "showOutChEqualizer",
                        NumberArray("showOutChEqualizer", p.showOutChEqualizer, c.out));
  AddNumber(object, "currOutChannel", p.currOutChannel);
  AddNumber(object, "linkMode", p.linkMode);
  AddNumber(object, "lockMode", p.lockMode);
  if (m.mENABLE_NOISE_THRESHOLD) AddNumber(object, "inputThreshold", p.inputThreshold);
  if (m.mENABLE_POWEROFF_DELAY) AddNumber(object, "powerOffDelay", p.powerOffDelay);
}

// Reads the header members other than "model" and "model_name". A source outside 0..9 gets through
// here; CheckProfileForFile refuses it when called with `header` true.
bool ProfileCodec::ReadMaster(const cJSON* object, Profile& p) {
  // Read into a local first, so the Profile's mute changes only when all five members are good.
  // The other four are stored as they are read.
  std::uint8_t mute = 0;
  if (!GetInt(object, "mainVolume", p.mainVolume) || !GetInt(object, "source", p.source) ||
      !GetInt(object, "acc", p.acc) || !GetInt(object, "subVolume", p.subVolume) ||
      !GetFlag(object, "mainVolumeMute", mute)) {
    return false;
  }
  p.mainVolumeMute = mute;
  return true;
}

// Reads a body over the values `p` already holds, in steps that stop at the first failure.
// Optional members missing from the file mostly keep the old value, so the result depends on the
// starting record. After false, `p` is part old and part new and must be thrown away, which is why
// callers pass a scratch copy until a body has proved good.
bool ProfileCodec::ReadProfileBody(const cJSON* body, Profile& p) {
  const ModelConfig& m = CurrentModel();
  Counts c{};
  if (!cJSON_IsObject(body) || !ModelCounts(c)) return false;

  // Cleared first, so a file without this member gives 0 and not the setting of the record being
  // overwritten.
  p.hiLevel16ChSwitch = 0;
  if (!ReadSourceRows(Member(body, "inputs"), true, [&](const cJSON* row, int s) {
        return ReadNumbers(row, c.out, p.inputs[s]);
      })) {
    return false;
  }
  if (m.mENABLE_INPUT_MIXER &&
      !ReadSourceRows(Member(body, "inputMixVolume"), true, [&](const cJSON* rows, int s) {
        // Unlike the number of sources, the number of rows must match exactly. That also keeps `r`
        // within the second dimension of the matrix.
        if (!cJSON_IsArray(rows) || cJSON_GetArraySize(rows) != c.rows) return false;
        int r = 0;
        const cJSON* row = nullptr;
        cJSON_ArrayForEach(row, rows) {
          if (!ReadNumbers(row, c.out, p.inputMixVolume[static_cast<std::size_t>(s)][r++])) {
            return false;
          }
        }
        return true;
      })) {
    return false;
  }
  if (HasCrossSourceMix()) {
    ModelLog("Load csmViceXxx\n");
    ReadCrossSourceTable(body, "csmViceSource", c.rows, p.csmViceSource, 0, kNoCrossSource);
    ReadCrossSourceTable(body, "csmViceCh", c.rows, p.csmViceCh, 0, kMaxInputRows - 1);
    // The limits span the whole integer range, so for the gains only the shape of the table and
    // the kind of its items can stop the read.
    ReadCrossSourceTable(body, "csmViceGain", c.rows, p.csmViceGain,
                         std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max());
  }
  if (!ReadNumbers(Member(body, "outputs"), c.out, p.outputs) ||
      !ReadNumbers(Member(body, "outputs_bk"), c.out, p.outputs_bk) ||
      !ReadNumbers(Member(body, "linkOutputs"), c.out, p.linkOutputs) ||
      !ReadNumbers(Member(body, "bridgeOutputs"), c.out / 2, p.bridgeOutputs)) {
    return false;
  }
  // Read as full integers before being reduced to 0 or 1. Reading straight into the byte array
  // would keep just the low eight bits and turn 256 into 0.
  std::int32_t shown[kMaxEqChannels] = {};
  if (!ReadNumbers(Member(body, "showOutChEqualizer"), c.out, shown)) return false;
  for (int i = 0; i < c.out; ++i) p.showOutChEqualizer[i] = shown[i] != 0 ? 1 : 0;
  if (!GetInt(body, "currOutChannel", p.currOutChannel) || !GetFlag(body, "linkMode", p.linkMode) ||
      !GetFlag(body, "lockMode", p.lockMode)) {
    return false;
  }
  if (m.mENABLE_NOISE_THRESHOLD && !GetInt(body, "inputThreshold", p.inputThreshold)) return false;
  if (m.mENABLE_POWEROFF_DELAY) {
    // Unsigned 32 bits: read from the double, never through the int view,
    // so values above 2^31 - 1 come back as written.
    const cJSON* item = Member(body, "powerOffDelay");
    if (!cJSON_IsNumber(item)) return false;
    const double v = item->valuedouble;
    // Accepts whole numbers from 0 to 2^32 - 1. A value such as 1.5, -1 or 1e999, which parses as
    // infinity, is refused; the cast below is defined only for values in this range.
    if (!(v >= 0.0 && v <= 4294967295.0) || v != std::floor(v)) return false;
    p.powerOffDelay = static_cast<std::uint32_t>(v);
  }
  if (!ReadSourceRows(Member(body, "inMixPhase"), true, [&](const cJSON* row, int s) {
        return ReadNumbers(row, c.in, p.inMixPhase[s]);
      })) {
    return false;
  }
  // A file without "inputDelay" is accepted and the old delays stay. When the member is there it
  // must have all ten rows; nine are not enough, as they are for "inMixPhase".
  if (const cJSON* delays = Member(body, "inputDelay")) {
    if (!ReadSourceRows(delays, false, [&](const cJSON* row, int s) {
          return ReadNumbers(row, c.in, p.inputDelay[s]);
        })) {
      return false;
    }
  }
  if (m.mA2B_INPUT_CHANNEL_NUMBER > 0) {
    const cJSON* id = Member(body, "a2bVehicleId");
    const cJSON* system = Member(body, "a2bSystemType");
    const cJSON* subtype = Member(body, "a2bSubtype");
    const cJSON* valid = Member(body, "a2bCtrlValid");
    // Four missing members mean a file that says nothing about A2B, and the vehicle is set to
    // custom. If at least one is there, each missing or wrongly typed one falls back on its own:
    // custom for the id, 0 for the numbers.
    if (!id && !system && !subtype && !valid) {
      p.SetA2bVehicle(kCustomVehicleId, 0, 0, 0, false);
    } else {
      const std::string vehicle = cJSON_IsString(id) && id->valuestring
                                      ? std::string(id->valuestring)
                                      : std::string(kCustomVehicleId);
      const int system_type =
          cJSON_IsNumber(system) ? static_cast<std::uint8_t>(system->valueint) : 0;
      const int sub = cJSON_IsNumber(subtype) ? static_cast<std::uint8_t>(subtype->valueint) : 0;
      const bool ctrl_valid = cJSON_IsNumber(valid) && valid->valueint != 0;
      // The vehicle id is passed on only when the control values are not marked valid. Otherwise
      // the type and subtype go through SetA2bCtrl and the id from the file is not used.
      if (!ctrl_valid) {
        p.SetA2bVehicle(vehicle.c_str(), system_type, sub, 0, false);
      } else {
        p.SetA2bCtrl(system_type, sub, 1, false);
      }
    }
  }
  // Optional even on models that support it, but a member that is present and not a number fails
  // the load.
  if (m.mSUPPORT_HI_LEVEL_16CH_SWITCH && Member(body, "hiLevel16ChSwitch")) {
    if (!GetFlag(body, "hiLevel16ChSwitch", p.hiLevel16ChSwitch)) return false;
  }
  const cJSON* channels = Member(body, "channels");
  // This count, at most 32 by ModelCounts, is what keeps `ch` inside outEq below.
  if (!cJSON_IsArray(channels) || cJSON_GetArraySize(channels) != c.out) return false;
  int ch = 0;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, channels) {
    if (!ReadChannel(item, p.outChannels[ch], p.outEq[static_cast<std::size_t>(ch)])) return false;
    ++ch;
  }
  std::string member;
  // `header` is false because a body carries no source. The check comes last, when all values are
  // in place, and catches numbers of the right kind but out of range.
  if (!CheckProfileForFile(p, false, member)) {
    ModelLog("read profile file: %s out of range\n", member.c_str());
    return false;
  }
  return true;
}

// Tests the values that serve as indices or codes and the floats that must be finite. It stops at
// the first fault and puts that member's name in `member`, which is left alone on success.
bool ProfileCodec::CheckProfileForFile(const Profile& p, bool header, std::string& member) {
  Counts c{};
  // Lets each test below record its name and return false in one statement.
  auto fail = [&](const char* name) {
    member = name;
    return false;
  };
  if (!ModelCounts(c)) return fail("model counts");
  if (header && (p.source < 0 || p.source >= kSourceCount)) return fail("source");
  // The channel count is not stored in the file. It comes from the record the body was read into,
  // so loading into a Profile whose count differs from the model's fails here.
  if (p.outChannelCount != c.out) return fail("channels");
  for (int ch = 0; ch < c.out; ++ch) {
    const ChannelSettings& cs = p.outChannels[ch];
    if (cs.eqSize < 0 || cs.eqSize > kMaxEqBands) return fail("eqSize");
    if (!IsFinite(cs.gain)) return fail("gain");
    if (!IsFinite(cs.delay)) return fail("delay");
    const EqBand* bands = p.outEq[static_cast<std::size_t>(ch)];
    // Only the bands in use are tested; those past eqSize are not written to a file either.
    for (int b = 0; b < cs.eqSize; ++b) {
      if (!IsFinite(bands[b].q)) return fail("eqFactor");
      if (!IsFinite(bands[b].gain)) return fail("eqGain");
    }
    if (p.outputs[ch] < 0 || p.outputs[ch] > kMaxOutputType) return fail("outputs");
    if (p.outputs_bk[ch] < 0 || p.outputs_bk[ch] > kMaxOutputType) return fail("outputs_bk");
    // -1 stands for no partner; otherwise the entry is the index of another output. With 8
    // outputs, -1 to 7 pass.
    if (p.linkOutputs[ch] < -1 || p.linkOutputs[ch] >= c.out) return fail("linkOutputs");
  }
  if (p.currOutChannel < 0 || p.currOutChannel >= c.out) return fail("currOutChannel");
  for (int s = 0; s < kSourceCount; ++s) {
    for (int i = 0; i < c.in; ++i) {
      if (!IsFinite(p.inputDelay[s][i])) return fail("inputDelay");
    }
    // On models without cross-source mixing these tables are neither written nor read, so their
    // content must not fail the check.
    if (HasCrossSourceMix()) {
      for (int r = 0; r < c.rows; ++r) {
        if (p.csmViceSource[s][r] < 0 || p.csmViceSource[s][r] > kNoCrossSource) {
          return fail("csmViceSource");
        }
        if (p.csmViceCh[s][r] < 0 || p.csmViceCh[s][r] >= kMaxInputRows) return fail("csmViceCh");
      }
    }
  }
  return true;
}

// The common end of both saves: prints the tree, writes it and chooses the result text. The tree
// stays the caller's to free.
bool ProfileCodec::WriteProfileFile(const cJSON* tree, const fs::path& path, bool showBoxes,
                                    const char* title, const char* okText, const char* failText) {
  std::unique_ptr<char, PrintedDeleter> text(cJSON_PrintUnformatted(tree));
  // If printing fails there is nothing to write, and the file on disk is not touched.
  if (!text) return false;
  const std::error_code error = platform::WriteUserFileAtomically(path, text.get());
  if (error) {
    ModelLog("save profile file %s failed: %s\n", path.c_str(), error.message().c_str());
    // Three refusals have a text of their own, because the user can act on them; any other error
    // gets the caller's `failText`.
    if (platform::IsRefusal(error, platform::SaveRefusal::kReadOnly)) {
      save_result_ = kTextSaveReadOnly;
    } else if (platform::IsRefusal(error, platform::SaveRefusal::kHardLinks)) {
      save_result_ = kTextSaveHardLinks;
    } else if (platform::IsRefusal(error, platform::SaveRefusal::kNotRegular)) {
      save_result_ = kTextSaveNotRegular;
    } else {
      save_result_ = failText;
    }
  } else {
    save_result_ = okText;
  }
  // save_result_ is set before this test, so the outcome is recorded even when no box is shown.
  if (showBoxes) ShowBox(title, save_result_);
  return !error;
}

// Header and body go into the same object, side by side. LoadSceneProfile relies on this and
// passes the root to both ReadMaster and ReadProfileBody.
bool ProfileCodec::SaveSceneProfile(const Profile& profile, const fs::path& path, bool showBoxes) {
  JsonPtr root(cJSON_CreateObject());
  if (!root) return false;
  WriteHeader(root.get(), profile);
  WriteProfileBody(root.get(), profile);
  return WriteProfileFile(root.get(), path, showBoxes, kTitleSceneFile, kTextSaveOk,
                          kTextCreateError);
}

namespace {

// Every member the loads read from a file's outermost object: the header
// and the scene body (a scene file), the scene names, the current Profile
// and the scenes (a whole-device file). Other members are checked and
// passed over in the text as it was read, so that a file padded with many
// costs its size and no parse of them. A name read but missing here would
// make a file the codec wrote fail to load.
constexpr std::string_view kRootMembersRead[] = {"model",
                                                 "source",
                                                 "mainVolume",
                                                 "acc",
                                                 "subVolume",
                                                 "mainVolumeMute",
                                                 "sceneName",
                                                 "currentProfile",
                                                 "sceneArray",
                                                 "channels",
                                                 "inputs",
                                                 "inputMixVolume",
                                                 "inMixPhase",
                                                 "inputDelay",
                                                 "a2bVehicleId",
                                                 "a2bSystemType",
                                                 "a2bSubtype",
                                                 "a2bCtrlValid",
                                                 "hiLevel16ChSwitch",
                                                 "csmViceSource",
                                                 "csmViceCh",
                                                 "csmViceGain",
                                                 "outputs",
                                                 "outputs_bk",
                                                 "linkOutputs",
                                                 "bridgeOutputs",
                                                 "showOutChEqualizer",
                                                 "currOutChannel",
                                                 "linkMode",
                                                 "lockMode",
                                                 "inputThreshold",
                                                 "powerOffDelay"};

// Parses the file; false when it cannot be read or is not JSON.
JsonPtr ParseFile(const fs::path& path) {
  // Gives a null pointer both for a file that cannot be read and for text that is not JSON; the
  // callers show the same message for the two.
  auto text = ReadWholeFile(path);
  if (!text) return nullptr;
  const std::size_t length = DropUnreadMembers(*text, kRootMembersRead);
  // Only the first `length` bytes count after DropUnreadMembers, so the length is passed and not
  // left to a terminator.
  return JsonPtr(cJSON_ParseWithLength(text->data(), length));
}

// The two failures are told apart because they lead to different messages: a missing number counts
// as a damaged file, another number as a file for a different model.
enum class ModelCheck { kOk, kMissing, kOther };

ModelCheck CheckModel(const cJSON* root) {
  const cJSON* model = Member(root, "model");
  if (!cJSON_IsNumber(model)) return ModelCheck::kMissing;
  return model->valueint == CurrentModel().mFwModelID ? ModelCheck::kOk : ModelCheck::kOther;
}

}  // namespace

// Leaves `profile` unchanged unless the whole file reads and passes the checks.
bool ProfileCodec::LoadSceneProfile(const fs::path& path, Profile& profile, bool showBoxes) {
  const JsonPtr root = ParseFile(path);
  if (!root) {
    if (showBoxes) ShowBox(kTitleSceneFile, kTextLoadError);
    return false;
  }
  const ModelCheck model = CheckModel(root.get());
  if (model == ModelCheck::kOther) {
    // Shown whatever `showBoxes` says; the flag governs only the load-error boxes.
    ShowBox(kTitleSceneFile, kTextModelMismatch);
    ModelLog("read profile file error! error1\n");
    return false;
  }
  // Starts as a copy of the caller's Profile so that optional members absent from the file keep
  // the caller's values. It lives on the heap because a Profile is too large to put on the stack
  // lightly.
  auto scratch = std::make_unique<Profile>(profile);
  std::string member;
  // The chain stops at the first failure. ReadProfileBody has already checked the body; the last
  // call repeats that with `header` true to add the range of the source read by ReadMaster.
  if (model == ModelCheck::kMissing || !ReadMaster(root.get(), *scratch) ||
      !ReadProfileBody(root.get(), *scratch) || !CheckProfileForFile(*scratch, true, member)) {
    ModelLog("read profile file error! error\n");
    if (showBoxes) ShowBox(kTitleSceneFile, kTextLoadError);
    ModelLog("read profile file error! error1\n");
    return false;
  }
  // The assignment follows Profile's copy rules, so the caller's remOutDelay, shownChannelPanels
  // and saved input tables survive a load.
  profile = *scratch;
  ModelLog("read profile file ok\n");
  return true;
}

// Puts the current Profile's header and the scene names at the root, its body under
// "currentProfile" and the scene bodies in "sceneArray". Scenes are written without a header, so
// their source and volumes are not in the file.
bool ProfileCodec::SaveMachineProfile(const Profile& current,
                                      std::span<const Profile, kSceneCount> scenes,
                                      std::span<const SceneNameSlot, kSceneCount> names,
                                      const fs::path& path, bool showBox) {
  JsonPtr root(cJSON_CreateObject());
  if (!root) return false;
  WriteHeader(root.get(), current);
  cJSON* scene_names = cJSON_CreateArray();
  for (const SceneNameSlot& name : names) {
    char text[32];
    std::size_t size = sizeof text;
    // The names are raw bytes and not necessarily valid text, so they travel as Base64. If
    // encoding fails, an empty string still takes the place, because the loader wants exactly
    // kSceneCount names.
    if (!Base64Encode(name.data(), name.size(), text, &size)) text[0] = '\0';
    cJSON_AddItemToArray(scene_names, cJSON_CreateString(text));
  }
  cJSON_AddItemToObject(root.get(), "sceneName", scene_names);
  cJSON* body = cJSON_CreateObject();
  WriteProfileBody(body, current);
  cJSON_AddItemToObject(root.get(), "currentProfile", body);
  cJSON* array = cJSON_CreateArray();
  for (const Profile& scene : scenes) {
    cJSON* item = cJSON_CreateObject();
    WriteProfileBody(item, scene);
    cJSON_AddItemToArray(array, item);
  }
  cJSON_AddItemToObject(root.get(), "sceneArray", array);
  return WriteProfileFile(root.get(), path, showBox, kTitleWholeFile, kTextSaveOk,
                          kTextCreateError);
}

// Works in two passes: the first proves the whole file on scratch copies, the second writes the
// caller's records. A failure in the first leaves `current`, `scenes` and `names` as they were.
bool ProfileCodec::LoadMachineProfile(const fs::path& path, Profile& current,
                                      std::span<Profile, kSceneCount> scenes,
                                      std::span<SceneNameSlot, kSceneCount> names) {
  const JsonPtr root = ParseFile(path);
  if (!root) {
    ShowBox(kTitleWholeFile, kTextLoadError);
    return false;
  }
  const ModelCheck model = CheckModel(root.get());
  if (model == ModelCheck::kOther) {
    ShowBox(kTitleWholeFile, kTextModelMismatch);
    ModelLog("read profile file error! error1\n");
    return false;
  }
  // The current Profile is read into a scratch copy. The scenes are first
  // read one by one into a second scratch copy only to prove that each reads
  // and passes the checks; once all have, they are read again straight into
  // the caller's records. The read of a body depends only on the file and
  // the record it starts from, so the second read gives the proven result,
  // and ten half-megabyte copies are never allocated at once.
  auto scratch_current = std::make_unique<Profile>(current);
  // The copy of `current` only provides a valid object; each scene is assigned to it before that
  // scene's body is read.
  auto scratch_scene = std::make_unique<Profile>(current);
  std::array<SceneNameSlot, kSceneCount> scratch_names{};
  const cJSON* scene_array = Member(root.get(), "sceneArray");

  // Changes scratch data only. It runs from cheap to costly: header, names, current body, then the
  // scenes.
  auto read_all = [&]() {
    if (model == ModelCheck::kMissing || !ReadMaster(root.get(), *scratch_current)) return false;
    const cJSON* name_array = Member(root.get(), "sceneName");
    if (!cJSON_IsArray(name_array) || cJSON_GetArraySize(name_array) != kSceneCount) return false;
    int i = 0;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, name_array) {
      if (!cJSON_IsString(item) || !item->valuestring) return false;
      SceneNameSlot& slot = scratch_names[static_cast<std::size_t>(i++)];
      // Clearing the slot first leaves zeros behind a name shorter than the slot.
      slot.fill(0);
      std::size_t capacity = slot.size();
      // A text longer than a slot keeps the bytes decoded before the overflow.
      Base64Decode(item->valuestring, slot.data(), &capacity);
    }
    if (!ReadProfileBody(Member(root.get(), "currentProfile"), *scratch_current)) return false;
    std::string member;
    // The body was checked inside ReadProfileBody; this call adds the source from the header.
    if (!CheckProfileForFile(*scratch_current, true, member)) return false;
    // The exact count is tested before the loop because its index goes straight into `scenes`,
    // here and again in the second pass.
    if (!cJSON_IsArray(scene_array) || cJSON_GetArraySize(scene_array) != kSceneCount) {
      return false;
    }
    i = 0;
    cJSON_ArrayForEach(item, scene_array) {
      *scratch_scene = scenes[static_cast<std::size_t>(i++)];
      if (!ReadProfileBody(item, *scratch_scene)) return false;
    }
    return true;
  };
  if (!read_all()) {
    ModelLog("read profile file error! error\n");
    ShowBox(kTitleWholeFile, kTextLoadError);
    ModelLog("read profile file error! error1\n");
    return false;
  }
  // The first change to the caller's data. Nothing before this line may write to `current`,
  // `scenes` or `names`, or a bad file would leave the device half loaded.
  current = *scratch_current;
  int i = 0;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, scene_array) {
    // The result is not tested because the same body was read over the same starting values in
    // read_all. That holds only while ReadProfileBody depends on nothing but the file, the record
    // and the current model.
    ReadProfileBody(item, scenes[static_cast<std::size_t>(i)]);
    names[static_cast<std::size_t>(i)] = scratch_names[static_cast<std::size_t>(i)];
    ++i;
  }
  ModelLog("read profile file ok\n");
  return true;
}

}  // namespace velmox::model
